// vantrel: the configuration application. Opens the configuration window,
// keeps the agent running while it is open (or at every login, as the user
// chooses) and answers the agent's requests. Without a display it performs
// the first-start setup only (`--first-start`).

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "apps/ProgramServices.h"
#include "configuration/ApplicationDelegate.h"
#include "configuration/KVXStripOnlyPageLoader.h"
#include "configuration/KVXTopicClassRegistry.h"
#include "foundation/KVXHostUserDefaults.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXServices.h"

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
    std::set<std::string, std::less<>> monitorTopics(KVXTopicClassRegistry::applicationTopicClassNames().begin(),
                                                     KVXTopicClassRegistry::applicationTopicClassNames().end());
    monitorTopics.erase("PreferencesTopic");
    monitorTopics.erase("MenuBarLayoutTopic");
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
    std::fputs("vantrel: the configuration window is not part of this build yet.\n", stderr);
    return 1;
}
