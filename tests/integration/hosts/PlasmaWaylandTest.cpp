// The strips in a Plasma 5 panel on Wayland: kwin_wayland on a virtual
// screen, plasmashell with the applet alone in a panel at the top edge, the
// agent through the compositor's Xwayland, real input through the
// compositor and screenshots from it. The panel must show each strip pixel
// for pixel at its true width, in the items' order, and open their menus at
// the strips, one at a time.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <chrono>
#include <optional>
#include <vector>

#include "tests/integration/AgentProcess.h"
#include "tests/integration/hosts/PlasmaWaylandSession.h"
#include "tests/integration/hosts/StripPicture.h"
#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

class PlasmaWaylandTest : public PlasmaWaylandSession {
protected:
    void SetUp() override { startWaylandDesktop(QStringLiteral("plasma-wayland")); }

    // The agent with the processor and memory items, through Xwayland, as
    // a user starts it in a Plasma Wayland session.
    QProcess& startAgent() {
        storeHostSettings(session.config(), R"(
<key>ProcessorTopic-IsActive</key><true/>
<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXGraphMenuBarCell:1N</string></array>
<key>MemoryTopic-IsActive</key><true/>
<key>MemoryTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXNumericMenuBarCell:P</string></array>)");
        QProcess& agent = session.start(VANTREL_MENU_EXECUTABLE, {"--status-bar", "auto"}, agentEnvironment(),
                                        QProcess::ForwardedErrorChannel);
        EXPECT_TRUE(agent.waitForStarted(10000));
        return agent;
    }

    // Where the screen shows the topic's current strip one to one, in the
    // panel's rows.
    std::optional<QRect> stripPlace(const QString& topic) const {
        const QImage screen = screenshot();
        if (screen.isNull()) return std::nullopt;
        lastScreen_ = screen;
        const QRgb panel = commonestColour(screen, 0, kPanelHeight - 1);
        const QString folder = runtimeFolder() + "/strips";
        for (const QString& name :
             QDir(folder).entryList({"strip-*-" + topic + "-*.png"}, QDir::Files, QDir::Name | QDir::Reversed)) {
            const QImage image = QImage(folder + "/" + name).convertToFormat(QImage::Format_ARGB32);
            if (image.isNull()) continue;
            const std::vector<QRect> places = ExpectedStrip(image, panel).placesIn(screen, kPanelHeight);
            if (places.size() == 1) return places.front();
        }
        return std::nullopt;
    }

    // The last screenshot taken, saved for a look at what failed.
    std::string savedScreen() const {
        QDir().mkpath(VANTREL_BUILD_DIR "/screenshots");
        const QString path = VANTREL_BUILD_DIR "/screenshots/plasma-wayland.png";
        return lastScreen_.save(path, "PNG") ? " (the screen: " + path.toStdString() + ")" : std::string();
    }

    // Where the screen shows one of the agent's menu images one to one (its
    // place and its pixels in `image`), told by its last rows, the entries
    // below the live figures: the figures change every second, and the
    // popup may show an image a moment older than the files there are.
    std::optional<QRect> menuImagePlace(QImage* image) const {
        const QImage screen = screenshot();
        if (screen.isNull()) return std::nullopt;
        lastScreen_ = screen;
        const QString folder = runtimeFolder() + "/strips";
        for (const QString& name : QDir(folder).entryList({"menu-*.png"}, QDir::Files, QDir::Name | QDir::Reversed)) {
            const QImage candidate = QImage(folder + "/" + name).convertToFormat(QImage::Format_ARGB32);
            if (candidate.height() <= kEntryRows) continue;
            const QImage entries = candidate.copy(0, candidate.height() - kEntryRows, candidate.width(), kEntryRows);
            // Menus open below the panel, never lower than this.
            const std::vector<QRect> places = ExpectedStrip(entries, qRgb(0, 0, 0)).placesIn(screen, 500);
            if (places.size() != 1) continue;
            *image = entries;
            return QRect(places.front().left(), places.front().bottom() + 1 - candidate.height(), candidate.width(),
                         candidate.height());
        }
        return std::nullopt;
    }
    static constexpr int kEntryRows = 45;

    mutable QImage lastScreen_;
};

}  // namespace

TEST_F(PlasmaWaylandTest, PanelShowsTheStripsPixelForPixelAtTheirTrueWidth) {
    startAgent();
    std::optional<QRect> processor, memory;
    ASSERT_TRUE(spinUntil([&] { return (processor = stripPlace("ProcessorTopic")).has_value(); }, 40s))
        << "the panel does not show the processor strip one to one" << savedScreen();
    ASSERT_TRUE(spinUntil([&] { return (memory = stripPlace("MemoryTopic")).has_value(); }, 20s))
        << "the panel does not show the memory strip one to one" << savedScreen();
    ASSERT_LT(processor->right(), memory->left()) << "the strips are not in the items' order";
}

// With the agent through Xwayland, as users run it: the applet shows the
// menus itself, as the agent's images in a popup of its own below the strip
// (an Xwayland menu would get neither the keyboard nor a click outside it).
// The popup has the keyboard, and closes as the panel's own popups close: a
// second click, Escape, another strip (whose menu shows instead), a click on
// the desktop.
TEST_F(PlasmaWaylandTest, MenusShowInTheAppletsPopupTakeTheKeyboardAndCloseAsThePanelsOwn) {
    QProcess& agent = startAgent();
    std::optional<QRect> processor, memory;
    ASSERT_TRUE(spinUntil([&] { return (processor = stripPlace("ProcessorTopic")).has_value(); }, 40s))
        << savedScreen();
    ASSERT_TRUE(spinUntil([&] { return (memory = stripPlace("MemoryTopic")).has_value(); }, 20s)) << savedScreen();
    QImage image;
    std::optional<QRect> shown;
    auto opensBelow = [&](const QRect& strip) {
        EXPECT_TRUE(click(strip.center()));
        return spinUntil(
            [&] {
                shown = menuImagePlace(&image);
                return shown && shown->left() <= strip.right() + 40 && shown->right() >= strip.left();
            },
            15s);
    };
    auto closed = [&] {
        return spinUntil([&] { return QDir(runtimeFolder() + "/strips").entryList({"menu-*.png"}).isEmpty(); }, 10s);
    };

    ASSERT_TRUE(opensBelow(*processor)) << "the applet shows no menu below the strip" << savedScreen();
    EXPECT_GE(shown->top(), kPanelHeight - 2);
    EXPECT_TRUE(session.visibleWindowsOf(agent).isEmpty()) << "the agent showed a menu window of its own";

    // The keyboard: Down highlights the entry below the live figures; Escape closes.
    const QRect entries(shown->left(), shown->bottom() + 1 - kEntryRows, shown->width(), kEntryRows);
    const QImage plainEntries = screenshot().copy(entries);
    ASSERT_TRUE(key("Down"));
    EXPECT_TRUE(spinUntil([&] { return changedRows(plainEntries, screenshot().copy(entries)) >= 10; }, 10s))
        << "Down highlighted no entry" << savedScreen();
    ASSERT_TRUE(key("Escape"));
    EXPECT_TRUE(closed()) << "Escape left the menu open" << savedScreen();

    // A second click on the strip closes it, and it stays closed.
    ASSERT_TRUE(opensBelow(*processor));
    ASSERT_TRUE(click(processor->center()));
    EXPECT_TRUE(closed()) << "a second click left the menu open" << savedScreen();
    spinFor(1s);
    EXPECT_TRUE(QDir(runtimeFolder() + "/strips").entryList({"menu-*.png"}).isEmpty())
        << "the second click opened the menu again";

    // Another strip: its menu instead, below it.
    ASSERT_TRUE(opensBelow(*processor));
    EXPECT_TRUE(opensBelow(*memory)) << "the memory strip's menu did not replace the processor's" << savedScreen();
    EXPECT_EQ(QDir(runtimeFolder() + "/strips").entryList({"menu-ProcessorTopic-*.png"}).size(), 0)
        << "the processor's menu stayed open";

    // A click on the desktop closes it.
    ASSERT_TRUE(click({640, 500}));
    EXPECT_TRUE(closed()) << "a click on the desktop left the menu open" << savedScreen();
    EXPECT_EQ(agent.state(), QProcess::Running);
}

// Without X the agent cannot show its menus: the applet shows them as the
// images the agent draws, in a popup of its own next to the strip, and
// passes the keys on to the menu.
TEST_F(PlasmaWaylandTest, WithoutXTheAppletShowsTheMenusTheAgentDraws) {
    storeHostSettings(session.config(), R"(
<key>ProcessorTopic-IsActive</key><true/>
<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXGraphMenuBarCell:1N</string></array>)");
    QProcessEnvironment environment = agentEnvironment();
    environment.remove("DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    QProcess& agent =
        session.start(VANTREL_MENU_EXECUTABLE, {"--status-bar", "auto"}, environment, QProcess::ForwardedErrorChannel);
    std::optional<QRect> processor;
    ASSERT_TRUE(spinUntil([&] { return (processor = stripPlace("ProcessorTopic")).has_value(); }, 40s))
        << savedScreen();
    ASSERT_TRUE(click(processor->center()));
    QImage menu;
    std::optional<QRect> shown;
    ASSERT_TRUE(spinUntil([&] { return (shown = menuImagePlace(&menu)).has_value(); }, 15s))
        << "the applet shows no menu image" << savedScreen() << [&] {
               QFile file(runtimeFolder() + "/strips/menu");
               file.open(QIODevice::ReadOnly);
               return " menu file: " + file.readAll().toStdString() +
                      " files: " + QDir(runtimeFolder() + "/strips").entryList(QDir::Files).join(" ").toStdString();
           }();
    EXPECT_GE(shown->top(), kPanelHeight - 2) << "the menu is not below the panel";
    EXPECT_TRUE(shown->left() <= processor->right() + 40) << "the menu is not at its strip";
    EXPECT_TRUE(session.visibleWindowsOf(agent).isEmpty());

    // The popup has the keyboard: Down highlights the menu's entry (its
    // last rows, below the live figures), in the images that follow.
    const QRect entries(shown->left(), shown->bottom() + 1 - kEntryRows, shown->width(), kEntryRows);
    const QImage plainEntries = screenshot().copy(entries);
    ASSERT_TRUE(key("Down"));
    EXPECT_TRUE(spinUntil([&] { return changedRows(plainEntries, screenshot().copy(entries)) >= 10; }, 10s))
        << "Down highlighted no entry" << savedScreen();

    // A click on the desktop closes it, as the panel's own popups close.
    ASSERT_TRUE(click({640, 500}));
    EXPECT_TRUE(spinUntil([&] { return QDir(runtimeFolder() + "/strips").entryList({"menu-*.png"}).isEmpty(); }, 10s))
        << "a click on the desktop left the menu open" << savedScreen();
    const QImage after = screenshot().copy(entries);
    double light = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) light += luminance(after.pixel(x, y));
    EXPECT_LT(light / (after.width() * after.height()), 0.5) << "the popup stayed" << savedScreen();
    EXPECT_EQ(agent.state(), QProcess::Running);
}
