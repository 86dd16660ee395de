#include <gtest/gtest.h>

#include "agent/KVXLevelIndicatorMenuView.h"
#include "menubar/KVXMenu.h"
#include "platform/qt/menus/OffscreenMenuRenderer.h"
#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;

namespace {

// A capacity bar drawn in an offscreen menu 200 points wide: the bar spans
// x 20 to 180, its inside x 21 to 179 (158 points).
TEST(LevelIndicatorMenuRow, OffscreenMenuDrawsTheBarInTheColourOfItsLevel) {
    test::qtTestApplication();
    QtColorScheme scheme;
    scheme.setColor(KVXSystemColor::WindowBackground, Qt::white);
    const QColor green = scheme.colorFor(KVXSystemColor::Green);
    const QColor yellow = scheme.colorFor(KVXSystemColor::Yellow);
    const QColor red = scheme.colorFor(KVXSystemColor::Red);
    ASSERT_NE(yellow, green);
    ASSERT_NE(yellow, red);

    struct Case {
        double value;
        QColor fill;
        double fillEnd;  // x where the fill stops
    };
    const Case cases[] = {{0.5, green, 100}, {0.15, yellow, 44.7}, {0.05, red, 28.9}, {2.0, green, 179}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        KVXMenu menu;
        menu.setMinimumWidth(200);
        auto row = std::make_shared<KVXLevelIndicatorMenuView>();
        row->setDoubleValue(c.value);
        menu.addItem(KVXMenuItem::itemWithView(row));
        const QImage image = OffscreenMenuRenderer::render(menu, 1.0, KVXMenuItem::None, scheme);
        ASSERT_FALSE(image.isNull());
        ASSERT_EQ(image.width(), 200);

        // The middle line of the row, below the menu's frame.
        const int y = static_cast<int>(OffscreenMenuRenderer::kFrameWidth + 8);
        EXPECT_EQ(image.pixelColor(22, y), c.fill);
        EXPECT_EQ(image.pixelColor(static_cast<int>(c.fillEnd) - 1, y), c.fill);
        if (c.fillEnd < 170) {
            EXPECT_EQ(image.pixelColor(static_cast<int>(c.fillEnd) + 2, y), QColor(Qt::white));
        }
        // Nothing is drawn in the margins: the fill never leaves the track.
        EXPECT_EQ(image.pixelColor(15, y), QColor(Qt::white));
        EXPECT_EQ(image.pixelColor(185, y), QColor(Qt::white));
    }
}

}  // namespace
