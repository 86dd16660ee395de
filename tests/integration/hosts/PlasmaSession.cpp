/*
 * Builds the X11 Plasma test desktop as a gtest fixture. startDesktop skips when tools, the strip
 * program, the colour scheme or a machine identifier are missing; otherwise it starts the X
 * server, openbox and a private session bus, and connects to that bus under the given name.
 * installApplet and startDesktopWatcher then run kpackagetool5 and kded5 in desktopEnvironment,
 * which subclasses may override. Every D-Bus call goes through call, which never auto-starts a
 * service. TearDown ends the processes the bus started on demand, and only then drops the
 * connection.
 */
#include "tests/integration/hosts/PlasmaSession.h"

#include <signal.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <vector>

#include "tests/integration/AgentProcess.h"
#include "tests/platform/qt/QtTestApplication.h"

namespace vantrel::test {

using namespace std::chrono_literals;

const QString PlasmaSession::kAppletId = QStringLiteral("com.veltrax.demo.vantrel.strips");
const QString PlasmaSession::kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

namespace {

// Looked up through XDisplaySession::missingTools before anything starts; any missing one skips
// the test and lists the names.
const QStringList kTools = {"Xvfb",   "openbox",        "xdotool",       "xwininfo", "xprop",
                            "import", "plasmoidviewer", "kpackagetool5", "kded5"};

// Whether a process runs (neither ended nor a zombie), and its parent.
struct ProcessState {
    bool running = false;
    qint64 parent = 0;
};

// Reads /proc/PID/stat. The process name sits in parentheses and may itself hold spaces or ')', so
// the last ')' ends it. For "123 (a b) S 45 ...", mid(nameEnd + 2) gives "S 45 ...", so the state
// is "S" and the parent is 45. An unreadable or malformed file yields running false and parent 0.
ProcessState processState(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QByteArray text = stat.readAll();
    const qsizetype nameEnd = text.lastIndexOf(')');
    if (nameEnd < 0) return {};
    const QList<QByteArray> fields = text.mid(nameEnd + 2).split(' ');  // state, parent, ...
    if (fields.size() < 2) return {};
    // Z (zombie) and X (dead) count as not running.
    return {fields[0] != "Z" && fields[0] != "X", fields[1].toLongLong()};
}

}  // namespace

void PlasmaSession::startDesktop(const QString& screen, const QString& colourScheme, const QString& busName) {
    qtTestApplication();
    if (const QStringList missing = XDisplaySession::missingTools(kTools); !missing.isEmpty())
        GTEST_SKIP() << "needs " << missing.join(", ").toStdString()
                     << " (scripts/install-deps --desktops installs the Plasma desktop)";
    requireStripProgram();
    // GTEST_SKIP in requireStripProgram returns only from that helper, so the skip must be checked
    // here to stop startDesktop.
    if (IsSkipped()) return;
    if (!QFileInfo::exists(colourScheme)) GTEST_SKIP() << "no colour scheme at " << colourScheme.toStdString();
    // ASSERT_* in a void helper returns only from this function; callers must check
    // HasFatalFailure themselves.
    ASSERT_TRUE(session.startServer(screen));
    ASSERT_TRUE(session.startWindowManager());
    ASSERT_TRUE(session.startSessionBus());
    connectBus(busName);
}

void PlasmaSession::requireStripProgram() {
#ifndef VANTREL_STRIP_EXECUTABLE
    GTEST_SKIP() << "vantrel-strip is not built yet: the applet registers as a host through it";
#else
    stripProgram_ = QStringLiteral(VANTREL_STRIP_EXECUTABLE);
#endif
    if (machineIdentifier().empty()) GTEST_SKIP() << "no /etc/machine-id";
}

void PlasmaSession::connectBus(const QString& busName) {
    busName_ = busName;
    bus_ = QDBusConnection::connectToBus(session.busAddress(), busName_);
    ASSERT_TRUE(bus_.isConnected()) << bus_.lastError().message().toStdString();
}

void PlasmaSession::TearDown() {
    stopActivatedServices();
    // The fixture's handle is replaced first, then the named connection is closed. An empty
    // busName_ means connectBus never ran, so there is nothing to close.
    bus_ = QDBusConnection(QString());
    if (!busName_.isEmpty()) QDBusConnection::disconnectFromBus(busName_);
}

QDBusMessage PlasmaSession::call(const QString& service, const QString& path, const QString& interface,
                                 const QString& method, const QVariantList& arguments, int timeoutMs) const {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // Without auto-start, a call to an absent name fails instead of having the bus activate a
    // service, which stopActivatedServices would then have to end.
    message.setAutoStartService(false);
    return bus_.call(message, QDBus::Block, timeoutMs);
}

bool PlasmaSession::hasOwner(const QString& name) const {
    const QDBusMessage reply =
        call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", {name});
    // Returns false both when the name has no owner and when the call itself fails.
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

// Lists every unique connection and asks the bus for its owner's pid. It skips pid 0 or 1, the
// test itself, the test's direct children, dead processes and pids already seen (one process may
// hold several connections). Each remaining process gets SIGTERM; anything still running after 3 s
// gets SIGKILL.
void PlasmaSession::stopActivatedServices() const {
    if (!bus_.isConnected()) return;
    const auto busCall = [&](const QString& method, const QVariantList& arguments) {
        return call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, arguments, 2000);
    };
    const qint64 self = QCoreApplication::applicationPid();
    std::vector<qint64> services;
    for (const QString& name : busCall("ListNames", {}).arguments().value(0).toStringList()) {
        // Well-known names are skipped: their owners also appear under their ':' unique names.
        if (!name.startsWith(':')) continue;
        const QDBusMessage owner = busCall("GetConnectionUnixProcessID", {name});
        const qint64 pid = owner.arguments().value(0).toLongLong();
        const ProcessState state = processState(pid);
        // A failed reply leaves pid at 0, which the pid <= 1 test also rejects.
        if (owner.type() != QDBusMessage::ReplyMessage || pid <= 1 || pid == self || state.parent == self ||
            !state.running || std::find(services.begin(), services.end(), pid) != services.end())
            continue;
        services.push_back(pid);
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    }
    const auto anyRunning = [&] {
        return std::any_of(services.begin(), services.end(), [](qint64 pid) { return processState(pid).running; });
    };
    if (!spinUntil([&] { return !anyRunning(); }, 3s))
        for (qint64 pid : services)
            if (processState(pid).running) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

QString PlasmaSession::packageFolder() {
    // VANTREL_BUILD_DIR is a compile-time string literal joined to the path; the package folder is
    // named after kAppletId.
    return QStringLiteral(VANTREL_BUILD_DIR "/desktop/plasma/plasma5/") + kAppletId;
}

QString PlasmaSession::runtimeFolder() const { return QString::fromStdString(session.runtime().path()) + "/vantrel"; }

QProcessEnvironment PlasmaSession::desktopEnvironment() const {
    QProcessEnvironment environment = session.environment();
    environment.insert("XDG_CURRENT_DESKTOP", "KDE");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("LIBGL_ALWAYS_SOFTWARE", "1");
    // Puts the strip program's folder ahead of the inherited PATH, so a lookup by name finds this
    // build first.
    environment.insert("PATH", QFileInfo(stripProgram_).absolutePath() + ":" + environment.value("PATH"));
    return environment;
}

void PlasmaSession::installApplet() const {
    ASSERT_TRUE(QFileInfo::exists(packageFolder() + "/metadata.json"))
        << "the applet package was not laid out at " << packageFolder().toStdString();
    QProcess tool;
    tool.setProcessEnvironment(desktopEnvironment());
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start("kpackagetool5", {"-t", "Plasma/Applet", "-i", packageFolder()});
    // Output is merged so a failure message shows both channels; the tool gets up to 30 s.
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAll().toStdString();
}

void PlasmaSession::startDesktopWatcher() {
    // kded5 only loads modules on request, so it is started here and the watcher module is loaded
    // below.
    QProcess& kded = session.start("kded5", {}, desktopEnvironment(), QProcess::MergedChannels);
    ASSERT_TRUE(spinUntil([&] { return hasOwner("org.kde.kded5"); }, 25s))
        << "kded5 did not come up: " << kded.readAll().toStdString();
    const QDBusMessage reply =
        call("org.kde.kded5", "/kded", "org.kde.kded5", "loadModule", {QStringLiteral("statusnotifierwatcher")}, 25000);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    ASSERT_TRUE(spinUntil([&] { return hasOwner(kWatcher); }, 10s)) << "no StatusNotifierWatcher on the bus";
}

}  // namespace vantrel::test
