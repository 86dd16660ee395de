// The agent's menu on a real X server: a private Xvfb display with openbox as
// window manager, the agent on the xcb platform with its processor item in
// the stand-in tray. The tray's Activate opens the item's menu; the menu must
// stay mapped while the sampling ticks refresh its rows, survive the pointer
// and the keyboard, and show live values. An offscreen platform never unmaps
// a popup, so only this test sees a menu that closes itself.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "tests/platform/qt/QtTestApplication.h"
#include "tests/platform/qt/StatusNotifierWatcherHost.h"
#include "tests/integration/AgentProcess.h"
#include "tests/integration/XDisplaySession.h"
#include "tests/support/BusyProcessor.h"
#include "foundation/KVXHostUserDefaults.h"
#include "foundation/KVXMessages.h"
#include "foundation/KVXServices.h"
#include "platform/linux/XdgPreferencesStore.h"
#include "platform/qt/dbus/QtDBusNotificationCenter.h"

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

// The programs the test drives the display with.
const QStringList kTools = {"Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "import"};

class AgentMenuOnXTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtTestApplication();
        if (const QStringList missing = test::XDisplaySession::missingTools(kTools); !missing.isEmpty())
            GTEST_SKIP() << "needs " << missing.join(", ").toStdString()
                         << " (scripts/install-deps installs xvfb, openbox, xdotool, x11-utils, imagemagick)";
        if (test::machineIdentifier().empty()) GTEST_SKIP() << "no /etc/machine-id";
        ASSERT_TRUE(host.isServing());
        ASSERT_TRUE(session.startServer());
        ASSERT_TRUE(session.startWindowManager());
    }

    // The agent with the processor item (its strip, and a graph of the first
    // processor in its menu), on the X display, in the stand-in tray.
    QProcess& startAgent() {
        test::storeHostSettings(session.config(), R"(
<key>ProcessorTopic-IsActive</key><true/>
<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXGraphMenuBarCell:1N</string></array>
<key>ProcessorTopic-ShowCPUGraphs</key><array><true/></array>)");
        QProcessEnvironment environment = session.agentEnvironment();
        QProcess& agent = session.start(VANTREL_MENU_EXECUTABLE, {"--status-bar", "tray"}, environment,
                                        QProcess::ForwardedErrorChannel);
        EXPECT_TRUE(agent.waitForStarted(10000));
        return agent;
    }

    QStringList visibleWindowsOf(const QProcess& agent) const { return session.visibleWindowsOf(agent); }
    test::WindowInfo windowInfo(const QString& window) const { return session.windowInfo(window); }
    QImage screenshot(const QString& window) const { return session.screenshot(window); }
    std::optional<QByteArray> run(const QString& program, const QStringList& arguments) const {
        return session.run(program, arguments);
    }

    test::StatusNotifierWatcherHost host;
    test::XDisplaySession session;
};

}  // namespace

TEST_F(AgentMenuOnXTest, AnActivatedMenuStaysOpenWhileItsRowsLive) {
    QProcess& agent = startAgent();
    ASSERT_TRUE(test::spinUntil([&] { return !host.registrations().empty(); }))
        << "the processor item did not register with the tray";
    const QString item = host.registrations().front().service;

    ASSERT_TRUE(host.activate(item, 300, 200));
    QString menu = session.waitForOnlyWindowOf(agent);
    ASSERT_FALSE(menu.isEmpty()) << "Activate mapped no menu";

    // Five seconds of ticks: the menu stays mapped all along.
    const QDeadlineTimer ticks(5s);
    while (!ticks.hasExpired()) {
        ASSERT_TRUE(windowInfo(menu).viewable) << "the menu closed itself while the rows refreshed";
        spinFor(250ms);
    }

    // The pointer over a row and a key press: the menu stays, tracking them.
    const QRect frame = windowInfo(menu).geometry;
    ASSERT_GT(frame.height(), 40);
    // The last row ("Preferences..."), in the window's coordinates, as nothing highlights it.
    const QRect lastRow(0, frame.height() - 18, frame.width(), 10);
    auto lastRowImage = [&] { return screenshot(menu).copy(lastRow); };
    const QImage plainLastRow = lastRowImage();
    ASSERT_FALSE(plainLastRow.isNull());
    ASSERT_TRUE(run("xdotool", {"mousemove", QString::number(frame.center().x()), QString::number(frame.top() + 30)}));
    ASSERT_TRUE(run("xdotool", {"key", "Down"}));
    spinFor(1s);
    ASSERT_TRUE(windowInfo(menu).viewable) << "the menu closed under the pointer or the keyboard";

    // The rows show live values: the menu looks different a few ticks later.
    const QImage before = screenshot(menu);
    ASSERT_FALSE(before.isNull());
    {
        BusyProcessor busy;
        spinFor(2500ms);
    }
    const QImage after = screenshot(menu);
    ASSERT_FALSE(after.isNull());
    EXPECT_NE(before, after) << "the open menu's rows did not change";

    // Hover and keyboard selection outlive the ticks: the row under the
    // pointer stays highlighted while the rows refresh; Up and Down keep it
    // there, as the only entry that can be chosen (the live rows are passed
    // over); Escape closes the menu.
    ASSERT_TRUE(
        run("xdotool", {"mousemove", QString::number(frame.center().x()), QString::number(frame.bottom() - 12)}));
    spinFor(500ms);
    const QImage hovered = lastRowImage();
    ASSERT_NE(hovered, plainLastRow) << "the row under the pointer is not highlighted";
    spinFor(2500ms);
    EXPECT_EQ(lastRowImage(), hovered) << "a tick took the highlight away";
    for (const char* key : {"Up", "Down"}) {
        ASSERT_TRUE(run("xdotool", {"key", key}));
        spinFor(500ms);
        EXPECT_EQ(lastRowImage(), hovered) << key << " moved the highlight to a live row";
    }
    EXPECT_TRUE(windowInfo(menu).viewable);
    ASSERT_TRUE(run("xdotool", {"key", "Escape"}));
    EXPECT_TRUE(test::spinUntil([&] { return !windowInfo(menu).viewable; }, 5s)) << "the menu did not take Escape";
    EXPECT_EQ(agent.state(), QProcess::Running);
}

TEST_F(AgentMenuOnXTest, AltShowsTheDiagnosticsEntryWhichOpensTheWindow) {
    // The activity item, following nothing: its menu still holds the about
    // entry, and with Alt held the diagnostics entry in its place.
    test::storeHostSettings(session.config(), R"(
<key>ActivityTopic-IsActive</key><true/>
<key>ActivityTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string></array>)");
    QProcess& agent = session.start(VANTREL_MENU_EXECUTABLE, {"--status-bar", "tray"}, session.agentEnvironment(),
                                    QProcess::ForwardedErrorChannel);
    ASSERT_TRUE(agent.waitForStarted(10000));
    ASSERT_TRUE(test::spinUntil([&] { return !host.registrations().empty(); }))
        << "the activity item did not register with the tray";
    ASSERT_TRUE(host.activate(host.registrations().front().service, 300, 200));
    const QString menu = session.waitForOnlyWindowOf(agent);
    ASSERT_FALSE(menu.isEmpty()) << "Activate mapped no menu";
    spinFor(500ms);
    const QImage plain = screenshot(menu);
    ASSERT_FALSE(plain.isNull());

    ASSERT_TRUE(run("xdotool", {"keydown", "alt"}));
    spinFor(700ms);
    ASSERT_TRUE(windowInfo(menu).viewable) << "Alt closed the menu";
    const QImage alternate = screenshot(menu);
    EXPECT_NE(alternate, plain) << "Alt showed no alternate entry";

    // The last entry is "Preferences...", the one above it the diagnostics entry.
    ASSERT_TRUE(run("xdotool", {"key", "Up", "Up", "Return"}));
    ASSERT_TRUE(run("xdotool", {"keyup", "alt"}));
    QString diagnostics;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            for (const QString& window : visibleWindowsOf(agent)) {
                const auto name = run("xprop", {"-id", window, "WM_NAME"});
                if (name && name->contains("\"Diagnostics\"")) diagnostics = window;
            }
            return !diagnostics.isEmpty();
        },
        10s))
        << "the diagnostics window did not open";
    EXPECT_GT(windowInfo(diagnostics).geometry.width(), 300);
    EXPECT_EQ(agent.state(), QProcess::Running);
}

// A setting that adds rows to the open menu (the processor's history graph):
// the menu stays mapped, takes the new row in place (it grows) and its rows
// keep moving; the row going again shrinks it, still open.
TEST_F(AgentMenuOnXTest, AnOpenMenuTakesNewRowsInPlaceAndStaysLive) {
    QProcess& agent = startAgent();
    ASSERT_TRUE(test::spinUntil([&] { return !host.registrations().empty(); }))
        << "the processor item did not register with the tray";
    // The configuration side's settings, announced on the bus as it does.
    KVXServices services;
    services.preferences =
        std::make_shared<XdgPreferencesStore>(session.config().path() + "/vantrel", test::machineIdentifier());
    services.distributedNotifications = QtDBusNotificationCenter::connectToSessionBus();
    services.applicationIdentifier = KVXMessages::kSettingsDomain;
    KVXServices::install(std::move(services));
    KVXHostUserDefaults::setIsSendingDistributedChangeNotifications(true);
    KVXHostUserDefaults::setObjectForKey(KVXValue(KVXArray{false}), "ProcessorTopic-ShowCPUGraphs");
    test::spinFor(1s);

    ASSERT_TRUE(host.activate(host.registrations().front().service, 300, 200));
    const QString menu = session.waitForOnlyWindowOf(agent);
    ASSERT_FALSE(menu.isEmpty()) << "Activate mapped no menu";
    spinFor(1s);
    const int plainHeight = windowInfo(menu).geometry.height();

    KVXHostUserDefaults::setObjectForKey(KVXValue(KVXArray{true}), "ProcessorTopic-ShowCPUGraphs");
    EXPECT_TRUE(test::spinUntil([&] { return windowInfo(menu).geometry.height() > plainHeight + 20; }, 5s))
        << "the open menu did not take the graph row";
    ASSERT_TRUE(windowInfo(menu).viewable) << "the menu closed when its rows changed";
    const QImage before = screenshot(menu);
    {
        BusyProcessor busy;
        spinFor(2500ms);
    }
    EXPECT_TRUE(windowInfo(menu).viewable);
    EXPECT_NE(screenshot(menu), before) << "the menu's rows froze after the change";

    KVXHostUserDefaults::setObjectForKey(KVXValue(KVXArray{false}), "ProcessorTopic-ShowCPUGraphs");
    EXPECT_TRUE(test::spinUntil([&] { return windowInfo(menu).geometry.height() <= plainHeight + 2; }, 5s))
        << "the graph row stayed";
    EXPECT_TRUE(windowInfo(menu).viewable) << "the menu closed when a row went";
    KVXHostUserDefaults::setIsSendingDistributedChangeNotifications(false);
    KVXServices::install({});
    EXPECT_EQ(agent.state(), QProcess::Running);
}
