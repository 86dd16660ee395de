#pragma once

// System-wide notifications over the session bus: each notification is the
// signal com.veltrax.demo.vantrel.DistributedNotifications.Notification
// (s name, a{sv} userInfo) on the object path
// /com/veltrax/demo/vantrel/DistributedNotifications. Every such signal on the
// bus, from any program and from this one, reaches the observers on Qt's event
// loop. A signal that cannot be decoded is dropped with one log line.

#include <QDBusConnection>
#include <QObject>
#include <memory>

#include "foundation/KVXDistributedNotificationCenter.h"

class QDBusMessage;

namespace vantrel {

class QtDBusNotificationCenter : public QObject, public KVXDistributedNotificationCenter {
    Q_OBJECT

public:
    static constexpr const char* kObjectPath = "/com/veltrax/demo/vantrel/DistributedNotifications";
    static constexpr const char* kInterface = "com.veltrax.demo.vantrel.DistributedNotifications";
    static constexpr const char* kMember = "Notification";

    // A centre on the session bus; null (with a log line) when there is none.
    static std::shared_ptr<QtDBusNotificationCenter> connectToSessionBus();

    // Subscribes to the notification signal on the connection.
    explicit QtDBusNotificationCenter(const QDBusConnection& connection);
    ~QtDBusNotificationCenter() override;

    // Sends the signal. False (with a log line) when the payload cannot be
    // encoded or the message could not be sent.
    bool postNotification(std::string_view name, const KVXDictionary& userInfo = {}) override;

    const QDBusConnection& connection() const { return connection_; }
    // Whether the signal subscription is in place.
    bool isSubscribed() const { return subscribed_; }

private slots:
    void handleSignal(const QDBusMessage& message);

private:
    QDBusConnection connection_;
    bool subscribed_ = false;
};

}  // namespace vantrel
