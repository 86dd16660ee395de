/*
 * Runs a private X session for tests. Xvfb is started and the display number it picks is read
 * back; then openbox and a dbus-daemon can be started. Every later program and tool gets an
 * environment built from display_, busAddress_ and the three temporary folders. Long-lived
 * programs go through start() and are kept in started_ so the destructor ends them newest first.
 * Short tools go through run(), which waits for them and gives their output only on a normal zero
 * exit; window lookups, geometry, screenshots, clicks and drags are all such xdotool, xprop,
 * xwininfo or import runs, so startServer() or useDisplay() must come first for them to reach this
 * display.
 */
#include "tests/integration/XDisplaySession.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QStandardPaths>

#include "tests/platform/qt/QtTestApplication.h"

namespace vantrel::test {

// XDG_RUNTIME_DIR is expected to be reachable only by its owner, so the runtime folder is set to
// 0700 before any program is given it.
XDisplaySession::XDisplaySession() { ::chmod(runtime_.path().c_str(), 0700); }

XDisplaySession::~XDisplaySession() {
    // Reverse order ends the newest processes first; when startServer() ran first, Xvfb ends after
    // every client started on it.
    for (auto it = started_.rbegin(); it != started_.rend(); ++it) stop(**it);
}

QStringList XDisplaySession::missingTools(const QStringList& tools) {
    QStringList missing;
    for (const QString& tool : tools)
        if (QStandardPaths::findExecutable(tool).isEmpty()) missing << tool;
    return missing;
}

void XDisplaySession::stop(QProcess& process) {
    // A process that already exited, or never started, is left alone.
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    // terminate() asks the process to end; if it has not ended after 3 s, kill() forces it, and a
    // second wait reaps it.
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

QProcess& XDisplaySession::start(const QString& program, const QStringList& arguments,
                                 const QProcessEnvironment& environment, QProcess::ProcessChannelMode channels) {
    // started_ owns the QProcess, so the returned reference stays valid until the session is
    // destroyed; a failed start is not checked here, and callers wait with waitForStarted().
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(channels);
    process->start(program, arguments);
    started_.push_back(std::move(process));
    return *started_.back();
}

QProcessEnvironment XDisplaySession::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Before startServer() or useDisplay(), DISPLAY stays whatever the system environment had.
    if (!display_.isEmpty()) environment.insert("DISPLAY", display_);
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_.path()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(config_.path()));
    environment.insert("XDG_DATA_HOME", QString::fromStdString(data_.path()));
    if (!busAddress_.isEmpty()) environment.insert("DBUS_SESSION_BUS_ADDRESS", busAddress_);
    return environment;
}

QProcessEnvironment XDisplaySession::agentEnvironment() const {
    QProcessEnvironment environment = this->environment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    // Appending keeps any options the caller already set.
    if (environment.contains("ASAN_OPTIONS"))
        environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":strict_string_checks=0");
    return environment;
}

std::optional<QByteArray> XDisplaySession::run(const QString& program, const QStringList& arguments,
                                               int timeoutMs) const {
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.start(program, arguments);
    // A timeout, a crash or a nonzero exit all count as failure; a tool still running is killed
    // and reaped so it does not outlive the call.
    if (!tool.waitForFinished(timeoutMs) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        if (tool.state() != QProcess::NotRunning) {
            tool.kill();
            tool.waitForFinished(3000);
        }
        return std::nullopt;
    }
    return tool.readAllStandardOutput();
}

bool XDisplaySession::startServer(const QString& size, const QStringList& extra) {
    // The server writes the display it chose to its standard output; it does
    // not reset when its last client leaves.
    QProcess& xvfb =
        start("Xvfb", QStringList{"-displayfd", "1", "-screen", "0", size, "-nolisten", "tcp", "-noreset"} + extra,
              QProcessEnvironment::systemEnvironment());
    // With -displayfd 1, Xvfb writes its display number and a newline to stdout; the number may
    // arrive in pieces, so reading goes on until the newline, with up to 10 s per wait.
    QByteArray number;
    while (!number.contains('\n')) {
        if (!xvfb.waitForReadyRead(10000)) {
            ADD_FAILURE() << "Xvfb gave no display number: " << xvfb.readAllStandardError().toStdString();
            return false;
        }
        number += xvfb.readAllStandardOutput();
    }
    // For example, output "99\n" becomes ":99".
    display_ = ":" + QString::fromLatin1(number.trimmed());
    // A successful xprop on the root window is taken as the sign that the server accepts clients.
    if (!spinUntil([&] { return run("xprop", {"-root", "-len", "0"}).has_value(); })) {
        ADD_FAILURE() << "Xvfb on " << display_.toStdString() << " accepts no clients";
        return false;
    }
    return true;
}

bool XDisplaySession::startWindowManager() {
    // A window manager that finds the new server not ready yet leaves at
    // once; it is started again.
    QProcess* openbox = nullptr;
    int attempts = 0;
    const bool running = spinUntil([&] {
        // openbox is started again only after it has exited, and at most three times in all; after
        // that, polling keeps checking the last one.
        if (!openbox || (openbox->state() == QProcess::NotRunning && attempts < 3)) {
            openbox = &start("openbox", {"--sm-disable"}, environment(), QProcess::MergedChannels);
            ++attempts;
        }
        // The window manager counts as running once the root window has _NET_SUPPORTING_WM_CHECK,
        // whose xprop line names a window id.
        auto check = run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
        return check && check->contains("window id");
    });
    if (!running)
        ADD_FAILURE() << "openbox did not start on " << display_.toStdString() << ": "
                      << openbox->readAllStandardOutput().toStdString();
    return running;
}

bool XDisplaySession::startSessionBus() {
    // The bus gets environment(), so it sees the private display and folders; --print-address=1
    // puts the address line on stdout, which is read like Xvfb's number.
    QProcess& bus = start("dbus-daemon", {"--session", "--nofork", "--print-address=1"}, environment());
    QByteArray address;
    while (!address.contains('\n')) {
        if (!bus.waitForReadyRead(10000)) {
            ADD_FAILURE() << "dbus-daemon gave no address: " << bus.readAllStandardError().toStdString();
            return false;
        }
        address += bus.readAllStandardOutput();
    }
    // From here on, environment() adds DBUS_SESSION_BUS_ADDRESS for every later start or run.
    busAddress_ = QString::fromLatin1(address.trimmed());
    return true;
}

QStringList XDisplaySession::visibleWindowsOf(const QProcess& process) const {
    // A failed search, whatever the reason, gives an empty list.
    auto found = run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(process.processId())});
    if (!found) return {};
    return QString::fromLatin1(*found).split('\n', Qt::SkipEmptyParts);
}

QString XDisplaySession::waitForDockWindowOf(const QProcess& process, std::chrono::milliseconds within) const {
    QString found;
    spinUntil(
        [&] {
            // Every visible window is checked, so if several are docks, the last one listed wins.
            for (const QString& window : visibleWindowsOf(process))
                if (auto type = run("xprop", {"-id", window, "_NET_WM_WINDOW_TYPE"});
                    type && type->contains("_NET_WM_WINDOW_TYPE_DOCK"))
                    found = window;
            return !found.isEmpty();
        },
        within);
    return found;
}

QString XDisplaySession::waitForOnlyWindowOf(const QProcess& process, std::chrono::milliseconds within) const {
    QString window;
    spinUntil(
        [&] {
            const QStringList windows = visibleWindowsOf(process);
            // Only exactly one visible window counts; with none or several, polling goes on until
            // `within` runs out, then empty is returned.
            if (windows.size() == 1) window = windows.front();
            return !window.isEmpty();
        },
        within);
    return window;
}

WindowInfo XDisplaySession::windowInfo(const QString& window) const {
    WindowInfo info;
    auto text = run("xwininfo", {"-id", window});
    if (!text) return info;
    // Fields xwininfo does not print stay 0, giving an empty rectangle at the origin; viewable
    // stays false unless Map State reads IsViewable.
    int x = 0, y = 0, width = 0, height = 0;
    for (const QByteArray& line : text->split('\n')) {
        const QByteArray trimmed = line.trimmed();
        // The label's length in characters is dropped, then spaces are trimmed, e.g. "Width: 640"
        // gives "640".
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

QImage XDisplaySession::screenshot(const QString& window) const {
    // import writes PNG to stdout and gets 30 s instead of run()'s default 10 s.
    auto png = run("import", {"-window", window, "png:-"}, 30000);
    return png ? QImage::fromData(*png, "PNG") : QImage();
}

bool XDisplaySession::click(const QPoint& at, int button) const {
    return run("xdotool",
               {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", QString::number(button)})
        .has_value();
}

bool XDisplaySession::drag(const QPoint& from, const QPoint& to) const {
    // The pauses let the press and the first moves reach the program as separate events before the
    // pointer travels.
    QStringList arguments = {
        "mousemove", QString::number(from.x()), QString::number(from.y()), "sleep", "0.2", "mousedown", "1", "sleep",
        "0.2"};
    constexpr int kSteps = 10;
    for (int step = 1; step <= kSteps; ++step) {
        // Ten equal steps with rounding; from (100,50) to (200,80), step 3 gives (130,59), and
        // step 10 lands exactly on `to`.
        const QPoint at = from + (to - from) * step / kSteps;
        arguments << "mousemove" << QString::number(at.x()) << QString::number(at.y()) << "sleep"
                  << "0.1";
    }
    arguments << "sleep"
              << "0.3"
              << "mouseup"
              << "1";
    // The sleeps add up to about 1.7 s, well inside the 20 s limit.
    return run("xdotool", arguments, 20000).has_value();
}

}  // namespace vantrel::test
