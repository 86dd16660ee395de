// The strip window on a real X server: a private Xvfb display with openbox,
// the agent on the xcb platform with `--status-bar window` and two strips
// (processor and memory). The window must be mapped as a dock at the top
// right, hold the strips at the width they are drawn at (the agent's own
// snapshot tells it), open a strip's menu below the strip on a real click and
// keep it open while its rows change, move to the other strip's menu when the
// pointer slides there, and stay where the user drags it, also after a
// restart. The window is saved to screenshots/window.png in the build
// folder, and with VANTREL_UPDATE_SCREENSHOTS set to docs/screenshots/window.png.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <thread>

#include "foundation/KVXMessages.h"
#include "platform/linux/XdgPreferencesStore.h"
#include "platform/qt/statusbar/StripWindowPlacement.h"
#include "tests/integration/AgentProcess.h"
#include "tests/integration/XDisplaySession.h"
#include "tests/integration/hosts/StripPicture.h"
#include "tests/support/BusyProcessor.h"
#include "tests/platform/qt/QtTestApplication.h"
#include "tests/support/TempDir.h"

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

const QStringList kTools = {"Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "import"};
const QString kScreen = QStringLiteral("1024x768x24");
constexpr int kScreenWidth = 1024;

// Cells of a fixed width (labels, a history graph, a pie), so that the
// snapshot and the live window are as wide.
constexpr const char* kStrips = R"(
<key>ProcessorTopic-IsActive</key><true/>
<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXGraphMenuBarCell:1N</string></array>
<key>MemoryTopic-IsActive</key><true/>
<key>MemoryTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXNumericMenuBarCell:P</string></array>)";

class StripWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtTestApplication();
        if (const QStringList missing = test::XDisplaySession::missingTools(kTools); !missing.isEmpty())
            GTEST_SKIP() << "needs " << missing.join(", ").toStdString()
                         << " (scripts/install-deps installs xvfb, openbox, xdotool, x11-utils, imagemagick)";
        if (test::machineIdentifier().empty()) GTEST_SKIP() << "no /etc/machine-id";
        ASSERT_TRUE(session.startServer(kScreen));
        ASSERT_TRUE(session.startWindowManager());
        ASSERT_TRUE(session.startSessionBus());
        test::storeHostSettings(session.config(), kStrips);
    }

    QProcess& startAgent() {
        QProcess& agent = session.start(VANTREL_MENU_EXECUTABLE, {"--status-bar", "window"}, session.agentEnvironment(),
                                        QProcess::ForwardedErrorChannel);
        EXPECT_TRUE(agent.waitForStarted(10000));
        return agent;
    }

    // The agent's mapped windows but the strip window: its open menus.
    QStringList menusOf(const QProcess& agent, const QString& stripWindow) const {
        QStringList menus = session.visibleWindowsOf(agent);
        menus.removeAll(stripWindow);
        return menus;
    }

    // The agent's mapped windows, for failure messages.
    std::string describeWindows(const QProcess& agent) const {
        std::string text;
        for (const QString& window : session.visibleWindowsOf(agent)) {
            const QRect frame = session.windowInfo(window).geometry;
            const auto name = session.run("xprop", {"-id", window, "WM_NAME", "_NET_WM_WINDOW_TYPE"});
            text += window.toStdString() + " at " + std::to_string(frame.x()) + "," + std::to_string(frame.y()) +
                    " size " + std::to_string(frame.width()) + "x" + std::to_string(frame.height()) + ": " +
                    (name ? name->simplified().toStdString() : std::string("?")) + "\n";
        }
        return text;
    }

    // The strips' size as the agent draws them without a display.
    QSize snapshotSize() const {
        const test::TempDir folder;
        const QString file = QString::fromStdString(folder.path() + "/bar.png");
        if (test::runHeadlessAgent(session.config(), {"--snapshot", file}).exitCode != 0) return {};
        return QImage(file).size();
    }

    bool drag(QPoint from, QPoint to) const {
        if (!session.run("xdotool",
                         {"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"}))
            return false;
        for (int step = 1; step <= 4; ++step) {
            const QPoint at = from + (to - from) * step / 4;
            spinFor(100ms);
            if (!session.run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y())})) return false;
        }
        spinFor(100ms);
        return session.run("xdotool", {"mouseup", "1"}).has_value();
    }

    std::optional<KVXValue> storedPosition() const {
        XdgPreferencesStore store(session.config().path() + "/vantrel", test::machineIdentifier());
        const KVXDictionary own = store.copyDomain(KVXMessages::kAgentIdentifier, KVXPreferencesScope::CurrentHost);
        if (const KVXValue* value = KVXFind(own, StripWindowPlacement::kPreferenceKey)) return *value;
        return std::nullopt;
    }

    test::XDisplaySession session;
};

}  // namespace

TEST_F(StripWindowTest, StripsShowAtTheirWidthAndTheirMenusOpenBelowThemAndFollowThePointer) {
    const QSize drawn = snapshotSize();
    ASSERT_FALSE(drawn.isEmpty()) << "the agent's snapshot failed";
    QProcess& agent = startAgent();
    const QString strips = session.waitForDockWindowOf(agent);
    ASSERT_FALSE(strips.isEmpty()) << "the agent mapped no dock window; its windows:\n"
                                   << describeWindows(agent) << "agent "
                                   << (agent.state() == QProcess::Running ? "running" : "ended");

    // Always on top, never focused.
    const auto properties = session.run("xprop", {"-id", strips, "_NET_WM_STATE", "WM_HINTS"});
    ASSERT_TRUE(properties);
    EXPECT_TRUE(properties->contains("_NET_WM_STATE_ABOVE")) << properties->toStdString();
    EXPECT_TRUE(properties->contains("accepts input or input focus: False")) << properties->toStdString();

    // At the top right, as wide and high as the strips are drawn.
    const QRect bar = session.windowInfo(strips).geometry;
    EXPECT_NEAR(bar.width(), drawn.width(), 2);
    EXPECT_NEAR(bar.height(), drawn.height(), 2);
    EXPECT_EQ(bar.right(), kScreenWidth - 1);
    EXPECT_EQ(bar.top(), 0);

    // The strips' ink reaches from one end of the window to the other, in a
    // colour far from the window's own (looked at once the graph has a
    // history to show).
    {
        BusyProcessor busy;
        spinFor(2s);
    }
    const QImage shown = session.screenshot(strips);
    ASSERT_EQ(shown.size(), bar.size());
    QDir().mkpath(QStringLiteral(VANTREL_BUILD_DIR "/screenshots"));
    EXPECT_TRUE(shown.save(QStringLiteral(VANTREL_BUILD_DIR "/screenshots/window.png"), "PNG"));
    if (qEnvironmentVariableIsSet("VANTREL_UPDATE_SCREENSHOTS")) {
        QDir().mkpath(QStringLiteral(VANTREL_SOURCE_DIR "/docs/screenshots"));
        EXPECT_TRUE(shown.save(QStringLiteral(VANTREL_SOURCE_DIR "/docs/screenshots/window.png"), "PNG"));
    }
    const QRgb background = commonestColour(shown);
    int firstInk = shown.width(), lastInk = -1, strongest = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const int contrast = static_cast<int>(255 * std::abs(luminance(shown.pixel(x, y)) - luminance(background)));
            strongest = std::max(strongest, contrast);
            if (contrast < 100) continue;
            firstInk = std::min(firstInk, x);
            lastInk = std::max(lastInk, x);
        }
    EXPECT_GE(strongest, 150) << "the strips hardly stand out from the window";
    EXPECT_LT(firstInk, 8) << "the first strip does not start at the window's left";
    EXPECT_GT(lastInk, shown.width() - 8) << "the last strip does not reach the window's right";

    // Resting on the first strip shows its values in a tool tip: a window of
    // the agent's of its own near the pointer, gone once the pointer leaves.
    const QPoint onFirst = bar.topLeft() + QPoint(6, bar.height() / 2);
    ASSERT_TRUE(session.run("xdotool", {"mousemove", QString::number(onFirst.x()), QString::number(onFirst.y())}));
    ASSERT_TRUE(session.run("xdotool", {"mousemove", QString::number(onFirst.x() + 1), QString::number(onFirst.y())}));
    QString tip;
    EXPECT_TRUE(test::spinUntil(
        [&] {
            const QStringList windows = menusOf(agent, strips);
            tip = windows.size() == 1 ? windows.front() : QString();
            return !tip.isEmpty();
        },
        10s))
        << "no tool tip on the strip";
    if (!tip.isEmpty()) {
        const QRect tipFrame = session.windowInfo(tip).geometry;
        EXPECT_LT(std::abs(tipFrame.top() - onFirst.y()), 60) << "the tool tip is not near the pointer";
        EXPECT_GT(tipFrame.width(), 20);
    }
    ASSERT_TRUE(session.run("xdotool", {"mousemove", "500", "500"}));
    EXPECT_TRUE(test::spinUntil([&] { return menusOf(agent, strips).isEmpty(); }, 10s)) << "the tool tip stayed";

    // A real click on the first strip opens its menu right below it, moved
    // left only as far as it must to stay on the screen.
    ASSERT_TRUE(session.click(onFirst));
    QString first;
    ASSERT_TRUE(test::spinUntil([&] {
        const QStringList menus = menusOf(agent, strips);
        if (menus.size() == 1) first = menus.front();
        return !first.isEmpty();
    })) << "the click opened no menu";
    const QRect firstMenu = session.windowInfo(first).geometry;
    EXPECT_EQ(firstMenu.top(), bar.bottom() + 1) << describeWindows(agent);
    EXPECT_EQ(firstMenu.left(), std::min(bar.left(), kScreenWidth - firstMenu.width())) << describeWindows(agent);

    // Three seconds later it is still open, its rows changing.
    const QImage before = session.screenshot(first);
    {
        BusyProcessor busy;
        const QDeadlineTimer hold(3s);
        while (!hold.hasExpired()) {
            ASSERT_TRUE(session.windowInfo(first).viewable) << "the menu closed by itself";
            spinFor(250ms);
        }
    }
    EXPECT_NE(session.screenshot(first), before) << "the open menu's rows did not change";

    // The pointer slides onto the last strip: its menu replaces the first.
    const QPoint last(bar.right() - 6, bar.top() + bar.height() / 2);
    ASSERT_TRUE(session.run("xdotool", {"mousemove", QString::number(last.x()), QString::number(last.y())}));
    QString second;
    ASSERT_TRUE(test::spinUntil([&] {
        const QStringList menus = menusOf(agent, strips);
        if (menus.size() == 1 && menus.front() != first) second = menus.front();
        return !second.isEmpty();
    })) << "sliding to the other strip did not open its menu; the agent's windows:\n"
        << describeWindows(agent);
    const QRect secondMenu = session.windowInfo(second).geometry;
    EXPECT_EQ(secondMenu.top(), bar.bottom() + 1);
    EXPECT_LE(secondMenu.left(), last.x()) << "the menu is not below the last strip";
    EXPECT_GE(secondMenu.right(), last.x()) << "the menu is not below the last strip";
    EXPECT_FALSE(session.windowInfo(first).viewable);
    EXPECT_EQ(agent.state(), QProcess::Running);
}

TEST_F(StripWindowTest, DraggedWindowStaysWhereDroppedAlsoAfterARestart) {
    QProcess& agent = startAgent();
    QString strips = session.waitForDockWindowOf(agent);
    ASSERT_FALSE(strips.isEmpty()) << "the agent mapped no dock window; its windows:\n"
                                   << describeWindows(agent) << "agent "
                                   << (agent.state() == QProcess::Running ? "running" : "ended");
    const QRect bar = session.windowInfo(strips).geometry;

    const QPoint grip(8, bar.height() / 2);
    const QPoint dropped(300, 400);
    ASSERT_TRUE(drag(bar.topLeft() + grip, dropped + grip));
    ASSERT_TRUE(test::spinUntil([&] { return session.windowInfo(strips).geometry.topLeft() == dropped; }))
        << "the window is not where it was dropped";
    EXPECT_TRUE(menusOf(agent, strips).isEmpty()) << "a drag opened a menu";
    const KVXValue expected = KVXDictionary{{"X", KVXValue(dropped.x())}, {"Y", KVXValue(dropped.y())}};
    ASSERT_TRUE(test::spinUntil([&] { return storedPosition() == expected; })) << "the position was not kept";

    test::XDisplaySession::stop(agent);
    QProcess& again = startAgent();
    strips = session.waitForDockWindowOf(again);
    ASSERT_FALSE(strips.isEmpty()) << "the restarted agent mapped no dock window; its windows:\n"
                                   << describeWindows(again);
    EXPECT_EQ(session.windowInfo(strips).geometry.topLeft(), dropped);
}
