/*
 * Builds the Qt-backed service objects and stores them in the shared KVXServices record. The
 * bus-backed pair is added only when a session-bus connection succeeds. The text measurer is
 * installed by a separate call because it needs a graphical application.
 */
#include "platform/qt/services/QtPlatformServices.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>

#include "foundation/KVXBundle.h"
#include "foundation/KVXServices.h"
#include "platform/qt/dbus/FreedesktopUserNotificationCenter.h"
#include "platform/qt/dbus/QtDBusNotificationCenter.h"
#include "platform/qt/drawing/QtTextMeasurer.h"
#include "platform/qt/services/QtAlertPresenter.h"
#include "platform/qt/services/QtApplicationHost.h"
#include "platform/qt/services/QtHTTPClient.h"
#include "platform/qt/services/QtRunLoop.h"
#include "platform/qt/services/QtWorkspace.h"

namespace vantrel {

bool QtPlatformServices::fill(KVXServices& services, bool useSessionBus) {
    services.mainBundle = KVXBundle::forExecutable(QCoreApplication::applicationFilePath().toStdString());
    services.runLoop = std::make_shared<QtRunLoop>();
    services.workspace = std::make_shared<QtWorkspace>();
    services.alerts = std::make_shared<QtAlertPresenter>();
    services.application = std::make_shared<QtApplicationHost>();
    services.httpClient = std::make_shared<QtHTTPClient>();
    // With useSessionBus false the connect call is skipped, so bus stays null, both bus-backed
    // members stay untouched and the function returns false.
    auto bus = useSessionBus ? QtDBusNotificationCenter::connectToSessionBus() : nullptr;
    if (bus) {
        services.distributedNotifications = bus;
        // The name shown with user notifications comes from the main bundle's Info dictionary,
        // with a fixed fallback when the key is absent.
        const KVXValue* name = KVXFind(services.mainBundle->infoDictionary(), "CFBundleName");
        services.userNotifications = std::make_shared<FreedesktopUserNotificationCenter>(
            QDBusConnection::sessionBus(), QString::fromStdString(name ? name->stringValue() : "Vantrel"));
    }
    return bus != nullptr;
}

void QtPlatformServices::installTextMeasurer() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) QtTextMeasurer::installForApplication();
}

}  // namespace vantrel
