#include "platform/qt/services/QtWorkspace.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDesktopServices>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include "foundation/KVXBundle.h"

namespace vantrel {

bool QtWorkspace::openURL(const std::string& url) {
    if (url.empty()) return false;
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
    if (!executable || executable->stringValue().empty() || executable->stringValue().find('/') != std::string::npos)
        return "the application '" + bundlePath + "' has no executable";
    const QString program = QString::fromStdString(bundle.contentsPath() + "/MacOS/" + executable->stringValue());

    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusServiceWatcher* watcher = nullptr;
    if (bus.isConnected() && didLaunch) {
        watcher =
            new QDBusServiceWatcher(QString::fromStdString(identifier), bus, QDBusServiceWatcher::WatchForRegistration);
        QObject::connect(watcher, &QDBusServiceWatcher::serviceRegistered, watcher,
                         [watcher, didLaunch = std::move(didLaunch)](const QString&) {
                             watcher->disconnect();
                             watcher->deleteLater();
                             didLaunch();
                         });
        QTimer::singleShot(kLaunchWatchMilliseconds, watcher, [watcher] { watcher->deleteLater(); });
    }
    if (!QProcess::startDetached(program, {})) {
        delete watcher;
        return "cannot start '" + program.toStdString() + "'";
    }
    return {};
}

void QtWorkspace::beep() { QApplication::beep(); }

}  // namespace vantrel
