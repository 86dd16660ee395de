// A stand-in for the desktop's tray while the agent's footprint is measured:
// owns the watcher name on the session bus, and after every NewIcon reads the
// item's properties the way a tray host does (GetAll). With --open it clicks
// the first item once, so that the item's menu stays open while measured.
//
// usage: TrayHostStandIn [--open]

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "tests/platform/qt/StatusNotifierWatcherHost.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool open = argc > 1 && std::strcmp(argv[1], "--open") == 0;
    vantrel::test::StatusNotifierWatcherHost host;
    if (!host.isServing()) {
        std::fputs("TrayHostStandIn: cannot own org.kde.StatusNotifierWatcher\n", stderr);
        return 1;
    }
    QMap<QString, int> seen;  // NewIcon signals answered per item
    bool clicked = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (const auto& registration : host.registrations()) {
            const int count = host.newIconCount(registration.sender);
            if (count != seen.value(registration.sender, -1)) {
                seen[registration.sender] = count;
                host.allItemProperties(registration.service);
            }
        }
        if (open && !clicked && !host.registrations().empty()) {
            clicked = host.activate(host.registrations().front().service, 10, 10);
        }
    });
    poll.start(50);
    return app.exec();
}
