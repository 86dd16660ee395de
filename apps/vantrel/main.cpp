// vantrel: the configuration application. Opens the configuration window,
// keeps the agent running while it is open (or at every login, as the user
// chooses) and answers the agent's requests. Without a display it performs
// the first-start setup only (`--first-start`).

#include <QApplication>
#include <QEvent>
#include <QStatusBar>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "apps/ProgramServices.h"
#include "configuration/ApplicationDelegate.h"
#include "configuration/KVXLoginItem.h"
#include "configuration/KVXStripOnlyPageLoader.h"
#include "configuration/KVXTopicClassRegistry.h"
#include "foundation/KVXHostUserDefaults.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXBundle.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXTopicCatalogue.h"
#include "foundation/KVXWindowRestoration.h"
#include "platform/linux/XdgAgentLoginService.h"
#include "platform/linux/XdgAutostartSource.h"
#include "platform/qt/about/KVXAboutPanel.h"
#include "platform/qt/configuration/ConfigurationWindowController.h"
#include "platform/qt/configuration/QtTopicPageLoader.h"
#include "platform/qt/services/QtSingleInstance.h"

namespace {

struct Options {
    std::optional<std::string> openTopic;
    bool firstStart = false;
};

void printUsage(std::FILE* out) {
    std::fputs(
        "usage: vantrel [--open TOPIC] [--first-start]\n"
        "  (no option)      open the configuration window; the agent runs while it is open\n"
        "  --open TOPIC     show that topic's page (ProcessorTopic, MemoryTopic, MenuBarLayoutTopic,\n"
        "                   PreferencesTopic...); a window already open comes to the front\n"
        "  --first-start    write the default settings of a new user (every item on) and exit;\n"
        "                   nothing happens when they were written before\n",
        out);
}

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--open" && i + 1 < argc) {
            options.openTopic = std::string(argv[++i]);
        } else if (arg == "--first-start") {
            options.firstStart = true;
        } else if (arg == "--help" || arg == "-h") {
            printUsage(stdout);
            std::exit(0);
        } else {
            std::fprintf(stderr, "vantrel: unknown option '%s'\n", argv[i]);
            return std::nullopt;
        }
    }
    return options;
}

// The first-start setup without a window: the topics are made without pages,
// every item is switched on and the setup is marked as done, announced to a
// running agent when there is a session bus.
int runFirstStart() {
    using namespace vantrel;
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
    std::puts("vantrel: first start done: every item is switched on.");
    return 0;
}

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

int runWindow(QApplication& app, bool sessionBus, const std::string& openTopic) {
    using namespace vantrel;
    // One window per session: a second start brings the first one forward.
    QtSingleInstance instance;
    if (instance.isClaimedElsewhere()) return instance.forwardOpenRequest(openTopic) ? 0 : 1;

    KVXTopicClassRegistry::shared().setPageLoader(std::make_shared<QtTopicPageLoader>());
    KVXLoginItem::installSource(std::make_shared<XdgAutostartSource>(XdgAutostartSource::forEnvironment()));
    // The agent's login entry names the agent of this installation.
    const std::string agentBundle =
        KVXServices::current().mainBundle->bundlePath() + "/" + std::string(ApplicationDelegate::kMenuBarToolPath);
    ApplicationDelegate controller(XdgAgentLoginService::forAgentBundle(agentBundle));
    controller.setMenuBarToolReachable(sessionBus);
    ConfigurationWindowController window(ConfigurationWindowController::actionsOf(controller));
    controller.setConfigurationWindow(&window);
    QuitWhenClosed quitWhenClosed;
    window.installEventFilter(&quitWhenClosed);

    // "About Vantrel" opens the about panel, which comes back after a
    // restart when it was open at quit.
    KVXApplicationDelegate::setAboutPanelOpener([] {
        if (KVXAboutPanel* panel = KVXAboutPanel::standardAboutPanel()) panel->openAboutPanel();
    });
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
    if (!sessionBus)
        window.statusBar()->showMessage(QObject::tr(
            "No session bus: the panel items are not started from here; they follow these settings at their next "
            "start."));

    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, [&controller, &restoration] {
        restoration.saveOpenWindows();
        controller.applicationWillTerminate();
    });
    const int status = app.exec();
    controller.setConfigurationWindow(nullptr);
    KVXApplicationDelegate::setAboutPanelOpener(nullptr);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vantrel;
    auto options = parse(argc, argv);
    if (!options) {
        printUsage(stderr);
        return 2;
    }
    const bool noDisplay = std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr;
    if ((options->firstStart || noDisplay) && std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    QApplication app(argc, argv);
    ProgramServices services;
    services.install();
    if (options->firstStart) return runFirstStart();
    if (noDisplay) {
        std::fputs("vantrel: no display; use --first-start to write the default settings.\n", stderr);
        return 1;
    }
    return runWindow(app, services.hasSessionBus(), options->openTopic.value_or(std::string()));
}
