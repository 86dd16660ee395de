#pragma once

// A small HTTP/1.1 server for tests of HTTP clients: listens on 127.0.0.1
// and, where the machine has it, on ::1 (ephemeral ports), and answers every
// GET from a table of paths. Runs on the test's Qt event loop.

#include <QObject>
#include <QTcpServer>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QTcpSocket;

namespace vantrel::test {

class LocalHTTPServer : public QObject {
public:
    struct Route {
        int status = 200;
        std::string body = {};
        // Milliseconds before the answer starts.
        int delayMs = 0;
        // A Location header (for redirects); relative to the request's URL or
        // absolute.
        std::string location = {};
        // More than 0: the body is sent one byte at a time, one every this
        // many milliseconds.
        int trickleMs = 0;
        // Without a Content-Length header the body ends with the connection.
        bool announceLength = true;
    };

    // Paths not in the table answer 404.
    explicit LocalHTTPServer(std::map<std::string, Route> routes);
    ~LocalHTTPServer() override;

    bool listensOnIPv4() const { return ipv4_.isListening(); }
    bool listensOnIPv6() const { return ipv6_.isListening(); }

    // "http://127.0.0.1:PORT" + path, or "http://[::1]:PORT" + path.
    std::string url(const std::string& path, bool ipv6 = false) const;
    // The request heads received for the path so far (request line and
    // headers), in order.
    std::vector<std::string> requestsFor(const std::string& path) const;

private:
    void accept(QTcpServer& server);
    void answer(QTcpSocket* socket, const std::string& path);
    void sendSlowly(QTcpSocket* socket, std::shared_ptr<std::string> rest, int intervalMs);

    std::map<std::string, Route> routes_;
    std::map<std::string, std::vector<std::string>> requests_;
    QTcpServer ipv4_;
    QTcpServer ipv6_;
};

}  // namespace vantrel::test
