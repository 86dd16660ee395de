// usage: StripHostStandIn
// Announces itself as the host hosts/bench.PID in $XDG_RUNTIME_DIR/vantrel
// (removed again on SIGTERM or SIGINT) and reads the strips until ended.

#include "bench/hosts/StripHostStandIn.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QImage>
#include <csignal>
#include <cstdio>

#include "platform/qt/statusbar/StripService.h"

namespace {

// The agent's bus name; the interface name and the /Strips path below complete the address of
// every call.
constexpr const char* kAgent = "com.veltrax.demo.vantrelmenu";
constexpr const char* kInterface = "com.veltrax.demo.vantrelmenu.Strips";

// Global so that the signal handler can reach the announcement file's path.
QByteArray announcement;

// Removes the announcement and exits with _Exit, skipping destructors and atexit handlers.
void leave(int) {
    ::unlink(announcement.constData());
    std::_Exit(0);
}

}  // namespace

StripHostStandIn::StripHostStandIn() {
    // The signal is connected before the first listing, so a change during that listing still
    // triggers another.
    QDBusConnection::sessionBus().connect(kAgent, "/Strips", kInterface, "StripsChanged", this, SLOT(stripsChanged()));
    stripsChanged();
}

void StripHostStandIn::stripsChanged() {
    const QDBusMessage call = QDBusMessage::createMethodCall(kAgent, "/Strips", kInterface, "GetStrips");
    // The call is asynchronous; the watcher is parented to this and deleted once it finishes.
    auto* pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        QDBusPendingReply<vantrel::StripRecordList> reply = *done;
        if (!reply.isValid()) return;
        for (const vantrel::StripRecord& strip : reply.value()) {
            // Empty paths and paths unchanged for their topic are skipped, so only new file names
            // are loaded.
            if (strip.path.isEmpty() || paths_.value(strip.topic) == strip.path) continue;
            paths_[strip.topic] = strip.path;
            // Only images that decode are counted.
            if (!QImage(strip.path).isNull()) ++loaded_;
        }
    });
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) {
        std::fputs("StripHostStandIn: XDG_RUNTIME_DIR is not set\n", stderr);
        return 1;
    }
    vantrel::registerStripRecordTypes();
    // mkpath creates any missing parents; the announcement is hosts/bench.<pid> inside the runtime
    // folder.
    QDir().mkpath(QFile::decodeName(runtime + "/vantrel/hosts"));
    announcement = runtime + "/vantrel/hosts/bench." + QByteArray::number(QCoreApplication::applicationPid());
    QFile file(QFile::decodeName(announcement));
    if (!file.open(QIODevice::WriteOnly)) {
        std::fputs("StripHostStandIn: cannot announce itself\n", stderr);
        return 1;
    }
    // The handlers are installed only after the file exists, so leave always has a file to remove.
    std::signal(SIGTERM, leave);
    std::signal(SIGINT, leave);
    StripHostStandIn host;
    return app.exec();
}
