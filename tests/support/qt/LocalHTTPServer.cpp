/*
 * Serves HTTP requests for tests. Each server's newConnection signal leads to accept, which
 * gathers a socket's bytes until a blank line ends the request head. It then logs the head under
 * the request path and passes the socket to answer. answer looks the path up in routes_, waits out
 * the route's delay on a timer, then writes the head and body and closes. For trickling routes,
 * sendSlowly writes the body one byte per timer tick instead. All of this runs on the event loop
 * of the thread that owns the server.
 */
#include "tests/support/qt/LocalHTTPServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace vantrel::test {

namespace {
// Request heads larger than this are not HTTP clients under test.
constexpr qsizetype kMaximumHead = 16 * 1024;

const char* reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}
}  // namespace

LocalHTTPServer::LocalHTTPServer(std::map<std::string, Route> routes) : routes_(std::move(routes)) {
    for (QTcpServer* server : {&ipv4_, &ipv6_})
        connect(server, &QTcpServer::newConnection, this, [this, server] { accept(*server); });
    ipv4_.listen(QHostAddress::LocalHost);
    // Both listen calls use port 0, so the system picks a free port; if the machine has no IPv6
    // loopback, this call fails quietly and listensOnIPv6 reports false.
    ipv6_.listen(QHostAddress::LocalHostIPv6);
}

LocalHTTPServer::~LocalHTTPServer() = default;

std::string LocalHTTPServer::url(const std::string& path, bool ipv6) const {
    return ipv6 ? "http://[::1]:" + std::to_string(ipv6_.serverPort()) + path
                : "http://127.0.0.1:" + std::to_string(ipv4_.serverPort()) + path;
}

std::vector<std::string> LocalHTTPServer::requestsFor(const std::string& path) const {
    auto found = requests_.find(path);
    return found == requests_.end() ? std::vector<std::string>() : found->second;
}

void LocalHTTPServer::accept(QTcpServer& server) {
    // The loop drains all pending connections, since one newConnection signal may stand for
    // several.
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        // Making the server the parent deletes any sockets still open when the server is
        // destroyed.
        socket->setParent(this);
        // The buffer is shared by this socket's lambda, so bytes from several readyRead signals
        // accumulate until the head is complete.
        auto head = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, head] {
            // Once a request is answered, the buffer is empty and answered is set, so later data
            // is ignored: one request per connection.
            if (head->isEmpty() && socket->property("answered").toBool()) return;
            *head += socket->readAll();
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end < 0) {
                // Without a blank line after 16 KiB, the connection is aborted instead of being
                // buffered without bound.
                if (head->size() > kMaximumHead) socket->abort();
                return;
            }
            const QByteArray requestLine = head->left(head->indexOf("\r\n"));
            const QList<QByteArray> parts = requestLine.split(' ');
            // "GET /feed.plist HTTP/1.1" splits into three parts and gives "/feed.plist"; any
            // other shape is logged and answered under the empty path.
            const std::string path = parts.size() == 3 ? parts[1].toStdString() : std::string();
            requests_[path].push_back(head->left(end).toStdString());
            head->clear();
            socket->setProperty("answered", true);
            answer(socket, path);
        });
    }
}

void LocalHTTPServer::answer(QTcpSocket* socket, const std::string& path) {
    auto found = routes_.find(path);
    // Unmatched paths answer 404 with a short body; every other route field keeps its default.
    const Route route = found == routes_.end() ? Route{.status = 404, .body = "not here\n"} : found->second;
    // The QPointer turns null if the socket was deleted during the delay after a disconnect, so
    // the timer then writes nothing.
    QPointer<QTcpSocket> guarded(socket);
    QTimer::singleShot(route.delayMs, this, [this, guarded, route] {
        if (!guarded) return;
        std::string head = "HTTP/1.1 " + std::to_string(route.status) + " " + reasonPhrase(route.status) + "\r\n";
        head += "Content-Type: text/plain\r\nConnection: close\r\n";
        if (!route.location.empty()) head += "Location: " + route.location + "\r\n";
        if (route.announceLength) head += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
        head += "\r\n";
        // When trickling, the head goes out at once and the connection closes only after the last
        // body byte.
        if (route.trickleMs > 0) {
            guarded->write(head.data(), static_cast<qint64>(head.size()));
            sendSlowly(guarded, std::make_shared<std::string>(route.body), route.trickleMs);
            return;
        }
        const std::string whole = head + route.body;
        guarded->write(whole.data(), static_cast<qint64>(whole.size()));
        guarded->disconnectFromHost();  // after everything is written
    });
}

void LocalHTTPServer::sendSlowly(QTcpSocket* socket, std::shared_ptr<std::string> rest, int intervalMs) {
    QPointer<QTcpSocket> guarded(socket);
    // An empty remainder closes the connection; a trickling route with an empty body closes right
    // after its head.
    if (rest->empty()) {
        socket->disconnectFromHost();
        return;
    }
    socket->write(rest->data(), 1);
    rest->erase(0, 1);
    // The shared string keeps the remainder alive between ticks, and each tick first checks that
    // the socket still exists and is connected, so a client that hangs up ends the chain.
    QTimer::singleShot(intervalMs, this, [this, guarded, rest, intervalMs] {
        if (guarded && guarded->state() == QAbstractSocket::ConnectedState) sendSlowly(guarded, rest, intervalMs);
    });
}

}  // namespace vantrel::test
