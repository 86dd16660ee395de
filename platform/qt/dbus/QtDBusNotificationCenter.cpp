/*
 * Carries distributed notifications as session-bus signals. Posting hands the payload to
 * DBusValueCodec::sendNotification, and every matching signal from any sender is decoded and
 * passed to deliver. connectToSessionBus is the checked way to build a centre: it returns null
 * when there is no bus or the subscription fails. The subscription result kept in subscribed_
 * decides whether the destructor disconnects.
 */
#include "platform/qt/dbus/QtDBusNotificationCenter.h"

#include <fmt/format.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <string>

#include "foundation/KVXLog.h"
#include "platform/qt/dbus/DBusValueCodec.h"

namespace vantrel {

std::shared_ptr<QtDBusNotificationCenter> QtDBusNotificationCenter::connectToSessionBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        KVXLog::write("Vantrel: no session bus; messages between the programs are off.\n");
        return nullptr;
    }
    auto center = std::make_shared<QtDBusNotificationCenter>(bus);
    // The constructor cannot report failure, so the factory checks the subscription itself before
    // handing the centre out.
    if (!center->isSubscribed()) {
        KVXLog::write(
            "QtDBusNotificationCenter: cannot subscribe to notifications on the session bus; messages "
            "between the programs are off.\n");
        return nullptr;
    }
    return center;
}

QtDBusNotificationCenter::QtDBusNotificationCenter(const QDBusConnection& connection) : connection_(connection) {
    // No signature in the subscription: malformed signals must reach the
    // decoder, which drops them with a log line.
    subscribed_ = connection_.connect(QString(), QLatin1String(kObjectPath), QLatin1String(kInterface),
                                      QLatin1String(kMember), this, SLOT(handleSignal(QDBusMessage)));
}

QtDBusNotificationCenter::~QtDBusNotificationCenter() {
    // Only a subscription that was actually made is undone, and only while the application
    // instance still exists.
    if (subscribed_ && QCoreApplication::instance())
        connection_.disconnect(QString(), QLatin1String(kObjectPath), QLatin1String(kInterface), QLatin1String(kMember),
                               this, SLOT(handleSignal(QDBusMessage)));
}

bool QtDBusNotificationCenter::postNotification(std::string_view name, const KVXDictionary& userInfo) {
    std::string reason;
    if (DBusValueCodec::sendNotification(connection_, kObjectPath, kInterface, kMember, name, userInfo, reason))
        return true;
    // The first argument is the same for every post failure, while the second carries the name and
    // the reason.
    KVXLog::writeLimited("QtDBusNotificationCenter: cannot post notification",
                         fmt::format("QtDBusNotificationCenter: cannot post notification '{}': {}.\n",
                                     KVXLog::excerpt(name), KVXLog::excerpt(reason)));
    return false;
}

void QtDBusNotificationCenter::handleSignal(const QDBusMessage& message) {
    std::string reason;
    // The default limits apply, the same ones the encoder uses when posting.
    auto notification = DBusValueCodec::decodeNotification(message, reason);
    if (!notification) {
        // Any program on the bus can send such signals, as many as it likes.
        KVXLog::writeLimited("QtDBusNotificationCenter: dropping undecodable notification",
                             fmt::format("QtDBusNotificationCenter: dropping undecodable notification from {}: {}.\n",
                                         KVXLog::excerpt(message.service().toStdString()), KVXLog::excerpt(reason)));
        return;
    }
    // Observers are reached from this slot, which runs on Qt's event loop.
    deliver(notification->name, notification->userInfo);
}

}  // namespace vantrel
