// The strips' colour from its sources: the user's first, then a host's (made
// readable on the host's own background), then the desktop's, then the
// application palette's; observers hear each change once.

#include "platform/qt/statusbar/StripColors.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "foundation/KVXLog.h"
#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;

namespace {

TEST(StripColors, TheUsersThenAReadableHostsThenTheDesktopsColour) {
    test::qtTestApplication();
    struct Case {
        const char* label;
        std::optional<QColor> user;
        std::optional<QColor> hostText;
        std::optional<QColor> hostBackground;
        std::optional<QColor> desktop;
        QColor text;
        bool logged;
    };
    const QColor white(Qt::white), black(Qt::black);
    const std::vector<Case> cases = {
        {"the desktop's", std::nullopt, std::nullopt, std::nullopt, white, white, false},
        {"a host's over the desktop's", std::nullopt, QColor("#eeeeee"), QColor("#202020"), black, QColor("#eeeeee"),
         false},
        {"a host's without a background", std::nullopt, QColor("#303030"), std::nullopt, white, QColor("#303030"),
         false},
        {"the user's over all", QColor("#ff8000"), QColor("#eeeeee"), QColor("#202020"), white, QColor("#ff8000"),
         false},
        // Nonsense from a host: text its own panel swallows.
        {"a host's black on near black", std::nullopt, QColor("#000000"), QColor("#1a1a1a"), std::nullopt, white, true},
        {"a host's grey on grey", std::nullopt, QColor("#c0c0c0"), QColor("#d8d8d8"), white, black, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StripColors colors;
        int heard = 0;
        colors.addObserver([&] { ++heard; });
        KVXLogCapture log;
        colors.setOverride(c.user);
        colors.setDesktopText(c.desktop);
        colors.setHostColors(c.hostText, c.hostBackground);
        EXPECT_EQ(colors.text(), c.text);
        EXPECT_GE(heard, 1);
        EXPECT_EQ(log.lines().size(), c.logged ? 1u : 0u);
        // The same colours again change nothing and are not told again.
        heard = 0;
        colors.setHostColors(c.hostText, c.hostBackground);
        EXPECT_EQ(heard, 0);
    }
    EXPECT_NEAR(StripColors::contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
}

}  // namespace
