// vantrel-menu: the agent. Shows one status item per active topic in the
// desktop's panel; without a display it can write a snapshot of its status
// bar or print its report.

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "agent/KVXAgentItemKinds.h"
#include "agent/KVXAgentReport.h"
#include "agent/KVXMessages.h"
#include "agent/KVXMonitorItemRegistry.h"
#include "agent/MenuAppDelegate.h"
#include "apps/ProgramServices.h"
#include "agent/KVXMonitorItem.h"
#include "platform/qt/menus/OffscreenMenuRenderer.h"
#include "platform/qt/statusbar/OffscreenStatusBar.h"
#include "platform/qt/services/QtTerminationSignals.h"

namespace {

struct Options {
    std::optional<std::string> snapshot;
    std::optional<std::string> openTopic;
    bool report = false;
};

void printUsage(std::FILE* out) {
    std::fputs(
        "usage: vantrel-menu [--snapshot FILE.png [--open TOPIC]] [--report]\n"
        "  (no option)         run the agent in the desktop's panel\n"
        "  --snapshot FILE     write the status bar as a PNG image and exit\n"
        "  --open TOPIC        with --snapshot: also show that item's menu, open\n"
        "  --report            print the diagnostics report and exit\n",
        out);
}

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--snapshot" || arg == "--open") && i + 1 < argc) {
            (arg == "--snapshot" ? options.snapshot : options.openTopic) = std::string(argv[++i]);
        } else if (arg == "--report") {
            options.report = true;
        } else if (arg == "--help" || arg == "-h") {
            printUsage(stdout);
            std::exit(0);
        } else {
            std::fprintf(stderr, "vantrel-menu: unknown option '%s'\n", argv[i]);
            return std::nullopt;
        }
    }
    if (options.openTopic && !options.snapshot) {
        std::fputs("vantrel-menu: --open goes with --snapshot\n", stderr);
        return std::nullopt;
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vantrel;
    auto options = parse(argc, argv);
    if (!options) {
        printUsage(stderr);
        return 2;
    }
    const bool headless = options->snapshot || options->report;
    // Without a display (or for a snapshot or report) Qt draws offscreen; the
    // tray items still go to the session bus.
    const bool noDisplay = std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr;
    if ((headless || noDisplay) && std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    quitEventLoopOnTerminationSignals();
    // A snapshot or report is a look at this machine: it neither announces
    // itself on the session bus nor asks the configuration application anything.
    ProgramServices services(!headless);
    const bool bus = services.hasSessionBus();

    if (!headless && bus) {
        auto reply = QDBusConnection::sessionBus().interface()->registerService(
            KVXMessages::kAgentIdentifier, QDBusConnectionInterface::DontQueueService,
            QDBusConnectionInterface::DontAllowReplacement);
        if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
            std::fputs("vantrel-menu: another agent is already running; this one exits.\n", stderr);
            return 1;
        }
    }

    // The panel's tray when the session bus is there; otherwise (and for a
    // snapshot or report) the status bar lives in images only.
    auto offscreen = std::make_shared<OffscreenStatusBar>();
    std::shared_ptr<KVXStatusBar> statusBar = services.chooseStatusBar(offscreen);
    services.install();

    auto registry = std::make_shared<KVXMonitorItemRegistry>();
    registerAgentMonitorItemKinds(*registry);
    MenuAppDelegate controller(statusBar, registry);
    controller.applicationDidFinishLaunching();

    if (options->report) {
        // One interval, so that every figure is a difference of two readings.
        QTimer::singleShot(1100, &app, [&controller] {
            std::fputs(agentReport(controller).c_str(), stdout);
            QCoreApplication::exit(0);
        });
        return app.exec();
    }
    if (options->snapshot) {
        // One tick, so that the strips show differences of two readings; with
        // --open the menu opens then and is drawn after the second tick.
        KVXMonitorItem* opened = nullptr;
        if (options->openTopic) {
            QTimer::singleShot(1100, &app, [&] {
                auto className = MenuAppDelegate::monitorItemClassNameForTopicName(*options->openTopic);
                opened = className ? controller.activeMonitorItemWithClassName(*className) : nullptr;
                if (!opened) {
                    std::fprintf(stderr, "vantrel-menu: the topic '%s' has no active item to open\n",
                                 options->openTopic->c_str());
                    QCoreApplication::exit(1);
                    return;
                }
                opened->openAttachedMenu();
            });
        }
        QTimer::singleShot(options->openTopic ? 2200 : 1100, &app, [&] {
            const double ratio = 1.0;
            QImage image = offscreen->snapshot(ratio);
            if (opened && opened->menu() && opened->statusItemScreenFrame()) {
                QImage menu = OffscreenMenuRenderer::render(*opened->menu(), ratio);
                image = OffscreenMenuRenderer::composeStatusBarWithMenu(image, *opened->statusItemScreenFrame(), menu);
            }
            if (image.isNull() || !image.save(QString::fromStdString(*options->snapshot), "PNG")) {
                std::fprintf(stderr, "vantrel-menu: cannot write '%s'\n", options->snapshot->c_str());
                QCoreApplication::exit(1);
                return;
            }
            QCoreApplication::exit(0);
        });
        return app.exec();
    }
    return app.exec();
}
