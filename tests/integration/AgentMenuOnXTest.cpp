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
#include "tests/support/TempDir.h"

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

std::string machineIdentifier() {
    std::ifstream file("/etc/machine-id");
    std::string id;
    file >> id;
    return id;
}

// The programs the test drives the display with.
const QStringList kTools = {"Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "import"};

QStringList missingTools() {
    QStringList missing;
    for (const QString& tool : kTools)
        if (QStandardPaths::findExecutable(tool).isEmpty()) missing << tool;
    return missing;
}

// The window's state as xwininfo reports it.
struct WindowInfo {
    bool viewable = false;
    QRect geometry;
};

class AgentMenuOnXTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtTestApplication();
        if (const QStringList missing = missingTools(); !missing.isEmpty())
            GTEST_SKIP() << "needs " << missing.join(", ").toStdString()
                         << " (scripts/install-deps installs xvfb, openbox, xdotool, x11-utils, imagemagick)";
        if (machineIdentifier().empty()) GTEST_SKIP() << "no /etc/machine-id";
        ASSERT_TRUE(host.isServing());
        ASSERT_TRUE(startDisplay());
    }

    void TearDown() override {
        // Only the processes this test started, newest first, each by its own PID.
        for (auto it = started.rbegin(); it != started.rend(); ++it) {
            QProcess& process = **it;
            if (process.state() == QProcess::NotRunning) continue;
            process.terminate();
            if (!process.waitForFinished(3000)) {
                process.kill();
                process.waitForFinished(3000);
            }
        }
    }

    QProcess& start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                    QProcess::ProcessChannelMode channels = QProcess::SeparateChannels) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(channels);
        process->start(program, arguments);
        started.push_back(std::move(process));
        return *started.back();
    }

    QProcessEnvironment displayEnvironment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display);
        environment.remove("WAYLAND_DISPLAY");
        return environment;
    }

    // Runs a tool on the test's display and gives its standard output, or
    // nothing when it fails.
    std::optional<QByteArray> run(const QString& program, const QStringList& arguments) const {
        QProcess tool;
        tool.setProcessEnvironment(displayEnvironment());
        tool.start(program, arguments);
        if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
            return std::nullopt;
        return tool.readAllStandardOutput();
    }

    // Xvfb on a display it chooses itself (written to its standard output;
    // no reset when its last client leaves), then openbox, ready once it
    // announces itself on the root window.
    bool startDisplay() {
        QProcess& xvfb =
            start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
                  QProcessEnvironment::systemEnvironment());
        QByteArray number;
        while (!number.contains('\n')) {
            if (!xvfb.waitForReadyRead(10000)) {
                ADD_FAILURE() << "Xvfb gave no display number: " << xvfb.readAllStandardError().toStdString();
                return false;
            }
            number += xvfb.readAllStandardOutput();
        }
        display = ":" + QString::fromLatin1(number.trimmed());
        if (!test::spinUntil([&] { return run("xprop", {"-root", "-len", "0"}).has_value(); })) {
            ADD_FAILURE() << "Xvfb on " << display.toStdString() << " accepts no clients";
            return false;
        }
        // A window manager that finds the new server not ready yet leaves at
        // once; it is started again.
        QProcess* openbox = nullptr;
        int attempts = 0;
        const bool running = test::spinUntil([&] {
            if (!openbox || (openbox->state() == QProcess::NotRunning && attempts < 3)) {
                openbox = &start("openbox", {"--sm-disable"}, displayEnvironment(), QProcess::MergedChannels);
                ++attempts;
            }
            auto check = run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
            return check && check->contains("window id");
        });
        if (!running)
            ADD_FAILURE() << "openbox did not start on " << display.toStdString() << ": "
                          << openbox->readAllStandardOutput().toStdString();
        return running;
    }

    // The agent with the processor item (its strip, and a graph of the first
    // processor in its menu), on the X display.
    QProcess& startAgent() {
        config.write("vantrel/ByHost/com.veltrax.demo.vantrel." + machineIdentifier() + ".plist",
                     R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>PassedFirstStart</key><integer>592</integer>
<key>ProcessorTopic-IsActive</key><true/>
<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXGraphMenuBarCell:1N</string></array>
<key>ProcessorTopic-ShowCPUGraphs</key><array><true/></array>
</dict></plist>)");
        QProcessEnvironment environment = displayEnvironment();
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString(config.path()));
        environment.insert("QT_QPA_PLATFORM", "xcb");
        // Under AddressSanitizer, strict string checks misreport libxkbcommon-x11,
        // which strndup()s keymap names out of buffers without a terminating NUL
        // (legal: strndup reads at most n bytes). The agent's own code stays checked.
        if (environment.contains("ASAN_OPTIONS"))
            environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":strict_string_checks=0");
        QProcess& agent = start(VANTREL_MENU_EXECUTABLE, {}, environment, QProcess::ForwardedErrorChannel);
        EXPECT_TRUE(agent.waitForStarted(10000));
        return agent;
    }

    // The agent's mapped windows (its menu is the only one it shows).
    QStringList visibleWindowsOf(const QProcess& agent) const {
        auto found = run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(agent.processId())});
        if (!found) return {};
        return QString::fromLatin1(*found).split('\n', Qt::SkipEmptyParts);
    }

    WindowInfo windowInfo(const QString& window) const {
        WindowInfo info;
        auto text = run("xwininfo", {"-id", window});
        if (!text) return info;
        int x = 0, y = 0, width = 0, height = 0;
        for (const QByteArray& line : text->split('\n')) {
            const QByteArray trimmed = line.trimmed();
            auto valueAfter = [&](const char* label) { return trimmed.mid(qsizetype(qstrlen(label))).trimmed(); };
            if (trimmed.startsWith("Absolute upper-left X:"))
                x = valueAfter("Absolute upper-left X:").toInt();
            else if (trimmed.startsWith("Absolute upper-left Y:"))
                y = valueAfter("Absolute upper-left Y:").toInt();
            else if (trimmed.startsWith("Width:"))
                width = valueAfter("Width:").toInt();
            else if (trimmed.startsWith("Height:"))
                height = valueAfter("Height:").toInt();
            else if (trimmed.startsWith("Map State:"))
                info.viewable = valueAfter("Map State:") == "IsViewable";
        }
        info.geometry = QRect(x, y, width, height);
        return info;
    }

    QImage screenshot(const QString& window) const {
        auto png = run("import", {"-window", window, "png:-"});
        return png ? QImage::fromData(*png, "PNG") : QImage();
    }

    test::StatusNotifierWatcherHost host;
    test::TempDir config;
    std::vector<std::unique_ptr<QProcess>> started;
    QString display;
};

// Runs the event loop (the tray's bus connection) for a while.
void spinFor(std::chrono::milliseconds duration) {
    test::spinUntil([] { return false; }, duration);
}

// Keeps one processor busy while it lives, so the load rows and graph move.
class BusyProcessor {
public:
    BusyProcessor()
        : thread_([this] {
              volatile unsigned long sink = 0;
              while (!stop_) sink = sink + 1;
          }) {}
    ~BusyProcessor() {
        stop_ = true;
        thread_.join();
    }
    BusyProcessor(const BusyProcessor&) = delete;
    BusyProcessor& operator=(const BusyProcessor&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

TEST_F(AgentMenuOnXTest, AnActivatedMenuStaysOpenWhileItsRowsLive) {
    QProcess& agent = startAgent();
    ASSERT_TRUE(test::spinUntil([&] { return !host.registrations().empty(); }))
        << "the processor item did not register with the tray";
    const QString item = host.registrations().front().service;

    ASSERT_TRUE(host.activate(item, 300, 200));
    QString menu;
    ASSERT_TRUE(test::spinUntil([&] {
        const QStringList windows = visibleWindowsOf(agent);
        if (windows.size() == 1) menu = windows.front();
        return !menu.isEmpty();
    })) << "Activate mapped no menu";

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
    // pointer stays highlighted while the rows refresh; Up takes the
    // selection away from it and Down brings it back.
    ASSERT_TRUE(
        run("xdotool", {"mousemove", QString::number(frame.center().x()), QString::number(frame.bottom() - 12)}));
    spinFor(500ms);
    const QImage hovered = lastRowImage();
    ASSERT_NE(hovered, plainLastRow) << "the row under the pointer is not highlighted";
    spinFor(2500ms);
    EXPECT_EQ(lastRowImage(), hovered) << "a tick took the highlight away";
    ASSERT_TRUE(run("xdotool", {"key", "Up"}));
    spinFor(500ms);
    EXPECT_NE(lastRowImage(), hovered) << "the menu did not take the Up key";
    ASSERT_TRUE(run("xdotool", {"key", "Down"}));
    spinFor(500ms);
    EXPECT_EQ(lastRowImage(), hovered) << "the menu did not take the Down key";
    EXPECT_TRUE(windowInfo(menu).viewable);
    EXPECT_EQ(agent.state(), QProcess::Running);
}
