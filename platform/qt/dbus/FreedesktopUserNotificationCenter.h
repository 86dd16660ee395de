#pragma once

// User notifications through the desktop's notification server
// (org.freedesktop.Notifications on the session bus). A notification offers
// the "default" action (clicking it), when it has an action button title the
// action "action" with that title, and then its additional actions. The
// subtitle, when there is one, is the body's first line. A notification
// replaces the shown one with the same identifier (replaces_id).
// Activations of notifications this centre sent reach the delegate on Qt's
// event loop, with the action chosen.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <cstdint>
#include <map>
#include <string>

#include "foundation/KVXUserNotificationCenter.h"

class QDBusMessage;

namespace vantrel {

class FreedesktopUserNotificationCenter : public QObject, public KVXUserNotificationCenter {
    Q_OBJECT

public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";
    static constexpr const char* kDefaultAction = "default";
    static constexpr const char* kButtonAction = "action";
    // How long a Notify call may take before the server counts as silent.
    static constexpr int kCallTimeoutMilliseconds = 5000;

    // `applicationName` is shown by the server as the sender.
    FreedesktopUserNotificationCenter(const QDBusConnection& connection, QString applicationName);
    ~FreedesktopUserNotificationCenter() override;

    // Asks the delegate whether to present (no delegate, no answer or false:
    // nothing is shown and the answer is false), then calls Notify. When the
    // server answers, the delegate hears of the delivery and the answer is
    // true; when no server answers, one log line and false.
    bool deliverNotification(const KVXUserNotification& notification) override;
    // Closes (CloseNotification) every shown notification with the identifier.
    void removeDeliveredNotificationsWithIdentifier(const std::string& identifier) override;

    // Notifications shown and not yet closed, by the server's identifier.
    const std::map<std::uint32_t, KVXUserNotification>& presentedNotifications() const { return presented_; }

private slots:
    void handleActionInvoked(const QDBusMessage& message);
    void handleNotificationClosed(const QDBusMessage& message);

private:
    QDBusConnection connection_;
    QString applicationName_;
    std::map<std::uint32_t, KVXUserNotification> presented_;
    // The server's identifier of the shown notification for each identifier.
    std::map<std::string, std::uint32_t> serverIdentifiers_;
};

}  // namespace vantrel
