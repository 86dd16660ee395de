// vantrel-menu: the agent. Shows one status item per active topic in the
// desktop's panel; without a display it can write a snapshot of its status
// bar or print its report.

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "agent/KVXAgentItemKinds.h"
#include "foundation/KVXMessages.h"
#include "agent/KVXMonitorItemRegistry.h"
#include "agent/MenuAppDelegate.h"
#include "apps/ProgramServices.h"
#include "platform/linux/LinuxMountWatcher.h"
#include "foundation/KVXServices.h"
#include "platform/qt/agent/QtAgentWindows.h"
#include "platform/qt/agent/AgentHeadlessModes.h"
#include "platform/qt/statusbar/DesktopColorScheme.h"
#include "platform/qt/statusbar/OffscreenStatusBar.h"
#include "platform/qt/statusbar/PanelStatusBar.h"
#include "platform/qt/statusbar/StripColors.h"
#include "platform/qt/services/QtTerminationSignals.h"

namespace {

struct Options {
    std::optional<std::string> snapshot;
    std::optional<std::string> openTopic;
    std::optional<vantrel::AgentWindow> window;
    std::optional<std::string> menuSnapshots;
    std::optional<vantrel::StatusBarMode> statusBar;
    bool report = false;
};

void printUsage(std::FILE* out) {
    std::fputs(
        "usage: vantrel-menu [--status-bar MODE] [--snapshot FILE.png [--open TOPIC | --window WINDOW]]\n"
        "                    [--menu-snapshots PREFIX] [--report]\n"
        "  (no option)         run the agent in the desktop's panel\n"
        "  --status-bar MODE   where the strips show: auto (default: a panel host of\n"
        "                      ours, else the tray, else the strip window), applet,\n"
        "                      window, tray or offscreen\n"
        "  --snapshot FILE     write the status bar as a PNG image and exit\n"
        "  --open TOPIC        with --snapshot: also show that item's menu, open\n"
        "  --window WINDOW     with --snapshot: write the agent's window about or\n"
        "                      diagnostics instead of the status bar\n"
        "  --menu-snapshots PREFIX\n"
        "                      write PREFIX-TOPIC.png for every active item, its menu open\n"
        "  --report            print the diagnostics report and exit\n",
        out);
}

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--snapshot" || arg == "--open" || arg == "--menu-snapshots") && i + 1 < argc) {
            (arg == "--snapshot" ? options.snapshot
             : arg == "--open"   ? options.openTopic
                                 : options.menuSnapshots) = std::string(argv[++i]);
        } else if (arg == "--status-bar" && i + 1 < argc) {
            options.statusBar = vantrel::statusBarModeFromName(argv[++i]);
            if (!options.statusBar) {
                std::fprintf(stderr, "vantrel-menu: unknown status bar '%s'\n", argv[i]);
                return std::nullopt;
            }
        } else if (arg == "--window" && i + 1 < argc) {
            options.window = vantrel::agentWindowFromName(argv[++i]);
            if (!options.window) {
                std::fprintf(stderr, "vantrel-menu: unknown window '%s'\n", argv[i]);
                return std::nullopt;
            }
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
    if ((options.openTopic || options.window) && !options.snapshot) {
        std::fputs("vantrel-menu: --open and --window go with --snapshot\n", stderr);
        return std::nullopt;
    }
    if (options.openTopic && options.window) {
        std::fputs("vantrel-menu: --open and --window exclude each other\n", stderr);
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
    const bool headless = options->snapshot || options->menuSnapshots || options->report;
    // Without a display (or for a snapshot or report) Qt draws offscreen; the
    // tray items still go to the session bus.
    const bool noDisplay = std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr;
    if ((headless || noDisplay) && std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A Wayland client cannot open a menu at a point of the screen, and the
    // strips' menus open at the strip: with XWayland at hand the agent runs
    // through it (QT_QPA_PLATFORM set by the user still wins).
    if (std::getenv("WAYLAND_DISPLAY") && std::getenv("DISPLAY") && std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);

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

    // The panel bar (hosts of ours, the tray, the strip window, as the option,
    // the setting and the desktop say); for a snapshot or report the status
    // bar lives in images only.
    auto offscreen = std::make_shared<OffscreenStatusBar>();
    std::optional<StatusBarMode> mode;
    if (!headless) mode = options->statusBar ? options->statusBar : services.storedStatusBarMode();
    if (!headless && !mode) mode = StatusBarMode::Auto;
    std::shared_ptr<KVXStatusBar> statusBar = services.chooseStatusBar(offscreen, mode);
    services.install();
    // Volumes mounted and unmounted while the agent runs are announced to its
    // items for as long as the program runs.
    LinuxMountWatcher mountWatcher;
    mountWatcher.start();
    // Strips are drawn in the user's text colour, else in the desktop's panel
    // text colour (followed while the agent runs), before any item draws.
    DesktopColorScheme::applyUserSetting(*KVXServices::current().preferences, StripColors::shared());
    std::unique_ptr<DesktopColorScheme> desktopColors;
    if (!headless) {
        desktopColors = DesktopColorScheme::forSession();
        desktopColors->start();
    }

    auto registry = std::make_shared<KVXMonitorItemRegistry>();
    registerAgentMonitorItemKinds(*registry);
    MenuAppDelegate controller(statusBar, registry);
    auto windows = std::make_shared<QtAgentWindows>();
    controller.setAgentWindows(windows);
    controller.applicationDidFinishLaunching();

    if (options->report)
        scheduleAgentReport(controller);
    else if (options->snapshot && options->window)
        scheduleAgentWindowSnapshot(*windows, *options->window, *options->snapshot);
    else if (options->snapshot)
        scheduleAgentSnapshot(controller, offscreen, *options->snapshot, options->openTopic);
    else if (options->menuSnapshots)
        scheduleAgentMenuSnapshots(controller, offscreen, *options->menuSnapshots);
    const int status = app.exec();
    // The panel bar's windows must go while the application object exists:
    // the services installed for the whole process, which outlive it, let go
    // of the bar here, so it ends with the controller.
    KVXServices remaining = KVXServices::current();
    remaining.statusBar.reset();
    KVXServices::install(std::move(remaining));
    return status;
}
