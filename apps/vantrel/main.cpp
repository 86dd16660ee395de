// vantrel: the configuration application. Opens the configuration window,
// keeps the agent running while it is open (or at every login, as the user
// chooses) and answers the agent's requests. Without a display it performs
// the first-start setup only (`--first-start`).

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "apps/ProgramServices.h"

namespace {

using Options = vantrel::ProgramServices::ConfigurationOptions;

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

}  // namespace

int main(int argc, char** argv) {
    using namespace vantrel;
    auto options = parse(argc, argv);
    if (!options) {
        printUsage(stderr);
        return 2;
    }
    return ProgramServices::runConfiguration(argc, argv, *options);
}
