// vantrel-menu: the agent. Shows one status item per active topic in the
// desktop's panel; without a display it can write a snapshot of its status
// bar or print its report.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "apps/ProgramServices.h"
#include "platform/qt/agent/AgentHeadlessModes.h"
#include "platform/qt/statusbar/PanelStatusBar.h"

namespace {

using Options = vantrel::ProgramServices::AgentOptions;

// Writes the usage text to `out`: stdout for --help, which then exits with 0, and stderr after a
// failed parse, which main follows with exit code 2.
void printUsage(std::FILE* out) {
    std::fputs(
        "usage: vantrel-menu [--status-bar MODE] [--snapshot FILE.png [--open TOPIC | --window WINDOW]]\n"
        "                    [--menu-snapshots PREFIX] [--report] [--summary FOLDER]\n"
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
        "  --report            print the diagnostics report and exit\n"
        "  --summary FOLDER    measure for a second, write the strips, each active item's\n"
        "                      menu and the diagnostics report into FOLDER, print what\n"
        "                      was measured and written, and exit\n",
        out);
}

// Walks argv from index 1. An option that takes a value reads the next argument only when one
// exists, so a trailing "--snapshot" with nothing after it reaches the unknown-option branch and
// fails. Any error prints a message and returns nullopt. A repeated option overwrites the earlier
// value.
std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // The conditional expression picks which optional gets the value. menuSnapshots is the
        // fallback because the other three names are tested first, and ++i makes the value the
        // current argument.
        if ((arg == "--snapshot" || arg == "--open" || arg == "--menu-snapshots" || arg == "--summary") &&
            i + 1 < argc) {
            (arg == "--snapshot"  ? options.snapshot
             : arg == "--open"    ? options.openTopic
             : arg == "--summary" ? options.summary
                                  : options.menuSnapshots) = std::string(argv[++i]);
        } else if (arg == "--status-bar" && i + 1 < argc) {
            // An unrecognised name gives an empty optional, which is also the error test below.
            // After ++i, argv[i] is the rejected value, not the option.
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
            // Help ends the process at once, so any later arguments are never checked: "--help
            // --bogus" exits with 0.
            std::exit(0);
        } else {
            std::fprintf(stderr, "vantrel-menu: unknown option '%s'\n", argv[i]);
            return std::nullopt;
        }
    }
    // These checks run after the loop, so option order does not matter: "--open cpu --snapshot
    // f.png" is accepted.
    if ((options.openTopic || options.window) && !options.snapshot) {
        std::fputs("vantrel-menu: --open and --window go with --snapshot\n", stderr);
        return std::nullopt;
    }
    // Both need --snapshot, yet only one may be given, since the snapshot shows either an item's
    // open menu or an agent window.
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
        // 2 marks bad usage, apart from runAgent's 1 when another agent already runs.
        return 2;
    }
    // The whole argv goes on, including the options parse already read; runAgent builds the
    // application object from it.
    return ProgramServices::runAgent(argc, argv, *options);
}
