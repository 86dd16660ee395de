/*
 * Implements the workspace operations with Qt and the session bus: opening URLs, starting detached
 * programs, and tracking programs through their bus names. Waiting for a launch or a quit is
 * asynchronous. Each wait creates objects that delete themselves after the first result or the
 * timeout. QuitWatch makes sure that whichever comes first, the bus signal or the timer, calls the
 * completion exactly once.
 */
#include "platform/qt/services/QtWorkspace.h"

#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDesktopServices>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>

#include "foundation/KVXBundle.h"

namespace vantrel {

namespace {
// One wait for a program to quit. Whatever comes first finishes it; the
// completion runs once, then the watch (with its bus watcher and timer)
// goes away.
class QuitWatch : public QObject {
public:
    explicit QuitWatch(std::function<void(bool)> completion) : completion_(std::move(completion)) {}

    // finished_ turns every later call into a no-op, so the signal and the timer both arriving
    // still give one completion. deleteLater only deletes once control is back in the event loop,
    // so the completion can run after it here.
    void finish(bool quit) {
        if (finished_) return;
        finished_ = true;
        deleteLater();
        completion_(quit);
    }
    // Finishes from the event loop, after the current call returned.
    void finishSoon(bool quit) {
        QTimer::singleShot(0, this, [this, quit] { finish(quit); });
    }

private:
    std::function<void(bool)> completion_;
    bool finished_ = false;
};
}  // namespace

bool QtWorkspace::openURL(const std::string& url) {
    if (url.empty()) return false;
    // Strict mode rejects invalid text instead of correcting it, and a relative URL is refused
    // because nothing exists to resolve it against.
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.isRelative()) return false;
    return QDesktopServices::openUrl(parsed);
}

bool QtWorkspace::launchProgram(const std::string& path, const std::vector<std::string>& arguments) {
    if (path.empty()) return false;
    QStringList list;
    list.reserve(static_cast<qsizetype>(arguments.size()));
    for (const std::string& argument : arguments) list.append(QString::fromStdString(argument));
    return QProcess::startDetached(QString::fromStdString(path), list);
}

bool QtWorkspace::isApplicationRunning(const std::string& identifier) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    return bus.interface()->isServiceRegistered(QString::fromStdString(identifier)).value();
}

std::string QtWorkspace::launchApplication(const std::string& bundlePath, const std::string& identifier,
                                           std::function<void()> didLaunch) {
    KVXBundle bundle(bundlePath + "/Contents", {"en"});
    const KVXValue* executable = KVXFind(bundle.infoDictionary(), "CFBundleExecutable");
    // The executable name must be one path component: an empty name or one containing '/' is
    // rejected, so the program path cannot leave Contents/MacOS.
    if (!executable || executable->stringValue().empty() || executable->stringValue().find('/') != std::string::npos)
        return "the application '" + bundlePath + "' has no executable";
    const QString program = QString::fromStdString(bundle.contentsPath() + "/MacOS/" + executable->stringValue());

    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusServiceWatcher* watcher = nullptr;
    // A watcher is made only when there is a bus and a didLaunch to call; otherwise the program is
    // just started.
    if (bus.isConnected() && didLaunch) {
        watcher =
            new QDBusServiceWatcher(QString::fromStdString(identifier), bus, QDBusServiceWatcher::WatchForRegistration);
        QObject::connect(watcher, &QDBusServiceWatcher::serviceRegistered, watcher,
                         [watcher, didLaunch = std::move(didLaunch)](const QString&) {
                             // Disconnecting first stops a second registration signal, arriving
                             // before the deferred delete, from calling didLaunch again.
                             watcher->disconnect();
                             watcher->deleteLater();
                             didLaunch();
                         });
        // If the name never appears, the watcher and the didLaunch it holds are deleted after the
        // watch period, and didLaunch is never called.
        QTimer::singleShot(kLaunchWatchMilliseconds, watcher, [watcher] { watcher->deleteLater(); });
    }
    if (!QProcess::startDetached(program, {})) {
        // Deleting the watcher at once also cancels the single-shot timer that uses it as context.
        delete watcher;
        return "cannot start '" + program.toStdString() + "'";
    }
    return {};
}

std::string QtWorkspace::bundlePathForExecutableLink(std::string_view target) {
    // The kernel marks the link of an executable that was removed (or
    // replaced, as an update does) after the program started.
    if (target.empty() || target.front() != '/' || target.ends_with(" (deleted)")) return {};
    // Three steps up: /opt/X.app/Contents/MacOS/prog goes to MacOS, then to Contents, then to
    // /opt/X.app.
    const std::filesystem::path bundle = std::filesystem::path(target).parent_path().parent_path().parent_path();
    // For example, /a/b/prog walks up to "/", which equals its own root path, so the result is
    // empty.
    if (bundle == bundle.root_path()) return {};
    return bundle.string();
}

std::string QtWorkspace::runningApplicationBundlePath(const std::string& identifier) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (identifier.empty() || !bus.isConnected() || !bus.interface()) return {};
    const QDBusReply<uint> pid = bus.interface()->servicePid(QString::fromStdString(identifier));
    if (!pid.isValid() || pid.value() == 0) return {};
    const std::string link = "/proc/" + std::to_string(pid.value()) + "/exe";
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    // readlink does not add a terminating null. A result that fills the whole buffer may be cut
    // short, so it is rejected rather than used.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return {};
    return bundlePathForExecutableLink(std::string_view(target, static_cast<std::size_t>(length)));
}

void QtWorkspace::waitForApplicationToQuit(const std::string& identifier, double timeout,
                                           std::function<void(bool quit)> completion) {
    if (!completion) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString name = QString::fromStdString(identifier);
    auto* watch = new QuitWatch(std::move(completion));
    // With no bus or no name there is nothing to watch, so the program counts as already quit.
    if (!bus.isConnected() || !bus.interface() || name.isEmpty()) {
        watch->finishSoon(true);
        return;
    }
    // The watcher is a child of the watch, so it is destroyed together with the watch once
    // finish() deletes it.
    auto* watcher = new QDBusServiceWatcher(name, bus, QDBusServiceWatcher::WatchForUnregistration, watch);
    QObject::connect(watcher, &QDBusServiceWatcher::serviceUnregistered, watch,
                     [watch](const QString&) { watch->finish(true); });
    // The watch is in place before the question, so an owner leaving between
    // the two is seen either way.
    if (!bus.interface()->isServiceRegistered(name).value()) {
        watch->finishSoon(true);
        return;
    }
    // Seconds become milliseconds clamped to the int range: 2.5 s gives 2500, while -1, NaN and
    // infinity give 0, so the last look runs on the next turn of the loop.
    const double milliseconds = std::isfinite(timeout) ? std::clamp(timeout * 1000.0, 0.0, double(INT_MAX)) : 0.0;
    QTimer::singleShot(static_cast<int>(milliseconds), watch, [watch, name, bus] {
        // A last look: the owner may have left with its signal still queued.
        watch->finish(!bus.interface()->isServiceRegistered(name).value());
    });
}

void QtWorkspace::beep() { QApplication::beep(); }

}  // namespace vantrel
