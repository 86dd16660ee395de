#include "platform/qt/dbus/FreedesktopUserNotificationCenter.h"

#include <fmt/format.h>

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
    if (!present.value_or(false)) return false;

    QStringList actions{QLatin1String(kDefaultAction), QString()};
    if (!notification.actionButtonTitle.empty())
        actions << QLatin1String(kButtonAction) << QString::fromStdString(notification.actionButtonTitle);
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kObjectPath),
                                                       QLatin1String(kInterface), QStringLiteral("Notify"));
    call << applicationName_ << 0u << QString() << QString::fromStdString(notification.title)
         << QString::fromStdString(notification.informativeText) << actions << QVariantMap() << -1;
    QDBusMessage reply = connection_.call(call, QDBus::Block, kCallTimeoutMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("u")) {
        std::string why =
            reply.type() == QDBusMessage::ErrorMessage
                ? fmt::format("{}: {}", reply.errorName().toStdString(), reply.errorMessage().toStdString())
                : fmt::format("an answer of type ({})", reply.signature().toStdString());
        KVXLog::write(fmt::format("FreedesktopUserNotificationCenter: no notification server answered ({}).\n",
                                  KVXLog::excerpt(why)));
        return false;
    }
    presented_.insert_or_assign(reply.arguments().at(0).toUInt(), notification);
    // The delegate may deliver further notifications from here.
    if (KVXUserNotificationCenterDelegate* d = this->delegate())
        d->userNotificationCenterDidDeliverNotification(*this, notification);
    return true;
}

void FreedesktopUserNotificationCenter::handleActionInvoked(const QDBusMessage& message) {
    if (message.signature() != QLatin1String("us")) return;
    const QList<QVariant> arguments = message.arguments();
    const QString action = arguments.at(1).toString();
    if (action != QLatin1String(kDefaultAction) && action != QLatin1String(kButtonAction)) return;
    auto it = presented_.find(arguments.at(0).toUInt());
    if (it == presented_.end()) return;
    KVXUserNotification notification = it->second;  // the delegate may deliver or close others
    if (KVXUserNotificationCenterDelegate* d = delegate())
        d->userNotificationCenterDidActivateNotification(*this, notification);
}

void FreedesktopUserNotificationCenter::handleNotificationClosed(const QDBusMessage& message) {
    if (message.signature() != QLatin1String("uu")) return;
    presented_.erase(message.arguments().at(0).toUInt());
}

}  // namespace vantrel
