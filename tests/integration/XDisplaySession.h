#pragma once

// A private desktop session for tests on a real X server: Xvfb on a display
// it picks itself, optionally openbox as window manager, private runtime,
// configuration and data folders, and the processes the test starts there,
// ended (only those, newest first, each by its own PID) with the session.
// Tools run on the display: xprop, xdotool, xwininfo, import.

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "tests/support/TempDir.h"

namespace vantrel::test {

// The window's state as xwininfo reports it.
struct WindowInfo {
    bool viewable = false;
    QRect geometry;
};

class XDisplaySession {
public:
    XDisplaySession();
    ~XDisplaySession();
    XDisplaySession(const XDisplaySession&) = delete;
    XDisplaySession& operator=(const XDisplaySession&) = delete;

    // The programs of `tools` not found on PATH.
    static QStringList missingTools(const QStringList& tools);

    // Starts Xvfb with a screen of `size` (e.g. "1024x768x24") and extra
    // server arguments; ready once it accepts clients. False (with a test
    // failure) when it does not start.
    bool startServer(const QString& size = QStringLiteral("1024x768x24"), const QStringList& extra = {});
    // Works on an X server someone else started (a Wayland compositor's
    // Xwayland) from now on, in place of an Xvfb of its own.
    void useDisplay(const QString& display) { display_ = display; }
    // Starts openbox, ready once it announces itself on the root window.
    bool startWindowManager();
    // Starts a session bus of the session's own with the standard session
    // configuration (desktop hosts need its activatable services); from then
    // on environment() names it. The test process itself stays on its own
    // bus: connectToBus(busAddress()) reaches this one.
    bool startSessionBus();
    const QString& busAddress() const { return busAddress_; }

    // ":N" once the server runs.
    const QString& display() const { return display_; }
    // The private folders: XDG_RUNTIME_DIR (mode 0700), XDG_CONFIG_HOME, XDG_DATA_HOME.
    const TempDir& runtime() const { return runtime_; }
    const TempDir& config() const { return config_; }
    const TempDir& data() const { return data_; }

    // The system environment with the display and the private folders (no
    // Wayland display), for the programs the test starts.
    QProcessEnvironment environment() const;
    // The agent's environment: the session's, on the xcb platform; under
    // AddressSanitizer without strict string checks, which misreport
    // libxkbcommon-x11 (it strndup()s keymap names out of buffers without a
    // terminating NUL, which is legal).
    QProcessEnvironment agentEnvironment() const;

    // Starts a program that lives until the session ends (or the test stops it).
    QProcess& start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                    QProcess::ProcessChannelMode channels = QProcess::SeparateChannels);
    // Ends a started program now: terminate, then kill after 3 s.
    static void stop(QProcess& process);

    // Runs a tool in the session's environment and gives its standard
    // output, or nothing when it fails or takes over `timeoutMs`.
    std::optional<QByteArray> run(const QString& program, const QStringList& arguments, int timeoutMs = 10000) const;

    // The mapped windows of a process (xdotool search --onlyvisible --pid).
    QStringList visibleWindowsOf(const QProcess& process) const;
    // The process's one mapped window (an open menu), once it has exactly
    // one; empty when it has none (or several) within the time.
    QString waitForOnlyWindowOf(const QProcess& process,
                                std::chrono::milliseconds within = std::chrono::seconds(10)) const;
    // The process's mapped dock window (_NET_WM_WINDOW_TYPE_DOCK, the strip
    // window), once there; empty when none shows within the time.
    QString waitForDockWindowOf(const QProcess& process,
                                std::chrono::milliseconds within = std::chrono::seconds(25)) const;
    WindowInfo windowInfo(const QString& window) const;
    // A window ("root" for the whole screen) as an image; null on failure.
    QImage screenshot(const QString& window = QStringLiteral("root")) const;
    // Moves the pointer there and clicks a button.
    bool click(const QPoint& at, int button = 1) const;
    // A real drag with the first button: pressed at `from`, moved there in
    // steps (so that a drag starts and the target sees it move), released.
    bool drag(const QPoint& from, const QPoint& to) const;

private:
    TempDir runtime_;
    TempDir config_;
    TempDir data_;
    QString display_;
    QString busAddress_;
    std::vector<std::unique_ptr<QProcess>> started_;
};

}  // namespace vantrel::test
