/*
 * Runs FakeNotificationServer on its own thread and exports it as the notification service on a
 * named session-bus connection. D-Bus calls made from the test's thread are therefore answered by
 * that thread. A mutex guards the recorded lists while the test reads them. The destructor
 * releases the service and object before stopping the thread. The thread's finished signal then
 * deletes the server, and finally the named connection is dropped.
 */
#include "tests/support/qt/NotificationServerOnTheBus.h"

#include <QDBusMessage>

namespace vantrel::test {

namespace {
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// The name identifies this connection, so disconnectFromBus in the destructor closes exactly the
// connection opened here.
constexpr const char* kConnectionName = "fake notification server";
}  // namespace

std::vector<FakeNotificationServer::Call> FakeNotificationServer::calls() {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<uint> FakeNotificationServer::closed() {
    std::lock_guard lock(mutex_);
    return closed_;
}

uint FakeNotificationServer::Notify(const QString& applicationName, uint replacesId, const QString&,
                                    const QString& summary, const QString& body, const QStringList& actions,
                                    const QVariantMap&, int) {
    std::lock_guard lock(mutex_);
    // Fresh identifiers count every earlier call, replacements included: the first call answers
    // 41, and a fresh call after two earlier calls answers 43.
    const uint id = replacesId != 0 ? replacesId : static_cast<uint>(40 + calls_.size() + 1);
    calls_.push_back({applicationName, replacesId, summary, body, actions, id});
    return id;
}

void FakeNotificationServer::CloseNotification(uint id) {
    std::lock_guard lock(mutex_);
    closed_.push_back(id);
}

NotificationServerOnTheBus::NotificationServerOnTheBus()
    : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnectionName)),
      server_(new FakeNotificationServer) {
    server_->moveToThread(&thread_);
    // The server lives on the thread, so its deletion is queued there once the thread's loop has
    // finished.
    QObject::connect(&thread_, &QThread::finished, server_, &QObject::deleteLater);
    thread_.start();
    // registered is true only if both the object export and the name request succeed.
    registered = connection_.registerObject(kObjectPath, server_, QDBusConnection::ExportAllSlots) &&
                 connection_.registerService(kService);
}

NotificationServerOnTheBus::~NotificationServerOnTheBus() {
    // The service and object are withdrawn before the thread stops, so no call is dispatched to a
    // server that is about to be deleted.
    connection_.unregisterService(kService);
    connection_.unregisterObject(kObjectPath);
    thread_.quit();
    thread_.wait();
    QDBusConnection::disconnectFromBus(kConnectionName);
}

void NotificationServerOnTheBus::sendSignal(const QDBusConnection& connection, const char* member,
                                            const QList<QVariant>& arguments) {
    // The path and interface are the server's whichever connection sends, so only the sending
    // connection tells an impostor's signal apart.
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, kInterface, member);
    signal.setArguments(arguments);
    connection.send(signal);
    // A send from this thread may be passed on after a later one: a blocking
    // round trip to the bus on the same connection lets each signal leave
    // before the next, so the receiver hears them in the order sent.
    connection.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "GetId"));
}

}  // namespace vantrel::test
