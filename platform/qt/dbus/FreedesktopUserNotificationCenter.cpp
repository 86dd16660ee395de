/*
 * Shows user notifications through the desktop notification server's Notify method and turns the
 * server's ActionInvoked and NotificationClosed signals into delegate calls. Two maps hold the
 * shared state: presented_ maps the server's id to the notification as it was delivered, and
 * serverIdentifiers_ maps a notification's own identifier to the server id now showing it, so a
 * later delivery with that identifier passes the id as replaces_id. deliverNotification fills both
 * maps, while removal and the closed signal empty them. The action handler only reads presented_,
 * so signals about ids this centre never recorded change nothing.
 */
#include "platform/qt/dbus/FreedesktopUserNotificationCenter.h"

#include <fmt/format.h>

#include <algorithm>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include "foundation/KVXLog.h"

namespace vantrel {

FreedesktopUserNotificationCenter::FreedesktopUserNotificationCenter(const QDBusConnection& connection,
                                                                     QString applicationName)
    : connection_(connection), applicationName_(std::move(applicationName)) {
    // Only the server's own signals count; their arguments are checked here.
    connection_.connect(QLatin1String(kService), QLatin1String(kObjectPath), QLatin1String(kInterface),
                        QStringLiteral("ActionInvoked"), this, SLOT(handleActionInvoked(QDBusMessage)));
    connection_.connect(QLatin1String(kService), QLatin1String(kObjectPath), QLatin1String(kInterface),
                        QStringLiteral("NotificationClosed"), this, SLOT(handleNotificationClosed(QDBusMessage)));
}

FreedesktopUserNotificationCenter::~FreedesktopUserNotificationCenter() {
    // Without a QCoreApplication instance, for example when the centre outlives it, both
    // disconnect calls are skipped.
    if (!QCoreApplication::instance()) return;
    connection_.disconnect(QLatin1String(kService), QLatin1String(kObjectPath), QLatin1String(kInterface),
                           QStringLiteral("ActionInvoked"), this, SLOT(handleActionInvoked(QDBusMessage)));
    connection_.disconnect(QLatin1String(kService), QLatin1String(kObjectPath), QLatin1String(kInterface),
                           QStringLiteral("NotificationClosed"), this, SLOT(handleNotificationClosed(QDBusMessage)));
}

bool FreedesktopUserNotificationCenter::deliverNotification(const KVXUserNotification& notification) {
    KVXUserNotificationCenterDelegate* delegate = this->delegate();
    std::optional<bool> present =
        delegate ? delegate->userNotificationCenterShouldPresentNotification(*this, notification) : std::nullopt;
    // Only an explicit true presents: a missing delegate and a delegate with no answer both give
    // nullopt, which counts as false.
    if (!present.value_or(false)) return false;

    // The actions argument is a flat list of key and label pairs, and "default" has an empty
    // label; a button "Reply" plus the extra action later/Later gives default, "", action, Reply,
    // later, Later.
    QStringList actions{QLatin1String(kDefaultAction), QString()};
    if (!notification.actionButtonTitle.empty())
        actions << QLatin1String(kButtonAction) << QString::fromStdString(notification.actionButtonTitle);
    for (const KVXUserNotificationAction& action : notification.additionalActions) {
        // The two fixed actions keep their meaning.
        if (action.identifier.empty() || action.identifier == kDefaultAction || action.identifier == kButtonAction)
            continue;
        actions << QString::fromStdString(action.identifier) << QString::fromStdString(action.title);
    }
    // A replaces_id of 0 asks the server for a new notification rather than replacing one.
    std::uint32_t replaces = 0;
    // Notifications without an identifier never replace each other.
    auto earlier =
        notification.identifier.empty() ? serverIdentifiers_.end() : serverIdentifiers_.find(notification.identifier);
    if (earlier != serverIdentifiers_.end()) replaces = earlier->second;
    QString body = QString::fromStdString(notification.informativeText);
    // A subtitle "Build" with the text "done" gives the body "Build\ndone".
    if (!notification.subtitle.empty()) body = QString::fromStdString(notification.subtitle) + QLatin1Char('\n') + body;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kObjectPath),
                                                       QLatin1String(kInterface), QStringLiteral("Notify"));
    // The Notify arguments go in order: application name, replaces_id, an empty icon, summary,
    // body, actions, empty hints, and the int -1 as the expiry timeout.
    call << applicationName_ << replaces << QString() << QString::fromStdString(notification.title) << body << actions
         << QVariantMap() << -1;
    // QDBus::Block waits for the reply without processing events, for at most
    // kCallTimeoutMilliseconds.
    QDBusMessage reply = connection_.call(call, QDBus::Block, kCallTimeoutMilliseconds);
    // Anything other than a reply holding a single uint32 counts as failure, which is what lets
    // arguments().at(0) be read below.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("u")) {
        // An error reply names its error, and any other answer names its signature, for example
        // "an answer of type (s)".
        std::string why =
            reply.type() == QDBusMessage::ErrorMessage
                ? fmt::format("{}: {}", reply.errorName().toStdString(), reply.errorMessage().toStdString())
                : fmt::format("an answer of type ({})", reply.signature().toStdString());
        KVXLog::write(fmt::format("FreedesktopUserNotificationCenter: no notification server answered ({}).\n",
                                  KVXLog::excerpt(why)));
        return false;
    }
    const std::uint32_t shown = reply.arguments().at(0).toUInt();
    // When the server gave a new id instead of reusing the old one, the old entry is dropped; when
    // it reused the id, the insert below overwrites it.
    if (replaces != 0 && replaces != shown) presented_.erase(replaces);
    if (!notification.identifier.empty()) serverIdentifiers_.insert_or_assign(notification.identifier, shown);
    presented_.insert_or_assign(shown, notification);
    // The delegate may deliver further notifications from here.
    if (KVXUserNotificationCenterDelegate* d = this->delegate())
        d->userNotificationCenterDidDeliverNotification(*this, notification);
    return true;
}

// Matching is by plain equality, so an empty identifier closes every notification that was
// delivered without one.
void FreedesktopUserNotificationCenter::removeDeliveredNotificationsWithIdentifier(const std::string& identifier) {
    for (auto it = presented_.begin(); it != presented_.end();) {
        if (it->second.identifier != identifier) {
            ++it;
            continue;
        }
        QDBusMessage call =
            QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kObjectPath),
                                           QLatin1String(kInterface), QStringLiteral("CloseNotification"));
        call << it->first;
        // The answer carries nothing: the call is not waited for.
        connection_.send(call);
        // erase returns the next iterator, which keeps the loop valid while entries are removed.
        it = presented_.erase(it);
    }
    // With the mapping gone, the next delivery with this identifier is sent with replaces_id 0.
    serverIdentifiers_.erase(identifier);
}

void FreedesktopUserNotificationCenter::handleActionInvoked(const QDBusMessage& message) {
    // The (id, action key) signature check is what makes at(0) and at(1) safe to read.
    if (message.signature() != QLatin1String("us")) return;
    const QList<QVariant> arguments = message.arguments();
    // Ids this centre did not record, such as other programs' notifications, are ignored.
    auto it = presented_.find(arguments.at(0).toUInt());
    if (it == presented_.end()) return;
    const std::string action = arguments.at(1).toString().toStdString();
    KVXUserNotification notification = it->second;  // the delegate may deliver or close others
    if (action == kDefaultAction) {
        notification.activatedActionIdentifier.clear();
    } else if (action == kButtonAction && !notification.actionButtonTitle.empty()) {
        notification.activatedActionIdentifier = KVXUserNotification::kActionButtonIdentifier;
    } else {
        const auto& offered = notification.additionalActions;
        // Keys that were not offered as additional actions, and the empty key, are dropped without
        // reaching the delegate.
        if (action.empty() || std::none_of(offered.begin(), offered.end(),
                                           [&](const KVXUserNotificationAction& a) { return a.identifier == action; }))
            return;
        notification.activatedActionIdentifier = action;
    }
    if (KVXUserNotificationCenterDelegate* d = delegate())
        d->userNotificationCenterDidActivateNotification(*this, notification);
}

void FreedesktopUserNotificationCenter::handleNotificationClosed(const QDBusMessage& message) {
    // The signature is (id, close reason); the reason is not used.
    if (message.signature() != QLatin1String("uu")) return;
    const std::uint32_t closed = message.arguments().at(0).toUInt();
    if (auto it = presented_.find(closed); it != presented_.end()) {
        // The identifier mapping is erased only while it still names this server id, so it never
        // removes the mapping of another notification that is still shown.
        if (auto byName = serverIdentifiers_.find(it->second.identifier);
            byName != serverIdentifiers_.end() && byName->second == closed)
            serverIdentifiers_.erase(byName);
        presented_.erase(it);
    }
}

}  // namespace vantrel
