#pragma once

// A notification server of the test's own: owns org.freedesktop.Notifications
// on a session-bus connection and a thread of its own while it lives (as a
// real server runs in another process, Notify stays a blocking call for its
// callers), and records every Notify and CloseNotification call.

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <mutex>
#include <vector>

namespace vantrel::test {

class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString applicationName;
        uint replacesId = 0;
        QString summary;
        QString body;
        QStringList actions;
        // The identifier the server answered.
        uint id = 0;
    };

    std::vector<Call> calls();
    std::vector<uint> closed();

public slots:
    // A replacement keeps the identifier of the notification it replaces;
    // any other call gets 40 + the number of calls so far.
    uint Notify(const QString& applicationName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
    void CloseNotification(uint id);

private:
    std::mutex mutex_;
    std::vector<Call> calls_;
    std::vector<uint> closed_;
};

class NotificationServerOnTheBus {
public:
    NotificationServerOnTheBus();
    ~NotificationServerOnTheBus();
    NotificationServerOnTheBus(const NotificationServerOnTheBus&) = delete;
    NotificationServerOnTheBus& operator=(const NotificationServerOnTheBus&) = delete;

    std::vector<FakeNotificationServer::Call> calls() { return server_->calls(); }
    std::vector<uint> closed() { return server_->closed(); }

    // Emits one of the server's signals (ActionInvoked, NotificationClosed).
    void emitSignal(const char* member, const QList<QVariant>& arguments) {
        sendSignal(connection_, member, arguments);
    }
    // The same signal from any connection (an impostor's, say).
    static void sendSignal(const QDBusConnection& connection, const char* member, const QList<QVariant>& arguments);

    bool registered = false;

private:
    QDBusConnection connection_;
    QThread thread_;
    FakeNotificationServer* server_;
};

}  // namespace vantrel::test
