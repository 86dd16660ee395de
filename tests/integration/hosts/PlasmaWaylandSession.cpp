/*
 * Extends the Plasma fixture to a Wayland session. startWaylandDesktop skips without the tools,
 * the input tool or kactivitymanagerd. It then starts the private bus and kwin_wayland with
 * Xwayland, learns the X display from a script KWin runs, and starts kactivitymanagerd. Next it
 * writes the panel layout, installs the applet and starts plasmashell, and counts as ready once
 * the applet has written a host file. desktopEnvironment layers the Wayland socket and the
 * Xwayland display over the base environment, and agentEnvironment switches that to xcb.
 * Screenshots arrive through a pipe handed to KWin's ScreenShot2 call; input goes as text lines to
 * one long-lived input tool, whose answer must be "ok".
 */
#include "tests/integration/hosts/PlasmaWaylandSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QVariantMap>
#include <chrono>

#include "tests/integration/AgentProcess.h"
#include "tests/platform/qt/QtTestApplication.h"

namespace vantrel::test {

using namespace std::chrono_literals;

namespace {

const QStringList kWaylandTools = {"kwin_wayland", "Xwayland", "plasmashell", "kpackagetool5", "xdotool", "xwininfo"};
const QString kActivityService = QStringLiteral("/usr/share/dbus-1/services/org.kde.ActivityManager.service");

// The program a D-Bus service file starts (its Exec line), empty when none.
QString serviceProgram(const QString& serviceFile) {
    QFile file(serviceFile);
    if (!file.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("Exec=")) return QString::fromUtf8(line.mid(5).trimmed()).section(' ', 0, 0);
    return {};
}

}  // namespace

QString PlasmaWaylandSession::compositorProgram() const {
    const QString installed = QStandardPaths::findExecutable("kwin_wayland");
    QProcess probe;
    probe.start(installed, {"--version"});
    // A refused exec shows as a failed start; any program that starts is kept, whatever its exit.
    if (probe.waitForStarted(10000)) {
        probe.waitForFinished(10000);
        return installed;
    }
    // The package gives kwin_wayland a file capability (to raise its own
    // limits); where processes may not gain it, exec fails with EPERM. A
    // copy carries no capability and runs the same.
    const QString copy = QString::fromStdString(session.data().path()) + "/kwin_wayland";
    // QFile::copy does not overwrite, so a copy left by an earlier run is removed first.
    QFile::remove(copy);
    if (!QFile::copy(installed, copy)) return {};
    // Owner read and execute only, without write.
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    return copy;
}

void PlasmaWaylandSession::writePanelLayout() const {
    // One panel (containment 1, top edge, horizontal) holding the applet
    // alone; plasmashell adds the desktop itself.
    session.config().write("plasma-org.kde.plasma.desktop-appletsrc",
                           "[Containments][1]\nformfactor=2\nimmutability=1\nlastScreen=0\nlocation=3\n"
                           "plugin=org.kde.panel\nwallpaperplugin=org.kde.color\n\n"
                           "[Containments][1][Applets][2]\nimmutability=1\nplugin=" +
                               kAppletId.toStdString() + "\n\n[Containments][1][General]\nAppletOrder=2\n");
    // The panel's thickness comes from kPanelHeight, so tests can find the applet's area by that
    // height.
    session.config().write("plasmashellrc",
                           "[PlasmaViews][Panel 1]\nfloating=0\n\n[PlasmaViews][Panel 1][Defaults]\n"
                           "thickness=" +
                               std::to_string(kPanelHeight) + "\n");
}

void PlasmaWaylandSession::startWaylandDesktop(const QString& busName) {
    qtTestApplication();
    if (const QStringList missing = XDisplaySession::missingTools(kWaylandTools); !missing.isEmpty())
        GTEST_SKIP() << "needs " << missing.join(", ").toStdString()
                     << " (scripts/install-deps --desktops installs Plasma on Wayland)";
#ifndef VANTREL_WAYLAND_INPUT_PROGRAM
    // GTEST_SKIP returns from this function, so nothing below runs without the input tool.
    GTEST_SKIP() << "the Wayland input tool was not built (it needs libwayland-dev, wayland-scanner and "
                    "plasma-wayland-protocols at configure time)";
#endif
    const QString activityManager = serviceProgram(kActivityService);
    // The service file must name an existing executable; the program is started directly later
    // because this bus cannot activate it.
    if (activityManager.isEmpty() || !QFileInfo(activityManager).isExecutable())
        GTEST_SKIP() << "no kactivitymanagerd (its bus service file " << kActivityService.toStdString() << ")";
    requireStripProgram();
    // requireStripProgram can only skip itself, so its skip is checked here.
    if (IsSkipped()) return;
    ASSERT_TRUE(session.startSessionBus());
    connectBus(busName);
    // connectBus's assertion returns only from connectBus; its failure is caught here before the
    // compositor starts.
    if (HasFatalFailure()) return;

    const QString compositor = compositorProgram();
    ASSERT_FALSE(compositor.isEmpty()) << "kwin_wayland could not be run";
    // KWin starts this once Xwayland is up, with its DISPLAY.
    const QString report = QString::fromStdString(session.data().path()) + "/xwayland-display";
    // The script writes DISPLAY to a .new file and then renames it, so the wait below never reads
    // a half-written file.
    const QString reporter = QString::fromStdString(session.data().write(
        "report-xwayland", "#!/bin/sh\nprintf '%s\\n' \"$DISPLAY\" > '" + report.toStdString() + ".new' && mv '" +
                               report.toStdString() + ".new' '" + report.toStdString() + "'\n"));
    QFile::setPermissions(reporter, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    // The socket name carries the test's pid, so parallel test processes each get their own
    // compositor socket.
    waylandDisplay_ = QStringLiteral("vantrel-test-%1").arg(QCoreApplication::applicationPid());
    QProcessEnvironment environment = session.environment();
    environment.insert("XDG_SESSION_TYPE", "wayland");
    environment.insert("XDG_CURRENT_DESKTOP", "KDE");
    environment.insert("LIBGL_ALWAYS_SOFTWARE", "1");
    environment.insert("XDG_CACHE_HOME", QString::fromStdString(session.data().path()) + "/cache");
    // The test's own clients (the input tool, the screenshot caller) may use
    // the interfaces KWin keeps for the desktop's trusted programs.
    environment.insert("KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1");
    environment.insert("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS", "1");
    QProcess& kwin = session.start(compositor,
                                   {"--virtual", "--width", "1280", "--height", "720", "--xwayland", "--socket",
                                    waylandDisplay_, "--no-lockscreen", reporter},
                                   environment, QProcess::MergedChannels);
    // The wait also ends if kwin_wayland exits; the second check then tells success apart from an
    // early exit.
    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(report) || kwin.state() == QProcess::NotRunning; }, 40s) &&
                QFileInfo::exists(report))
        << "kwin_wayland did not start Xwayland: " << kwin.readAll().toStdString();
    QFile reported(report);
    ASSERT_TRUE(reported.open(QIODevice::ReadOnly));
    xDisplay_ = QString::fromLatin1(reported.readAll().trimmed());
    // The reported value must look like ":N" before it becomes the session's DISPLAY.
    ASSERT_TRUE(QRegularExpression("^:[0-9]+$").match(xDisplay_).hasMatch()) << xDisplay_.toStdString();
    session.useDisplay(xDisplay_);

    // plasmashell refuses to load a shell without the activity manager; its
    // bus service asks systemd to start it, which a private bus has not.
    session.start(activityManager, {}, desktopEnvironment(), QProcess::MergedChannels);
    ASSERT_TRUE(spinUntil([&] { return hasOwner("org.kde.ActivityManager"); }, 25s)) << "no kactivitymanagerd";

    writePanelLayout();
    ASSERT_NO_FATAL_FAILURE(installApplet());
    QProcess& shell = session.start("plasmashell", {"--no-respawn"}, desktopEnvironment(), QProcess::MergedChannels);
    // The applet's host file under the runtime folder signals readiness; the wait stops early if
    // plasmashell exits, and its output is reported.
    ASSERT_TRUE(spinUntil([&] { return !hostFiles().isEmpty() || shell.state() == QProcess::NotRunning; }, 60s) &&
                !hostFiles().isEmpty())
        << "the applet did not start vantrel-strip --attach plasma: " << shell.readAll().toStdString();
}

QProcessEnvironment PlasmaWaylandSession::desktopEnvironment() const {
    QProcessEnvironment environment = PlasmaSession::desktopEnvironment();
    environment.insert("QT_QPA_PLATFORM", "wayland");
    environment.insert("WAYLAND_DISPLAY", waylandDisplay_);
    environment.insert("XDG_SESSION_TYPE", "wayland");
    environment.insert("XDG_CACHE_HOME", QString::fromStdString(session.data().path()) + "/cache");
    // DISPLAY is set only once xDisplay_ is known, that is after Xwayland has reported.
    if (!xDisplay_.isEmpty()) environment.insert("DISPLAY", xDisplay_);
    return environment;
}

QProcessEnvironment PlasmaWaylandSession::agentEnvironment() const {
    QProcessEnvironment environment = desktopEnvironment();
    // The agent runs as an X client of Xwayland. An existing ASAN_OPTIONS value is extended rather
    // than replaced, keeping its other options.
    environment.insert("QT_QPA_PLATFORM", "xcb");
    if (environment.contains("ASAN_OPTIONS"))
        environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":strict_string_checks=0");
    return environment;
}

QStringList PlasmaWaylandSession::hostFiles() const {
    // Matches files such as "plasma.1234".
    return QDir(runtimeFolder() + "/hosts").entryList({"plasma*.*"}, QDir::Files);
}

QImage PlasmaWaylandSession::screenshot() const {
    int ends[2];
    // O_CLOEXEC keeps both pipe ends out of any process started later.
    if (::pipe2(ends, O_CLOEXEC) != 0) return {};
    QDBusUnixFileDescriptor writeEnd(ends[1]);  // a copy goes with the call
    ::close(ends[1]);
    const QDBusMessage reply = call("org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
                                    "CaptureActiveScreen", {QVariantMap(), QVariant::fromValue(writeEnd)}, 20000);
    // This drops the test's last copy of the write end. The read loop sees end of file only once
    // every writer has closed, so KWin must be the only one left.
    writeEnd = QDBusUnixFileDescriptor();
    QByteArray pixels;
    if (reply.type() == QDBusMessage::ReplyMessage) {
        // KWin writes the pixels after its reply, then closes the pipe.
        char buffer[65536];
        // Reads until end of file, retrying on EINTR and stopping on any other error or past 64
        // MiB.
        for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
            if (got < 0) {
                if (errno == EINTR) continue;
                break;
            }
            pixels.append(buffer, got);
            if (pixels.size() > 64 * 1024 * 1024) break;
        }
    } else {
        ADD_FAILURE() << "ScreenShot2 refused: " << reply.errorMessage().toStdString();
    }
    ::close(ends[0]);
    // The result map is the reply's first argument; an error reply gives an empty map, and the
    // null image is returned.
    const QVariantMap results = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    const int width = results.value("width").toInt(), height = results.value("height").toInt();
    const int stride = results.value("stride").toInt();
    if (results.isEmpty()) return {};
    const auto format = static_cast<QImage::Format>(results.value("format").toInt());
    // Needs at least 4 bytes per pixel and stride × height bytes; for example, 1280 × 720 at
    // stride 5120 needs 3,686,400 bytes.
    if (width <= 0 || height <= 0 || stride < width * 4 || pixels.size() < qsizetype(stride) * height) {
        ADD_FAILURE() << "ScreenShot2 gave " << pixels.size() << " bytes for " << width << "x" << height << ", stride "
                      << stride << " (" << reply.errorMessage().toStdString() << ")";
        return {};
    }
    return QImage(reinterpret_cast<const uchar*>(pixels.constData()), width, height, stride, format)
        .convertToFormat(QImage::Format_RGB32);
}

bool PlasmaWaylandSession::input(const QStringList& steps) const {
#ifdef VANTREL_WAYLAND_INPUT_PROGRAM
    // One tool for the whole session: the compositor's seat has a pointer
    // only while a device gives one, and a tool that left after each step
    // would take the buttons it pressed away with the pointer.
    if (!inputTool_ || inputTool_->state() != QProcess::Running) {
        // input is const, but starting a process changes the session, hence the cast.
        inputTool_ =
            &const_cast<XDisplaySession&>(session).start(VANTREL_WAYLAND_INPUT_PROGRAM, {}, desktopEnvironment());
        if (!inputTool_->waitForStarted(10000)) {
            ADD_FAILURE() << "the input tool did not start";
            return false;
        }
    }
    // One request per line, steps joined by spaces: {"key", "Escape"} is sent as "key Escape\n".
    inputTool_->write(steps.join(' ').toUtf8() + '\n');
    QByteArray answer;
    // Reads until one full line has arrived, waiting up to 10 s at a time; a timeout leaves a
    // partial answer, and done becomes false.
    while (!answer.contains('\n')) {
        if (!inputTool_->waitForReadyRead(10000)) break;
        answer += inputTool_->readLine();
    }
    const bool done = answer.trimmed() == "ok";
    EXPECT_TRUE(done) << "input " << steps.join(' ').toStdString() << ": " << answer.toStdString()
                      << inputTool_->readAllStandardError().toStdString();
    return done;
#else
    (void)steps;
    return false;
#endif
}

bool PlasmaWaylandSession::click(QPoint at) const {
    // The pointer comes first and rests a moment, as a user's does: the
    // client under it learns of it (enter, hover) before the press.
    if (!input({"move", QString::number(at.x() - 1), QString::number(at.y()), "move", QString::number(at.x()),
                QString::number(at.y())}))
        return false;
    // The 400 ms pause comes between the moves and the press.
    spinFor(std::chrono::milliseconds(400));
    return input({"click", "1"});
}

// The key name is passed to the input tool as given, for example "Escape".
bool PlasmaWaylandSession::key(const QString& name) const { return input({"key", name}); }

}  // namespace vantrel::test
