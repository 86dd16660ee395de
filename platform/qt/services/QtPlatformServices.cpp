#include "platform/qt/services/QtPlatformServices.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>

#include "foundation/KVXBundle.h"
#include "foundation/KVXServices.h"
#include "platform/linux/LinuxInstrumentSources.h"
#include "platform/linux/LinuxOSRelease.h"
#include "platform/linux/XdgPreferencesStore.h"
#include "platform/qt/dbus/FreedesktopUserNotificationCenter.h"
#include "platform/qt/drawing/QtTextMeasurer.h"
#include "platform/qt/services/QtAlertPresenter.h"
#include "platform/qt/services/QtApplicationHost.h"
#include "platform/qt/dbus/QtDBusNotificationCenter.h"
#include "platform/qt/services/QtRunLoop.h"
#include "platform/qt/services/QtWorkspace.h"

namespace vantrel {

bool QtPlatformServices::install(bool useSessionBus) {
    KVXServices services;
    services.mainBundle = KVXBundle::forExecutable(QCoreApplication::applicationFilePath().toStdString());
    services.preferences = std::make_shared<XdgPreferencesStore>();
    services.runLoop = std::make_shared<QtRunLoop>();
    services.workspace = std::make_shared<QtWorkspace>();
    services.alerts = std::make_shared<QtAlertPresenter>();
    services.application = std::make_shared<QtApplicationHost>();
    services.osRelease = std::make_shared<LinuxOSRelease>();
    auto bus = useSessionBus ? QtDBusNotificationCenter::connectToSessionBus() : nullptr;
    if (bus) {
        services.distributedNotifications = bus;
        const KVXValue* name = KVXFind(services.mainBundle->infoDictionary(), "CFBundleName");
        services.userNotifications = std::make_shared<FreedesktopUserNotificationCenter>(
            QDBusConnection::sessionBus(), QString::fromStdString(name ? name->stringValue() : "Vantrel"));
    }
    KVXServices::install(std::move(services));
    installLinuxInstrumentSources();
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) QtTextMeasurer::installForApplication();
    return bus != nullptr;
}

}  // namespace vantrel
