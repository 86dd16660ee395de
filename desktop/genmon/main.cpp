// vantrel-strip: the agent's strips in panels that run a command for what
// they show, and an announcement of hosts that cannot keep a file alive.
//
//   vantrel-strip TOPIC          prints the topic's strip for the generic
//                                monitor plugin, announcing its panel process
//                                and telling the agent the panel's colours
//   vantrel-strip --attach KIND  announces a host of that kind until ended
//   vantrel-strip --add-to-xfce-panel
//                                adds a generic monitor plugin per active item
//                                to the user's XFCE panel
//
// Only a run by a generic monitor plugin announces a host: run from a
// terminal, the program prints the strip and leaves the agent alone.
//
// Started every second by each panel that shows a strip, so it stays small:
// no toolkit, no project library, only the C and C++ runtime.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <string_view>

#include "desktop/genmon/BoundedFile.h"
#include "desktop/genmon/GenmonOutput.h"
#include "desktop/genmon/PanelColorsMessenger.h"
#include "desktop/genmon/StripAttachment.h"
#include "desktop/genmon/StripHostFile.h"
#include "desktop/genmon/StripIndex.h"
#include "desktop/genmon/XfcePanelColors.h"
#include "desktop/genmon/XfcePanelSetup.h"

using namespace vantrel::strip;

namespace {

constexpr const char* kUsage =
    "usage: vantrel-strip TOPIC | vantrel-strip --attach KIND | vantrel-strip --add-to-xfce-panel\n";
constexpr std::string_view kGenmonKind = "genmon";

int badUsage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// The folder this program runs from; empty when unknown.
std::string programFolder() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return {};
    std::string_view program(path, static_cast<std::size_t>(length));
    return std::string(program.substr(0, program.rfind('/')));
}

int showStrip(std::string_view topic, pid_t panel) {
    const auto folder = StripHostFile::vantrelFolder(std::getenv("XDG_RUNTIME_DIR"));
    // The panel process that runs this command is the host; one orphaned to
    // init is none, and neither is a shell or anything else that runs it.
    const bool hosted =
        folder && panel > 1 &&
        XfcePanelColors::isGenmonHost(
            BoundedFile::read("/proc/" + std::to_string(panel) + "/cmdline", 4096).value_or(std::string()));
    if (hosted) {
        const StripHostFile host(*folder, kGenmonKind, panel);
        if (!host.exists() && host.create()) {
            StripHostFile::removeThoseOfEndedProcesses(*folder + "/hosts", kGenmonKind);
            StripHostFile::removeThoseOfEndedProcesses(*folder + "/genmon", "colors");
        }
    }
    const std::string output = GenmonOutput::forTopic(topic, folder, programFolder());
    if (std::fwrite(output.data(), 1, output.size(), stdout) != output.size() || std::fflush(stdout) != 0) return 1;
    if (hosted) {
        const bool agentWriting = ::access((*folder + "/strips/index").c_str(), F_OK) == 0;
        const PanelColors colors =
            agentWriting ? XfcePanelColors::ofWrapper(panel, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"))
                         : PanelColors();
        PanelColorsMessenger(*folder, panel)
            .update(colors, agentWriting, std::time(nullptr), PanelColorsMessenger::sendOverBus);
    }
    return 0;
}

int attach(std::string_view kind, pid_t parent) {
    const auto folder = StripHostFile::vantrelFolder(std::getenv("XDG_RUNTIME_DIR"));
    if (!folder) {
        std::fputs("vantrel-strip: XDG_RUNTIME_DIR is not set: no host can announce itself\n", stderr);
        return 1;
    }
    return StripAttachment::run(*folder, kind, parent);
}

int run(int argc, char** argv, pid_t parent) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && StripIndex::isTopic(argv[1])) return showStrip(argv[1], parent);
    if (argc == 3 && std::strcmp(argv[1], "--attach") == 0 && StripHostFile::isKind(argv[2]))
        return attach(argv[2], parent);
    if (argc == 2 && std::strcmp(argv[1], "--add-to-xfce-panel") == 0) {
        const std::string folder = programFolder();
        return XfcePanelSetup::run(folder.empty() ? "vantrel-strip" : folder + "/vantrel-strip",
                                   std::getenv("XDG_RUNTIME_DIR"), std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    }
    return badUsage();
}

}  // namespace

int main(int argc, char** argv) {
    // The parent as early as possible: --attach tells from it whether the
    // parent went before the program could follow it.
    const pid_t parent = ::getppid();
    try {
        return run(argc, argv, parent);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vantrel-strip: %s\n", error.what());
        return 1;
    }
}
