// How long the event loop stalls while an update check runs: a local server
// sends a 100 KiB feed in 512-byte pieces over about two seconds, while a
// 1 ms timer records the longest gap between its ticks. The budget is 20 ms;
// a download that blocked the loop would show the whole transfer time.
//
//   UpdateCheckStallBench [rounds]

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/KVXBundle.h"
#include "foundation/KVXPropertyList.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXSoftwareUpdateManager.h"
#include "platform/qt/services/QtHTTPClient.h"
#include "platform/qt/services/QtRunLoop.h"

using namespace vantrel;

namespace {

// 512 bytes every 10 ms sends about 100 KiB in roughly 200 pieces, about two seconds in all.
constexpr int kPieceBytes = 512;
constexpr int kPieceIntervalMs = 10;

// A feed announcing version 3.0, padded with release notes so that the XML comes to about 100 KiB.
std::string feed() {
    KVXDictionary info{
        {"KVXBuildNumber", "812"},
        {"KVXMinimumOSVersion", "1000"},
        {"KVXProductCode", 42},
        {"KVXProductName", "Vantrel"},
        {"KVXProductURLs", KVXDictionary{{"en", "https://www.veltrax.demo/en/vantrel.html"}}},
        {"KVXReleaseDate", KVXDate{817776000.0}},
        {"KVXVersionNumber", "3.0"},
        // Release notes the check ignores, to make up the size.
        {"KVXReleaseNotes", std::string(100 * 1024 - 900, 'n')},
    };
    return *KVXPropertyList::toXML(KVXValue(info));
}

// Answers every connection with the feed, a piece every interval.
class TricklingServer : public QObject {
public:
    // Listens on localhost on a port the system chooses, and port() reports it.
    explicit TricklingServer(std::string body) : body_(std::move(body)) {
        server_.listen(QHostAddress::LocalHost);
        // One signal can stand for several connections, so all pending ones are drained.
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) serve(socket);
        });
    }
    quint16 port() const { return server_.serverPort(); }

private:
    void serve(QTcpSocket* socket) {
        // The timer below is a child of the socket, so deleting the socket on disconnect also
        // deletes the timer.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // The request is read and discarded, so every request gets the same reply.
            socket->readAll();
            // Content-Length gives the full body size up front, so the client receives the body
            // piece by piece until the server closes the connection.
            const std::string head =
                "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Length: " + std::to_string(body_.size()) +
                "\r\nConnection: close\r\n\r\n";
            socket->write(head.data(), static_cast<qint64>(head.size()));
            auto* timer = new QTimer(socket);
            // The counter is shared through the pointer, so each timeout continues where the one
            // before it stopped.
            auto sent = std::make_shared<std::size_t>(0);
            connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent] {
                // The last piece is shorter; it holds only what is left of the body.
                const std::size_t n = std::min<std::size_t>(kPieceBytes, body_.size() - *sent);
                socket->write(body_.data() + *sent, static_cast<qint64>(n));
                *sent += n;
                // Once the whole body is sent, the timer stops and the connection closes, which
                // leads to the socket's deletion.
                if (*sent == body_.size()) {
                    timer->stop();
                    socket->disconnectFromHost();
                }
            });
            timer->start(kPieceIntervalMs);
        });
    }

    std::string body_;
    QTcpServer server_;
};

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // A non-numeric or non-positive argument still gives one round; the default is 3.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    TricklingServer server(feed());
    QTemporaryDir dir;
    // A bundle whose Info.plist says version 2.9.3 and points the update base URL at the local
    // server, so the 3.0 feed counts as newer.
    const std::string contents = dir.path().toStdString() + "/Bench.app/Contents";
    std::filesystem::create_directories(contents);
    std::ofstream(contents + "/Info.plist") << *KVXPropertyList::toXML(
        KVXValue(KVXDictionary{{"CFBundleShortVersionString", "2.9.3"},
                               {"KVXUpdateRepositoryBaseURL", "http://127.0.0.1:" + std::to_string(server.port())}}));
    KVXServices services;
    services.mainBundle = std::make_shared<KVXBundle>(contents, std::vector<std::string>{"en"});
    services.runLoop = std::make_shared<QtRunLoop>();
    services.httpClient = std::make_shared<QtHTTPClient>();
    services.applicationIdentifier = "com.veltrax.demo.bench";
    // The services are installed before the manager is made.
    KVXServices::install(services);
    auto manager = KVXSoftwareUpdateManager::initWithProductIdentifier("Vantrel");
    // Exit code 1 means no manager could be made, as distinct from 2, a stall over budget.
    if (!manager) return 1;

    double worstMs = 0;
    for (int round = 1; round <= rounds; ++round) {
        // Each round starts a fresh clock and ticker, so gaps are never carried over between
        // rounds.
        QElapsedTimer clock;
        clock.start();
        qint64 lastTick = 0;
        qint64 longestGapNs = 0;
        QTimer ticker;
        // A precise timer keeps its 1 ms ticks; a gap grows beyond that only while the loop is
        // busy elsewhere.
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longestGapNs = std::max(longestGapNs, now - lastTick);
            lastTick = now;
        });
        bool done = false;
        ticker.start(1);
        // Taken right after the ticker starts, so the first gap is measured from the start of the
        // round.
        lastTick = clock.nsecsElapsed();
        // The completion only sets done; the loop below keeps serving events until then.
        manager->runCheck([&] { done = true; });
        while (!done) app.processEvents(QEventLoop::WaitForMoreEvents);
        // One more tick after the completion, so that the parse is measured too.
        const qint64 end = clock.nsecsElapsed();
        while (clock.nsecsElapsed() - end < 20'000'000) app.processEvents(QEventLoop::WaitForMoreEvents);
        ticker.stop();
        // Converts nanoseconds to milliseconds; for example, 3,250,000 ns prints as 3.25 ms.
        const double gapMs = static_cast<double>(longestGapNs) / 1e6;
        worstMs = std::max(worstMs, gapMs);
        // The time printed is from the start of the round to the check's completion.
        std::printf("round %d: check %s in %.0f ms, longest stall of the event loop %.2f ms\n", round,
                    manager->isRelevantUpdateAvailable() ? "found 3.0" : "FAILED", static_cast<double>(end) / 1e6,
                    gapMs);
    }
    std::printf("longest stall over %d rounds: %.2f ms (budget 20 ms)\n", rounds, worstMs);
    // Exit code 0 within the 20 ms budget, 2 beyond it.
    return worstMs <= 20.0 ? 0 : 2;
}
