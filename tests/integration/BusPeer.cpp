// A second program on the integration tests' private session bus.
//
//   vantrel_test_bus_peer write-setting LISTENER
//       Waits until the bus name LISTENER has an owner, sends two malformed
//       notification signals, then writes "MenuBarLayoutTopic-BarGraphScaling"
//       = 150 the way the configuration application does, with the change
//       announced. Exit status 0 when all of it was sent.
//   vantrel_test_bus_peer connect
//       Exit status 0 when a notification centre could be connected to the
//       session bus, 3 when not.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QThread>
#include <QVariantMap>
#include <cstdio>
#include <cstring>

#include "foundation/KVXHostUserDefaults.h"
#include "foundation/KVXMessages.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXServices.h"
#include "platform/qt/dbus/QtDBusNotificationCenter.h"

using namespace vantrel;

namespace {

constexpr const char* kKey = "MenuBarLayoutTopic-BarGraphScaling";

bool waitForOwner(const QString& name) {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    QDeadlineTimer deadline(10000);
    while (!bus->isServiceRegistered(name).value()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(10);
    }
    return true;
}

bool sendMalformed() {
    auto signal = [] {
        return QDBusMessage::createSignal(QtDBusNotificationCenter::kObjectPath, QtDBusNotificationCenter::kInterface,
                                          QtDBusNotificationCenter::kMember);
    };
    QDBusMessage wrongArguments = signal();
    wrongArguments << QString::fromLatin1(KVXMessages::kDefaultIsChanging) << 150;
    QDBusMessage unsupportedValue = signal();
    unsupportedValue << QString::fromLatin1(KVXMessages::kDefaultIsChanging)
                     << QVariantMap{{KVXMessages::kKeyKey, QString::fromLatin1(kKey)},
                                    {KVXMessages::kValueKey, QVariant::fromValue(QDBusObjectPath("/150"))},
                                    {KVXMessages::kDomainKey, QString::fromLatin1(KVXMessages::kSettingsDomain)}};
    return QDBusConnection::sessionBus().send(wrongArguments) && QDBusConnection::sessionBus().send(unsupportedValue);
}

int writeSetting(const QString& listener) {
    auto center = QtDBusNotificationCenter::connectToSessionBus();
    if (!center) return 2;
    KVXServices services;
    services.distributedNotifications = center;
    services.applicationIdentifier = KVXMessages::kSettingsDomain;
    KVXServices::install(services);
    if (!waitForOwner(listener)) {
        std::fputs("bus peer: the listener never appeared on the bus\n", stderr);
        return 4;
    }
    if (!sendMalformed()) return 5;
    KVXHostUserDefaults::setIsSendingDistributedChangeNotifications(true);
    KVXHostUserDefaults::setIntegerForKey(150, kKey);
    KVXDictionary stored =
        KVXServices::current().preferences->copyDomain(KVXMessages::kSettingsDomain, KVXPreferencesScope::CurrentHost);
    int status = stored[kKey] == KVXValue(150) ? 0 : 6;
    // A round trip to the bus: everything sent before has reached it.
    QDBusConnection::sessionBus().interface()->isServiceRegistered(listener);
    KVXServices::install({});
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "write-setting") == 0) return writeSetting(QString::fromLocal8Bit(argv[2]));
    if (argc == 2 && std::strcmp(argv[1], "connect") == 0)
        return QtDBusNotificationCenter::connectToSessionBus() ? 0 : 3;
    std::fputs("usage: vantrel_test_bus_peer write-setting LISTENER | connect\n", stderr);
    return 64;
}
