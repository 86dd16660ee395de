#include "apps/ProgramServices.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QStatusBar>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "agent/KVXAgentItemKinds.h"
#include "agent/KVXMonitorItemRegistry.h"
#include "agent/MenuAppDelegate.h"
#include "configuration/ApplicationDelegate.h"
#include "configuration/KVXLoginItem.h"
#include "configuration/KVXStripOnlyPageLoader.h"
#include "configuration/KVXTopicClassRegistry.h"
#include "foundation/KVXTopicCatalogue.h"
#include "foundation/KVXApplicationDelegate.h"
#include "foundation/KVXBundle.h"
#include "foundation/KVXHostUserDefaults.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXMessages.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXWindowRestoration.h"
#include "menubar/KVXMenuBarCell.h"
#include "platform/linux/LinuxInstrumentSources.h"
#include "platform/linux/LinuxMachineDescription.h"
#include "instruments/KVXEquipmentMonitor.h"
#include "platform/linux/LinuxMountWatcher.h"
#include "platform/linux/LinuxOSRelease.h"
#include "platform/linux/XdgAgentLoginService.h"
#include "platform/linux/XdgAutostartSource.h"
#include "platform/linux/XdgPreferencesStore.h"
#include "platform/qt/about/KVXAboutPanel.h"
#include "platform/qt/agent/AgentHeadlessModes.h"
#include "platform/qt/agent/QtAgentWindows.h"
#include "platform/qt/configuration/ConfigurationWindowController.h"
#include "platform/qt/configuration/QtTopicPageLoader.h"
#include "platform/qt/services/QtPlatformServices.h"
#include "platform/qt/services/QtSingleInstance.h"
#include "platform/qt/services/QtTerminationSignals.h"
#include "platform/qt/statusbar/ApplicationPalette.h"
#include "platform/qt/statusbar/DesktopColorScheme.h"
#include "platform/qt/statusbar/OffscreenStatusBar.h"
#include "platform/qt/statusbar/PanelStatusBar.h"
#include "platform/qt/statusbar/StripColors.h"
#include "platform/qt/statusbar/StripWindowStatusBar.h"
#include "platform/qt/statusbar/TrayIconFolder.h"
#include "platform/qt/statusbar/TrayStatusBar.h"

namespace vantrel {

namespace {

// Closing the configuration window ends the program, even while the privacy
// window is open.
class QuitWhenClosed : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && event->isAccepted())
            QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        return QObject::eventFilter(watched, event);
    }
};

// With a Wayland display alone (no DISPLAY) Qt would try its Wayland plugin,
// then X, and abort when neither works: Qt's Wayland plugin is tried, then
// offscreen, so that the program still runs. True when that choice was made
// (QT_QPA_PLATFORM set by the user wins).
bool chooseWaylandElseOffscreen() {
    if (std::getenv("QT_QPA_PLATFORM") || !std::getenv("WAYLAND_DISPLAY") || std::getenv("DISPLAY")) return false;
    ::setenv("QT_QPA_PLATFORM", "wayland;offscreen", 1);
    return true;
}

bool waylandPluginInstalled() {
    for (const QString& folder : QCoreApplication::libraryPaths())
        if (!QDir(folder + QStringLiteral("/platforms")).entryList({QStringLiteral("libqwayland*.so")}).isEmpty())
            return true;
    return false;
}

// Why no window or menu can open after the Wayland plugin gave way to
// offscreen, and what to install: one line.
std::string noWindowsReason() {
    const std::string display = KVXLog::excerpt(std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "");
    const std::string why = waylandPluginInstalled()
                                ? "the Wayland display \"" + display + "\" does not answer and there is no X display"
                                : "there is no X display and Qt's Wayland platform plugin is not installed";
    return why + "; install Xwayland (package xwayland) or Qt's Wayland plugin (package qt6-wayland)";
}

}  // namespace

int ProgramServices::runAgent(int& argc, char** argv, const AgentOptions& options) {
    const bool headless = options.snapshot || options.menuSnapshots || options.report || options.summary;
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
    // Wayland alone: through Qt's Wayland plugin, else offscreen.
    const bool waylandElseOffscreen = !headless && chooseWaylandElseOffscreen();

    // The summary is for a person: what the program logs goes into its
    // report file, each line once, rather than onto the terminal.
    std::shared_ptr<HeadlessLog> summaryLog;
    if (options.summary) summaryLog = std::make_shared<HeadlessLog>();

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    quitEventLoopOnTerminationSignals();
    // Offscreen no window opens; the strips still reach the panel hosts as
    // files, and the menus the hosts that draw them (HostDrawnMenu).
    if (waylandElseOffscreen && QGuiApplication::platformName() == QLatin1String("offscreen"))
        KVXLog::write("vantrel-menu: windows cannot open: " + noWindowsReason() +
                      ". The strips still show in the panel hosts, and the menus in the GNOME extension and the "
                      "Plasma applet.\n");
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
    if (!headless) mode = options.statusBar ? options.statusBar : services.storedStatusBarMode();
    if (!headless && !mode) mode = StatusBarMode::Auto;
    std::shared_ptr<KVXStatusBar> statusBar = services.chooseStatusBar(offscreen, mode);
    services.install();
    services.startDeviceWatching();
    services.applyStripColors(!headless);

    auto registry = std::make_shared<KVXMonitorItemRegistry>();
    registerAgentMonitorItemKinds(*registry);
    MenuAppDelegate controller(statusBar, registry);
    auto windows = std::make_shared<QtAgentWindows>();
    controller.setAgentWindows(windows);
    controller.applicationDidFinishLaunching();

    if (options.report)
        scheduleAgentReport(controller);
    else if (options.snapshot && options.window)
        scheduleAgentWindowSnapshot(*windows, *options.window, *options.snapshot);
    else if (options.snapshot)
        scheduleAgentSnapshot(controller, offscreen, *options.snapshot, options.openTopic);
    else if (options.menuSnapshots)
        scheduleAgentMenuSnapshots(controller, offscreen, *options.menuSnapshots);
    else if (options.summary)
        scheduleAgentSummary(controller, offscreen, *options.summary, XdgPreferencesStore::defaultFolder(), summaryLog);
    const int status = app.exec();
    services.releaseStatusBar();
    return status;
}

int ProgramServices::runConfiguration(int& argc, char** argv, const ConfigurationOptions& options) {
    const bool noDisplay = std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr;
    if ((options.firstStart || noDisplay) && std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const bool waylandElseOffscreen = chooseWaylandElseOffscreen();

    // The setup without a window says in one line what it did. Its messages
    // (a missing runtime folder or bus, absent sensors) are the ones the
    // agent's look at the machine reports; they reach the terminal only
    // when the setup fails.
    std::optional<HeadlessLog> firstStartLog;
    if (options.firstStart) firstStartLog.emplace();

    QApplication app(argc, argv);
    ProgramServices services;
    services.install();
    if (options.firstStart) {
        const int status = services.runFirstStart();
        if (status != 0)
            for (const std::string& line : firstStartLog->lines()) std::fputs(line.c_str(), stderr);
        return status;
    }
    if (noDisplay) {
        std::fputs("vantrel: no display; use --first-start to write the default settings.\n", stderr);
        return 1;
    }
    if (waylandElseOffscreen && QGuiApplication::platformName() == QLatin1String("offscreen")) {
        std::fputs(("vantrel: no window can open: " + noWindowsReason() + ".\n").c_str(), stderr);
        return 1;
    }
    return services.runConfigurationWindow(app, options.openTopic.value_or(std::string()));
}

ProgramServices::ProgramServices(bool useSessionBus) : sources_(linuxInstrumentSources()) {
    services_.preferences = std::make_shared<XdgPreferencesStore>();
    services_.osRelease = std::make_shared<LinuxOSRelease>();
    services_.machineDescription = std::make_shared<LinuxMachineDescription>();
    sessionBus_ = QtPlatformServices::fill(services_, useSessionBus);
}

ProgramServices::~ProgramServices() {
    if (installedAboutPanelOpener_) KVXApplicationDelegate::setAboutPanelOpener(nullptr);
}

std::shared_ptr<KVXStatusBar> ProgramServices::chooseStatusBar(std::shared_ptr<OffscreenStatusBar> offscreen,
                                                               std::optional<StatusBarMode> mode) {
    if (!offscreen) throw std::logic_error("ProgramServices::chooseStatusBar: no offscreen status bar given");
    std::shared_ptr<KVXStatusBar> statusBar = offscreen;
    if (mode) {
        PanelStatusBar::Backends backends;
        backends.offscreen = offscreen;
        backends.serveOnBus = sessionBus_;
        if (sessionBus_) backends.tray = []() -> std::unique_ptr<KVXStatusBar> { return TrayStatusBar::create(); };
        // The strip window places itself on the screen: X11 only.
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            backends.window = []() -> std::unique_ptr<KVXStatusBar> {
                return std::make_unique<StripWindowStatusBar>(PanelStatusBar::kThickness);
            };
        // Elsewhere (Wayland alone: Qt's Wayland plugin, or offscreen) no menu
        // can open next to a strip: the panel hosts show it as images.
        backends.hostDrawsMenus = QGuiApplication::platformName() != QLatin1String("xcb");
        backends.stripsFolder = TrayIconFolder::createInRuntimeFolder(QStringLiteral("strips"));
        if (auto hosts = TrayIconFolder::privateRuntimeFolder(QStringLiteral("hosts"))) backends.hostsFolder = *hosts;
        statusBar = std::make_shared<PanelStatusBar>(*mode, std::move(backends));
    }
    KVXMenuBarCell::setStatusBarThickness(statusBar->thickness());
    services_.statusBar = statusBar;
    return statusBar;
}

std::optional<StatusBarMode> ProgramServices::storedStatusBarMode() {
    const KVXDictionary own =
        services_.preferences->copyDomain(KVXMessages::kAgentIdentifier, KVXPreferencesScope::AnyHost);
    const auto it = own.find("StatusBarMode");
    if (it == own.end()) return std::nullopt;
    auto mode = it->second.isString() ? statusBarModeFromName(it->second.stringValue()) : std::nullopt;
    if (!mode)
        KVXLog::write(
            "ProgramServices: the setting StatusBarMode is not auto, applet, window, tray or offscreen; it is "
            "ignored.\n");
    return mode;
}

void ProgramServices::install() {
    KVXServices::install(services_);
    KVXSources::install(sources_);
    QtPlatformServices::installTextMeasurer();
}

void ProgramServices::startDeviceWatching() {
    if (!equipment_) equipment_ = std::make_unique<KVXEquipmentMonitor>();
    if (mountWatcher_) return;
    mountWatcher_ = std::make_unique<LinuxMountWatcher>();
    mountWatcher_->start();
}

void ProgramServices::applyStripColors(bool followDesktop) {
    DesktopColorScheme::applyUserSetting(*KVXServices::current().preferences, StripColors::shared());
    if (!followDesktop) return;
    desktopColors_ = DesktopColorScheme::forSession(&StripColors::shared());
    desktopColors_->start();
    desktopColors_->followUserSetting(services_.distributedNotifications, services_.preferences);
    // The menus open under the panel: they take its tone.
    palette_ = std::make_unique<ApplicationPalette>(*desktopColors_, ApplicationPalette::Follows::Panel,
                                                    &StripColors::shared());
}

void ProgramServices::followDesktopForWindows() {
    desktopColors_ = DesktopColorScheme::forSession(nullptr);
    desktopColors_->start();
    palette_ = std::make_unique<ApplicationPalette>(*desktopColors_, ApplicationPalette::Follows::Windows);
}

void ProgramServices::releaseStatusBar() {
    KVXServices remaining = KVXServices::current();
    remaining.statusBar.reset();
    KVXServices::install(std::move(remaining));
}

void ProgramServices::installWindowPagesAndLoginItems() {
    KVXTopicClassRegistry::shared().setPageLoader(std::make_shared<QtTopicPageLoader>());
    KVXLoginItem::installSource(std::make_shared<XdgAutostartSource>(XdgAutostartSource::forEnvironment()));
}

void ProgramServices::installAboutPanelOpener() {
    KVXApplicationDelegate::setAboutPanelOpener([] {
        if (KVXAboutPanel* panel = KVXAboutPanel::standardAboutPanel()) panel->openAboutPanel();
    });
    installedAboutPanelOpener_ = true;
}

// The first-start setup without a window: the topics are made without pages,
// the first-start items are switched on, the agent is to be kept in the panel
// (its login entry is written at the window's next start) and the setup is
// marked as done, announced to a running agent when there is a session bus.
int ProgramServices::runFirstStart() {
    // The monitor topics keep their strips (without widgets), so that they
    // write their default cells as the window would.
    std::set<std::string, std::less<>> monitorTopics(KVXTopicCatalogue::monitorTopicNames().begin(),
                                                     KVXTopicCatalogue::monitorTopicNames().end());
    KVXTopicClassRegistry::shared().setPageLoader(std::make_shared<KVXStripOnlyPageLoader>(std::move(monitorTopics)));
    ApplicationDelegate controller(nullptr);
    if (!controller.applicationWillFinishLaunching()) return 1;
    auto& services = KVXServices::current();
    const auto stored = [&]() -> std::int64_t {
        for (auto scope : {KVXPreferencesScope::CurrentHost, KVXPreferencesScope::AnyHost}) {
            const KVXDictionary domain = services.preferences->copyDomain(services.identifier(), scope);
            if (const KVXValue* value = KVXFind(domain, ApplicationDelegate::kPassedFirstStartKey))
                return value->integerValue();
        }
        return 0;
    }();
    if (stored != 0) {
        std::puts("vantrel: the first start was done before; the settings are left as they are.");
        return 0;
    }
    controller.awakeFromNib();
    KVXHostUserDefaults::setIsSendingDistributedChangeNotifications(true);
    controller.handleRemoteSetupRequest();
    if (!KVXHostUserDefaults::synchronize()) {
        std::fputs("vantrel: the settings could not be written.\n", stderr);
        return 1;
    }
    std::puts("vantrel: first start done: the processor and memory items are switched on.");
    return 0;
}

int ProgramServices::runConfigurationWindow(QApplication& app, const std::string& openTopic) {
    // One window per session: a second start brings the first one forward.
    QtSingleInstance instance;
    if (instance.isClaimedElsewhere()) return instance.forwardOpenRequest(openTopic) ? 0 : 1;

    installWindowPagesAndLoginItems();
    followDesktopForWindows();
    // The device pages follow hot-plug and mounts as the agent's items do.
    startDeviceWatching();
    // The agent's login entry names the agent of this installation.
    const std::string agentBundle =
        KVXServices::current().mainBundle->bundlePath() + "/" + std::string(ApplicationDelegate::kMenuBarToolPath);
    ApplicationDelegate controller(XdgAgentLoginService::forAgentBundle(agentBundle));
    controller.setMenuBarToolReachable(sessionBus_);
    ConfigurationWindowController window(ConfigurationWindowController::actionsOf(controller));
    controller.setConfigurationWindow(&window);
    QuitWhenClosed quitWhenClosed;
    window.installEventFilter(&quitWhenClosed);

    // "About Vantrel" opens the about panel, which comes back after a
    // restart when it was open at quit.
    installAboutPanelOpener();
    KVXWindowRestoration restoration;
    KVXAboutPanel::registerForWindowRestoration(restoration);

    controller.awakeFromNib();
    if (!controller.applicationWillFinishLaunching()) return app.exec();  // refused: ends at once
    window.makeKeyAndOrderFront();
    controller.applicationDidFinishLaunching();
    restoration.restoreWindows();
    // The name is taken once the agent's requests are heard; a second
    // program that won the race meanwhile gets this one's request.
    if (!instance.claim()) return instance.forwardOpenRequest(openTopic) ? 0 : 1;
    if (!openTopic.empty()) controller.selectTopicWithClassName(openTopic);
    if (!sessionBus_)
        window.statusBar()->showMessage(QObject::tr(
            "No session bus: the panel items are not started from here; they follow these settings at their next "
            "start."));

    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, [&controller, &restoration] {
        restoration.saveOpenWindows();
        controller.applicationWillTerminate();
    });
    const int status = app.exec();
    controller.setConfigurationWindow(nullptr);
    return status;
}

}  // namespace vantrel
