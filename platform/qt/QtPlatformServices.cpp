/*
 * Assembles the Qt and Linux implementations of the program's services into one KVXServices,
 * installs it, then adds the Linux instrument sources and, in GUI processes only, the Qt text
 * measurer. The bundle is read from the running executable's path. The session bus is tried only
 * when the caller asks for it. When it connects, it carries both the distributed notifications and
 * the freedesktop user notifications, and the return value reports whether that happened.
 */
#include "platform/qt/QtPlatformServices.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>

#include "foundation/KVXBundle.h"
#include "foundation/KVXServices.h"
#include "platform/linux/LinuxInstrumentSources.h"
#include "platform/linux/LinuxOSRelease.h"
#include "platform/linux/XdgPreferencesStore.h"
#include "platform/qt/FreedesktopUserNotificationCenter.h"
#include "platform/qt/KVXQtTextMeasurer.h"
#include "platform/qt/QtAlertPresenter.h"
#include "platform/qt/QtApplicationHost.h"
#include "platform/qt/QtDBusNotificationCenter.h"
#include "platform/qt/QtRunLoop.h"
#include "platform/qt/QtWorkspace.h"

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
    // With useSessionBus false, no connection is attempted and both notification services stay
    // unset.
    auto bus = useSessionBus ? QtDBusNotificationCenter::connectToSessionBus() : nullptr;
    if (bus) {
        services.distributedNotifications = bus;
        const KVXValue* name = KVXFind(services.mainBundle->infoDictionary(), "CFBundleName");
        // The notifications are named after the bundle's CFBundleName, or "Vantrel" when the key
        // is absent.
        services.userNotifications = std::make_shared<FreedesktopUserNotificationCenter>(
            QDBusConnection::sessionBus(), QString::fromStdString(name ? name->stringValue() : "Vantrel"));
    }
    KVXServices::install(std::move(services));
    installLinuxInstrumentSources();
    // qobject_cast yields null for a plain QCoreApplication, so a process without a GUI gets no
    // text measurer.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) KVXQtTextMeasurer::installForApplication();
    return bus != nullptr;
}

}  // namespace vantrel
