// The strips in GNOME Shell's top bar through the extension of our own, on a
// real shell: Xvfb with GLX, a system bus and a session bus of the session's
// own, the extension installed by `cmake --install` into the session's
// private data folder and enabled there beside the AppIndicator extension
// (whose StatusNotifierWatcher takes the agent's tray items), and the agent
// in auto mode with its processor item. The shell must show the strip's
// pixels one to one, drawn in the top bar's light text colour; a real click
// must open the item's menu below it, and keep it open while its rows move;
// the agent must fall back to the tray when the extension is disabled and
// come back when it is enabled again. The top bar is saved to
// screenshots/gnome.png in the build folder, and with
// VANTREL_UPDATE_SCREENSHOTS set to docs/screenshots/gnome.png.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <chrono>
#include <optional>

#include "tests/integration/hosts/GnomeShellTest.h"
#include "tests/support/BusyProcessor.h"

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

class GnomeExtensionTest : public GnomeShellTest {};

}  // namespace

TEST_F(GnomeExtensionTest, StripsShowAtTrueSizeOpenTheirMenusAndHandOverToTheTray) {
    ASSERT_TRUE(setShellKey("disable-user-extensions", "false"));
    ASSERT_TRUE(setShellKey("welcome-dialog-last-shown-version", "'99'"));
    ASSERT_TRUE(enableExtensions({kUuid, appIndicator}));
    QProcess& shell = startShell();
    ASSERT_TRUE(shell.waitForStarted(10000));

    // Enabled, the extension announces the shell as a host, in folders
    // private to the user.
    const QString hostFile = runtimeFolder() + "/hosts/gnome." + QString::number(shell.processId());
    ASSERT_TRUE(test::spinUntil([&] { return QFileInfo::exists(hostFile); }, 40s)) << "no " << hostFile.toStdString();
    const QFile::Permissions othersAccess =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    for (const QString& folder : {runtimeFolder(), runtimeFolder() + "/hosts"})
        EXPECT_FALSE(QFileInfo(folder).permissions() & othersAccess) << folder.toStdString() << " is not private";

    // The shell starts in the overview, where the top bar is clear: back to
    // the desktop, where it has its own colours.
    if (test::spinUntil([&] { return overviewActive().value_or(false); }, 25s)) {
        ASSERT_TRUE(test::spinUntil(
            [&] {
                session.run("xdotool", {"key", "Escape"});
                spinFor(1s);
                return overviewActive() == false;
            },
            20s))
            << "the overview stayed";
    }

    QProcess& agent = startAgent();
    ASSERT_TRUE(test::spinUntil([&] { return !processorStrips().empty(); }, 25s))
        << "the agent wrote no processor strip for the host";
    ASSERT_TRUE(test::spinUntil([&] { return trayItems().has_value(); }, 25s)) << "no StatusNotifierWatcher";
    EXPECT_EQ(trayItems(), QStringList()) << "the agent kept a tray item beside the extension's host";

    // The top bar shows the strip's pixels one to one: the whole image, at
    // its size in pixels (a device pixel ratio of 1 here), once.
    QImage screen;
    QString shownFile;
    std::vector<QRect> places;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            screen = screenshot();
            places = screen.isNull() ? std::vector<QRect>() : stripPlaces(screen, &shownFile);
            return !places.empty();
        },
        30s))
        << "the top bar shows no processor strip at its true size (or in a colour it does not stand out from)";
    ASSERT_EQ(places.size(), 1u);
    EXPECT_TRUE(shownFile.endsWith("-100.png")) << shownFile.toStdString();
    const QRect strip = places.front();
    const QImage stripImage(shownFile);
    EXPECT_EQ(strip.size(), stripImage.size());

    // On the dark top bar the strip is drawn in the bar's light text colour.
    const QRgb panel = commonestColour(screen, 0, 0);
    EXPECT_LT(luminance(panel), 0.3) << "the top bar is not dark";
    const ExpectedStrip expected(stripImage, panel);
    ASSERT_FALSE(expected.ink.empty());
    double ink = 0;
    for (const auto& [point, colour] : expected.ink) ink += luminance(screen.pixel(strip.topLeft() + point));
    EXPECT_GT(ink / double(expected.ink.size()), luminance(panel) + 0.4)
        << "the strip's text is not lighter than the bar";

    const int panelHeight = topBarHeight(screen);
    ASSERT_GE(panelHeight, strip.bottom() + 1);
    const QImage bar = screen.copy(0, 0, screen.width(), panelHeight);
    QDir().mkpath(VANTREL_BUILD_DIR "/screenshots");
    EXPECT_TRUE(bar.save(VANTREL_BUILD_DIR "/screenshots/gnome.png"));
    if (qEnvironmentVariableIsSet("VANTREL_UPDATE_SCREENSHOTS")) {
        QDir().mkpath(VANTREL_SOURCE_DIR "/docs/screenshots");
        EXPECT_TRUE(bar.save(VANTREL_SOURCE_DIR "/docs/screenshots/gnome.png"));
    }

    // A real click opens the item's menu below the top bar, over the strip;
    // it stays while the rows refresh, and they show live values.
    ASSERT_TRUE(session.click(strip.center()));
    QString menu = session.waitForOnlyWindowOf(agent);
    ASSERT_FALSE(menu.isEmpty()) << "the click opened no menu";
    const QRect frame = session.windowInfo(menu).geometry;
    EXPECT_NEAR(frame.top(), panelHeight, 2) << "the menu does not open below the bar";
    EXPECT_TRUE(frame.left() < strip.right() && frame.right() > strip.left()) << "the menu is not at the strip";
    spinFor(3s);
    ASSERT_TRUE(session.windowInfo(menu).viewable) << "the menu closed itself";
    const QImage before = session.screenshot(menu);
    ASSERT_FALSE(before.isNull());
    {
        BusyProcessor busy;
        spinFor(2500ms);
    }
    const QImage after = session.screenshot(menu);
    ASSERT_FALSE(after.isNull());
    EXPECT_NE(before, after) << "the open menu's rows did not change";
    EXPECT_TRUE(session.windowInfo(menu).viewable);
    ASSERT_TRUE(session.click({640, 400}));
    ASSERT_TRUE(test::spinUntil([&] { return !session.windowInfo(menu).viewable; }, 10s))
        << "a click elsewhere left the menu open";

    // Disabled, the extension withdraws its host: the agent's item goes to
    // the tray at once.
    ASSERT_TRUE(enableExtensions({appIndicator}));
    ASSERT_TRUE(test::spinUntil([&] { return !QFileInfo::exists(hostFile); }, 20s))
        << "the disabled extension left its host file";
    // The hand-over is checked, not its speed (the tests run in parallel
    // under the sanitizers).
    EXPECT_TRUE(test::spinUntil([&] { return !trayItems().value_or(QStringList()).isEmpty(); }, 10s))
        << "the agent did not register its item with the tray";

    // Enabled again: the host is back, the item leaves the tray at once, and
    // the strip shows in the top bar once (the disabled extension left no
    // button behind).
    ASSERT_TRUE(enableExtensions({kUuid, appIndicator}));
    ASSERT_TRUE(test::spinUntil([&] { return QFileInfo::exists(hostFile); }, 20s))
        << "the enabled extension made no host file";
    EXPECT_TRUE(test::spinUntil([&] { return trayItems() == QStringList(); }, 10s))
        << "the agent's item stayed in the tray beside the extension's host";
    ASSERT_TRUE(session.run("xdotool", {"mousemove", "640", "400"}));
    EXPECT_TRUE(test::spinUntil(
        [&] {
            screen = screenshot();
            places = screen.isNull() ? std::vector<QRect>() : stripPlaces(screen);
            return !places.empty();
        },
        30s))
        << "the strip did not come back to the top bar";
    EXPECT_EQ(places.size(), 1u) << "the strip shows more than once";
    EXPECT_EQ(agent.state(), QProcess::Running);
    EXPECT_EQ(shell.state(), QProcess::Running);
}

namespace {

// Whether a column of the top bar holds anything but the bar's colour.
bool columnHasInk(const QImage& screen, int x, int height) {
    const QRgb panel = commonestColour(screen, 0, 0);
    for (int y = 0; y < height; ++y)
        if (!near(screen.pixel(x, y), panel)) return true;
    return false;
}

// The system menu's columns: the ink at the right end of the bar, up to the
// first gap wider than any inside it.
QRect systemMenuArea(const QImage& screen, int height) {
    int left = screen.width();
    int gap = 0;
    for (int x = screen.width() - 1; x > screen.width() / 2 && gap < 40; --x) {
        if (columnHasInk(screen, x, height)) {
            left = x;
            gap = 0;
        } else if (left < screen.width()) {
            ++gap;
        }
    }
    return QRect(left - 4, 0, screen.width() - left + 4, height);
}

// The default items at 1280x720, and six wide items: the system menu keeps
// every pixel and the clock its place, the strips stay left of the system
// menu (narrowed or folded by the agent). Resting on a strip shows its tool
// tip below it; with a menu open, sliding the pointer onto the next strip
// closes that menu and opens the next one's there. The top bar with the
// default items is saved as gnome-1280.png.
TEST_F(GnomeExtensionTest, SystemMenuAndClockStayWhileStripsFitToolTipsShowAndMenusFollowThePointer) {
    QProcess& shell = startShellOnTheDesktop();
    ASSERT_FALSE(HasFailure());
    spinFor(2s);
    const QImage before = screenshot();
    ASSERT_FALSE(before.isNull());
    const int height = topBarHeight(before);
    ASSERT_GT(height, 10);
    const QRect systemMenu = systemMenuArea(before, height);
    ASSERT_GT(systemMenu.width(), 20) << "no system menu at the right end of the top bar";
    const QRgb panel = commonestColour(before, 0, 0);
    const QRect clock = inkBounds(before.copy(400, 0, 480, height), panel).translated(400, 0);
    ASSERT_FALSE(clock.isEmpty()) << "no clock in the middle of the top bar";

    auto keepsSystemMenuAndClock = [&](const QImage& screen, const char* when) {
        // The screenshots may come in different formats (grey, RGB): pixels are compared.
        const bool same = screen.copy(systemMenu).convertToFormat(QImage::Format_RGB32) ==
                          before.copy(systemMenu).convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(same) << "the system menu (" << systemMenu.x() << ", " << systemMenu.width() << " px wide) changed "
                          << when;
        if (!same) {
            QDir().mkpath(VANTREL_BUILD_DIR "/screenshots");
            before.copy(0, 0, before.width(), height).save(VANTREL_BUILD_DIR "/screenshots/gnome-before.png");
            screen.copy(0, 0, screen.width(), height).save(VANTREL_BUILD_DIR "/screenshots/gnome-after.png");
        }
        // The clock's place, a little wider: nothing else in it.
        const QRect around = clock.adjusted(-8, 0, 8, 0);
        const QRect now = inkBounds(screen.copy(around), panel).translated(around.topLeft());
        EXPECT_NEAR(now.left(), clock.left(), 6) << "the clock moved " << when;
        EXPECT_NEAR(now.right(), clock.right(), 6) << "the clock moved " << when;
    };

    // The default items: processor and memory with their default cells
    // (MenuBarCellConfigurations.plist), as the configuration writes them.
    QProcess* agent = &startAgent(R"(
<key>ProcessorTopic-IsActive</key><true/>
<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:V</string><string>KVXGraphMenuBarCell:1N</string></array>
<key>MemoryTopic-IsActive</key><true/>
<key>MemoryTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:V</string><string>KVXNumericMenuBarCell:P</string><string>KVXNumericMenuBarCell:T</string></array>)");
    QImage screen;
    std::optional<QRect> processor, memory;
    ASSERT_TRUE(waitForProcessorAndMemory(screen, processor, memory))
        << "the default strips do not show in the top bar; strips: "
        << QDir(runtimeFolder() + "/strips").entryList(QDir::Files).join(' ').toStdString()
        << "; hosts: " << QDir(runtimeFolder() + "/hosts").entryList(QDir::Files).join(' ').toStdString()
        << "; tray: " << trayItems().value_or(QStringList{"none"}).join(' ').toStdString();
    keepsSystemMenuAndClock(screen, "with the default items");
    EXPECT_LT(memory->right(), systemMenu.left()) << "the strips are not left of the system menu";
    EXPECT_LT(processor->right(), memory->left());
    const QImage bar = screen.copy(0, 0, screen.width(), height);
    QDir().mkpath(VANTREL_BUILD_DIR "/screenshots");
    EXPECT_TRUE(bar.save(VANTREL_BUILD_DIR "/screenshots/gnome-1280.png"));
    if (qEnvironmentVariableIsSet("VANTREL_UPDATE_SCREENSHOTS")) {
        QDir().mkpath(VANTREL_SOURCE_DIR "/docs/screenshots");
        EXPECT_TRUE(bar.save(VANTREL_SOURCE_DIR "/docs/screenshots/gnome-1280.png"));
    }

    // Resting on the processor strip shows a tool tip below it; leaving it
    // takes the tool tip away.
    const QRect below(processor->center().x() - 150, height, 300, 80);
    const QImage quiet = screen.copy(below);
    ASSERT_TRUE(session.run(
        "xdotool", {"mousemove", QString::number(processor->center().x()), QString::number(processor->center().y())}));
    EXPECT_TRUE(test::spinUntil(
        [&] {
            const QImage now = screenshot();
            return !now.isNull() && inkBounds(now.copy(below), commonestColour(quiet)).height() > 10;
        },
        10s))
        << "no tool tip below the strip";
    ASSERT_TRUE(session.run("xdotool", {"mousemove", "640", "400"}));
    EXPECT_TRUE(test::spinUntil([&] { return screenshot().copy(below) == quiet; }, 10s))
        << "the tool tip stayed after the pointer left";

    // A menu open on the processor strip follows the pointer to the memory strip.
    ASSERT_TRUE(session.click(processor->center()));
    const QString first = session.waitForOnlyWindowOf(*agent);
    ASSERT_FALSE(first.isEmpty()) << "the click opened no menu";
    spinFor(1s);
    ASSERT_TRUE(session.run(
        "xdotool", {"mousemove", QString::number(memory->center().x()), QString::number(memory->center().y())}));
    QString second;
    EXPECT_TRUE(test::spinUntil(
        [&] {
            if (session.windowInfo(first).viewable) return false;
            second = session.waitForOnlyWindowOf(*agent, 500ms);
            return !second.isEmpty() && second != first;
        },
        10s))
        << "the memory strip's menu did not replace the processor strip's";
    if (!second.isEmpty()) {
        const QRect frame = session.windowInfo(second).geometry;
        EXPECT_TRUE(frame.left() < memory->right() && frame.right() > memory->left())
            << "the second menu is not at its strip";
        EXPECT_NEAR(frame.top(), height, 2);
    }
    ASSERT_TRUE(session.click({640, 400}));
    EXPECT_TRUE(test::spinUntil([&] { return session.visibleWindowsOf(*agent).isEmpty(); }, 10s));
    // The shell saw no motion while the menu held the pointer: it learns
    // where the pointer is from the next one.
    ASSERT_TRUE(session.run("xdotool", {"mousemove", "600", "380"}));
    ASSERT_TRUE(session.run("xdotool", {"mousemove", "640", "400"}));

    // Six wide items: the strips give way, the bar's own controls do not.
    test::XDisplaySession::stop(*agent);
    agent = &startAgent(R"(
<key>ProcessorTopic-IsActive</key><true/>
<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXGraphMenuBarCell:1N</string><string>KVXNumericMenuBarCell:T</string></array>
<key>MemoryTopic-IsActive</key><true/>
<key>MemoryTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXNumericMenuBarCell:P</string><string>KVXNumericMenuBarCell:T</string><string>KVXGraphMenuBarCell:1N</string></array>
<key>DiskTopic-IsActive</key><true/>
<key>DiskTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXGraphMenuBarCell:2O</string><string>KVXTextMenuBarCell:2</string></array>
<key>NetworkTopic-IsActive</key><true/>
<key>NetworkTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXGraphMenuBarCell:2O</string><string>KVXTextMenuBarCell:2</string></array>
<key>FileSystemTopic-IsActive</key><true/>
<key>FileSystemTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXNumericMenuBarCell:B</string><string>KVXNumericMenuBarCell:T</string></array>
<key>SensorTopic-IsActive</key><true/>
<key>SensorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXTemperatureMenuBarCell:N</string><string>KVXGraphMenuBarCell:1N</string></array>)");
    QStringList shown;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            screen = screenshot();
            shown = indexTopics();
            if (shown.isEmpty() || screen.isNull()) return false;
            for (const QString& topic : shown)
                if (!placeOf(topic, screen)) return false;
            return true;
        },
        40s))
        << "the strips " << shown.join(", ").toStdString() << " do not all show in the top bar";
    spinFor(2s);
    screen = screenshot();
    keepsSystemMenuAndClock(screen, "with six wide items");
    int rightmost = 0;
    for (const QString& topic : shown)
        if (const auto place = placeOf(topic, screen)) rightmost = std::max(rightmost, place->right());
    EXPECT_LT(rightmost, systemMenu.left()) << "a strip reaches into the system menu";
    EXPECT_TRUE(shown.contains("MoreStrips") || shown.size() == 6) << shown.join(", ").toStdString();
    if (!qEnvironmentVariableIsEmpty("VANTREL_KEEP_SCREENSHOTS"))
        screen.copy(0, 0, screen.width(), height).save(VANTREL_BUILD_DIR "/screenshots/gnome-1280-six.png");
    EXPECT_EQ(agent->state(), QProcess::Running);
    EXPECT_EQ(shell.state(), QProcess::Running);
}

// The host and the agent keep one menu open at a time and close it as a
// panel menu closes: a second click on the strip, Escape, a click on another
// strip (which opens that strip's menu instead). The open menu takes the
// keyboard: Up selects its last row, Down wraps to its first.
TEST_F(GnomeExtensionTest, OneMenuAtATimeClosesAsAPanelMenuAndTakesTheKeyboard) {
    QProcess& shell = startShellOnTheDesktop();
    ASSERT_FALSE(HasFailure());
    QProcess& agent = startAgent(R"(
<key>ProcessorTopic-IsActive</key><true/>
<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:V</string><string>KVXGraphMenuBarCell:1N</string></array>
<key>MemoryTopic-IsActive</key><true/>
<key>MemoryTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:V</string><string>KVXNumericMenuBarCell:P</string></array>)");
    QImage screen;
    std::optional<QRect> processor, memory;
    ASSERT_TRUE(waitForProcessorAndMemory(screen, processor, memory)) << "the strips do not show in the top bar";
    const int height = topBarHeight(screen);
    auto openOn = [&](const QRect& strip) {
        EXPECT_TRUE(session.click(strip.center()));
        return session.waitForOnlyWindowOf(agent);
    };
    auto staysClosed = [&] {
        if (!test::spinUntil([&] { return session.visibleWindowsOf(agent).isEmpty(); }, 10s)) return false;
        spinFor(1500ms);
        return session.visibleWindowsOf(agent).isEmpty();
    };

    // A second click on the strip closes its menu, and it stays closed.
    QString menu = openOn(*processor);
    ASSERT_FALSE(menu.isEmpty()) << "the click opened no menu";
    spinFor(1s);
    ASSERT_TRUE(session.click(processor->center()));
    EXPECT_TRUE(staysClosed()) << "a second click on the strip left its menu open (or opened it again)";

    // The menu has the keyboard: Up selects the last entry ("Preferences...",
    // which no tick changes); Down keeps it, as the only entry that can be
    // chosen (the live rows above are passed over); Escape closes the menu.
    menu = openOn(*processor);
    ASSERT_FALSE(menu.isEmpty()) << "the click opened no menu";
    spinFor(1s);
    const QRect frame = session.windowInfo(menu).geometry;
    ASSERT_GT(frame.height(), 40);
    const QRect lastRow(0, frame.height() - 18, frame.width(), 10);
    const QImage plainLastRow = session.screenshot(menu).copy(lastRow);
    ASSERT_FALSE(plainLastRow.isNull());
    ASSERT_TRUE(session.run("xdotool", {"key", "Up"}));
    EXPECT_TRUE(test::spinUntil(
        [&] {
            const QImage row = session.screenshot(menu).copy(lastRow);
            return !row.isNull() && row != plainLastRow;
        },
        5s))
        << "the menu did not take the Up key";
    if (HasFailure()) {
        QDir().mkpath(VANTREL_BUILD_DIR "/screenshots");
        session.screenshot(menu).save(VANTREL_BUILD_DIR "/screenshots/gnome-menu-keys.png");
    }
    ASSERT_TRUE(session.run("xdotool", {"key", "Down"}));
    spinFor(500ms);
    EXPECT_NE(session.screenshot(menu).copy(lastRow), plainLastRow) << "Down left the only entry for a live row";
    ASSERT_TRUE(session.windowInfo(menu).viewable) << "the keys closed the menu";
    ASSERT_TRUE(session.run("xdotool", {"key", "Escape"}));
    EXPECT_TRUE(staysClosed()) << "Escape left the menu open";

    // A click on the memory strip while the processor strip's menu is open:
    // only the memory strip's menu shows, below it.
    menu = openOn(*processor);
    ASSERT_FALSE(menu.isEmpty()) << "the click opened no menu";
    spinFor(1s);
    ASSERT_TRUE(session.click(memory->center()));
    QString second;
    EXPECT_TRUE(test::spinUntil(
        [&] {
            const QStringList shown = session.visibleWindowsOf(agent);
            if (shown.size() != 1 || shown.front() == menu) return false;
            second = shown.front();
            return true;
        },
        10s))
        << "the memory strip's menu did not replace the processor strip's";
    spinFor(1s);
    EXPECT_EQ(session.visibleWindowsOf(agent), QStringList{second}) << "not exactly one menu is open";
    if (!second.isEmpty()) {
        const QRect shown = session.windowInfo(second).geometry;
        EXPECT_TRUE(shown.left() < memory->right() && shown.right() > memory->left())
            << "the menu is not at the memory strip";
        EXPECT_NEAR(shown.top(), height, 2);
    }
    ASSERT_TRUE(session.click({640, 400}));
    EXPECT_TRUE(staysClosed()) << "a click on the desktop left the menu open";
    EXPECT_EQ(agent.state(), QProcess::Running);
    EXPECT_EQ(shell.state(), QProcess::Running);
}

}  // namespace
