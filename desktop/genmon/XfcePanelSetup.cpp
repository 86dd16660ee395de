/*
 * Works out and then carries out the addition of generic monitor plugins to the first XFCE panel.
 * run reads the panel through xfconf-query: its plugin ids, each plugin's type, and each genmon
 * plugin's Command= from its genmon-N.rc file. It reads the active topics from the strips index or
 * the settings plists and hands both to plan, which touches nothing and only decides ids and
 * topics. run then writes each new rc file and sets its plugin type, adds a button rule to the GTK
 * style sheet, and only after that replaces the panel's plugin-ids array and restarts the panel.
 * The parsing helpers take text rather than files, so each can be tested alone.
 */
#include "desktop/genmon/XfcePanelSetup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "desktop/genmon/BoundedFile.h"
#include "desktop/genmon/StripHostFile.h"
#include "desktop/genmon/StripIndex.h"

namespace vantrel::strip {

namespace {

// The monitor topics in the configuration window's order.
constexpr std::string_view kTopicsInOrder[] = {"ProcessorTopic", "SensorTopic",  "MemoryTopic",  "FileSystemTopic",
                                               "DiskTopic",      "NetworkTopic", "ActivityTopic"};
// Cap on a command's captured output: reading stops at the first chunk that finds this much
// already kept, so the output can pass it by at most one 4096-byte buffer.
constexpr std::size_t kMaximumOutput = 64 * 1024;
constexpr std::string_view kSettingsFile = "/vantrel/com.veltrax.demo.vantrel.plist";
// The marker line withTransparentButtons looks for; its presence alone counts as the rule being
// there, so a rule edited below it is left as it is.
constexpr std::string_view kButtonRuleMark = "/* vantrel-strip: strips keep the panel's background */";
constexpr std::string_view kButtonRule =
    "button.genmon_imagebutton, button.genmon_imagebutton:hover, button.genmon_imagebutton:active,\n"
    "button.genmon_imagebutton:checked {\n"
    "    background: none;\n    border-color: transparent;\n    box-shadow: none;\n}\n";

// Strips spaces, tabs, CR and LF from both ends; text that is all blanks becomes empty.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    while (!text.empty() && kBlanks.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
    while (!text.empty() && kBlanks.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
    return text;
}

// Parses the whole trimmed text as a decimal int: "  12\n" gives 12, while "12a", "", "+3" or a
// value outside int range give nothing, because from_chars must consume every character and takes
// no plus sign.
std::optional<int> number(std::string_view text) {
    int value = 0;
    text = trimmed(text);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A command's standard output (bounded); none when it could not run or failed.
std::optional<std::string> outputOf(const std::string& command) {
    // Standard error is discarded, and only pclose's exit status decides success, so a command
    // that printed output but then failed gives nothing.
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string output;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0 && output.size() < kMaximumOutput)
        output.append(buffer, got);
    return ::pclose(pipe) == 0 ? std::optional<std::string>(output) : std::nullopt;
}

// True only when the shell reports exit status 0; all of the command's output is discarded.
bool runs(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Wraps text in single quotes for the shell and closes, escapes and reopens around each quote, so
// /opt/a'b becomes '/opt/a'\''b'.
std::string shellQuoted(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string_view("'\\''") : std::string_view(&c, 1);
    return quoted + "'";
}

// Writes PATH.tmp and renames it over the path, so the path holds either the old text or the whole
// new text. A short write or a failed rename removes the temporary and returns false, and
// O_NOFOLLOW makes the open fail when the temporary is a symbolic link.
bool writeFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (written && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

// Tries to create each ancestor, ignoring their errors, then the folder itself; true when that
// last mkdir succeeds or finds the folder already there. For /home/u/.config/xfce4/panel it tries
// /home, /home/u, /home/u/.config, then .../xfce4, then panel.
bool makeFolders(const std::string& path) {
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        ::mkdir(path.substr(0, at).c_str(), 0700);
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

// The index wins whenever it lists any entry; the settings text is scanned only when the index
// gives no entries.
std::vector<std::string> XfcePanelSetup::activeTopics(std::string_view stripsIndex, std::string_view settingsFile) {
    std::vector<std::string> topics;
    const StripIndex index = StripIndex::parse(stripsIndex);
    for (const StripEntry& entry : index.entries()) topics.push_back(entry.topic);
    if (!topics.empty()) return topics;
    for (std::string_view topic : kTopicsInOrder) {
        // <key>TOPIC-IsActive</key> followed by <true/>.
        const std::string key = "<key>" + std::string(topic) + "-IsActive</key>";
        // Only the first occurrence of each key counts, so when run puts the per-machine plist
        // before the user's, the machine's value wins.
        const auto at = settingsFile.find(key);
        if (at == std::string_view::npos) continue;
        const std::string_view rest = settingsFile.substr(at + key.size());
        const auto value = rest.find_first_not_of(" \t\r\n");
        if (value != std::string_view::npos && rest.substr(value).starts_with("<true/>")) topics.emplace_back(topic);
    }
    // Neither source names an active topic, so the processor and memory topics are used.
    if (topics.empty()) return {"ProcessorTopic", "MemoryTopic"};
    // The stored order: the topics the layout lists first, in its order,
    // then the others in the window's order.
    constexpr std::string_view kOrderKey = "<key>MenuBarLayoutTopic-BarItemOrder</key>";
    const auto order = settingsFile.find(kOrderKey);
    if (order == std::string_view::npos) return topics;
    std::string_view rest = settingsFile.substr(order + kOrderKey.size());
    const auto value = rest.find_first_not_of(" \t\r\n");
    if (value == std::string_view::npos || !rest.substr(value).starts_with("<array>")) return topics;
    // Confines the search to the array. When </array> is missing, the subtraction gives a huge
    // length that substr clamps, so the rest of the text is searched.
    rest = rest.substr(value, rest.find("</array>", value) - value);
    std::vector<std::string> ordered;
    // Names that are not active topics, and repeats, are skipped: active {Processor, Memory,
    // Network} with the order [Network, Disk, Processor] gives Network, Processor, then Memory.
    for (auto at = rest.find("<string>"); at != std::string_view::npos; at = rest.find("<string>", at + 1)) {
        const auto start = at + 8, end = rest.find("</string>", start);
        if (end == std::string_view::npos) break;
        const std::string name(rest.substr(start, end - start));
        if (std::find(topics.begin(), topics.end(), name) != topics.end() &&
            std::find(ordered.begin(), ordered.end(), name) == ordered.end())
            ordered.push_back(name);
    }
    for (const std::string& topic : topics)
        if (std::find(ordered.begin(), ordered.end(), topic) == ordered.end()) ordered.push_back(topic);
    return ordered;
}

// The last blank splits program from topic, and the program may be wrapped in matching quotes.
// Only its file name must be vantrel-strip: with no slash, rfind gives npos and npos + 1 wraps to
// 0, so the whole name is compared. "'/opt/x/vantrel-strip' MemoryTopic" gives MemoryTopic.
std::optional<std::string> XfcePanelSetup::topicOfCommand(std::string_view command) {
    command = trimmed(command);
    const auto blank = command.find_last_of(" \t");
    if (blank == std::string_view::npos) return std::nullopt;
    std::string_view program = trimmed(command.substr(0, blank));
    if (program.size() >= 2 && (program.front() == '\'' || program.front() == '"') && program.back() == program.front())
        program = program.substr(1, program.size() - 2);
    const std::string_view topic = command.substr(blank + 1);
    if (program.substr(program.rfind('/') + 1) != "vantrel-strip" || !StripIndex::isTopic(topic)) return std::nullopt;
    return std::string(topic);
}

// A topic already shown by a genmon plugin goes to alreadyShown. Every other topic gets the next
// free id appended to pluginIds and is then marked shown, so a topic listed twice is added once
// and reported the second time as already shown.
XfcePanelSetup::Plan XfcePanelSetup::plan(const std::vector<std::string>& topics, const Panel& panel) {
    Plan plan;
    plan.pluginIds = panel.pluginIds;
    std::vector<std::string> shown;
    for (const auto& [id, command] : panel.genmonCommands)
        if (auto topic = topicOfCommand(command)) shown.push_back(*topic);
    // New ids after every id in use, in the panel or only in the settings.
    int next = 1;
    // Panel ids {1, 2, 5} plus an id 7 known only from types or genmonCommands give new ids 8, 9
    // and so on, so no id in use is reused.
    for (int id : panel.pluginIds) next = std::max(next, id + 1);
    for (const auto& [id, type] : panel.types) next = std::max(next, id + 1);
    for (const auto& [id, command] : panel.genmonCommands) next = std::max(next, id + 1);
    for (const std::string& topic : topics) {
        if (std::find(shown.begin(), shown.end(), topic) != shown.end()) {
            plan.alreadyShown.push_back(topic);
            continue;
        }
        plan.added.push_back({next, topic});
        plan.pluginIds.push_back(next);
        shown.push_back(topic);
        ++next;
    }
    return plan;
}

// The program path is quoted so that a path with spaces stays one word; topicOfCommand strips
// those quotes when it reads the command back.
std::string XfcePanelSetup::genmonSettings(std::string_view stripProgram, std::string_view topic) {
    return "Command=" + shellQuoted(stripProgram) + " " + std::string(topic) +
           "\nUseLabel=0\nText=\nUpdatePeriod=1000\nFont=(default)\n";
}

// Ends any existing text with a newline and leaves one blank line before the block; an empty sheet
// gets the block alone.
std::optional<std::string> XfcePanelSetup::withTransparentButtons(std::string_view styleSheet) {
    if (styleSheet.find(kButtonRuleMark) != std::string_view::npos) return std::nullopt;
    std::string text(styleSheet);
    if (!text.empty() && text.back() != '\n') text += '\n';
    if (!text.empty()) text += '\n';
    return text + std::string(kButtonRuleMark) + "\n" + std::string(kButtonRule);
}

// Lines that are not a bare integer, such as the header or blank lines, are skipped: "Value is an
// array with 2 items:\n\n3\n7\n" gives {3, 7}.
std::vector<int> XfcePanelSetup::parseIdArray(std::string_view output) {
    std::vector<int> ids;
    while (!output.empty()) {
        const auto end = output.find('\n');
        const std::string_view line = output.substr(0, end);
        if (const auto id = number(line)) ids.push_back(*id);
        if (end == std::string_view::npos) break;
        output.remove_prefix(end + 1);
    }
    return ids;
}

// Takes the first Command= line, trimmed at both ends, and returns empty when there is none.
std::string XfcePanelSetup::commandOfSettings(std::string_view rcText) {
    while (!rcText.empty()) {
        const auto end = rcText.find('\n');
        const std::string_view line = trimmed(rcText.substr(0, end));
        if (line.starts_with("Command=")) return std::string(line.substr(8));
        if (end == std::string_view::npos) break;
        rcText.remove_prefix(end + 1);
    }
    return {};
}

int XfcePanelSetup::run(std::string_view stripProgram, const char* runtimeFolder, const char* configHome,
                        const char* home) {
    // A relative XDG_CONFIG_HOME is ignored in favour of HOME, and a relative HOME counts as
    // unset.
    std::string config;
    if (configHome && configHome[0] == '/')
        config = configHome;
    else if (home && home[0] == '/')
        config = std::string(home) + "/.config";
    else {
        std::fputs("vantrel-strip: neither XDG_CONFIG_HOME nor HOME is set\n", stderr);
        return 1;
    }
    // Only panel-1 is read and changed. A failing query ends the run before anything is written.
    const auto ids = outputOf("xfconf-query -c xfce4-panel -p /panels/panel-1/plugin-ids");
    if (!ids) {
        std::fputs(
            "vantrel-strip: cannot read the XFCE panel's settings (is xfconf-query installed and the "
            "panel set up?)\n",
            stderr);
        return 1;
    }
    Panel panel;
    panel.pluginIds = parseIdArray(*ids);
    for (int id : panel.pluginIds) {
        const auto type = outputOf("xfconf-query -c xfce4-panel -p /plugins/plugin-" + std::to_string(id));
        // A plugin whose type cannot be read is recorded with an empty type; its id still counts
        // when plan picks the next free id.
        const std::string typeText = type.value_or("");
        const std::string_view name = trimmed(typeText);
        panel.types[id] = std::string(name);
        // A missing or unreadable rc file gives an empty command, which shows no topic.
        if (name == "genmon")
            panel.genmonCommands[id] = commandOfSettings(
                BoundedFile::read(config + "/xfce4/panel/genmon-" + std::to_string(id) + ".rc", 64 * 1024)
                    .value_or(std::string()));
    }
    const auto folder = StripHostFile::vantrelFolder(runtimeFolder);
    const std::string index =
        folder ? BoundedFile::read(*folder + "/strips/index", StripIndex::kMaximumSize).value_or("") : std::string();
    // This machine's settings first (ByHost), then the user's.
    std::string machine = BoundedFile::read("/etc/machine-id", 64).value_or("");
    while (!machine.empty() && (machine.back() == '\n' || machine.back() == ' ')) machine.pop_back();
    std::string settings;
    // A machine id holding a slash would reach outside the ByHost folder, so it is not used.
    if (!machine.empty() && machine.find('/') == std::string::npos)
        settings =
            BoundedFile::read(config + "/vantrel/ByHost/com.veltrax.demo.vantrel." + machine + ".plist", 1024 * 1024)
                .value_or("");
    // Appended after the per-machine text, so a key set in both files is read from the machine's
    // file first.
    settings += BoundedFile::read(config + std::string(kSettingsFile), 1024 * 1024).value_or("");
    const Plan plan = XfcePanelSetup::plan(activeTopics(index, settings), panel);

    for (const std::string& topic : plan.alreadyShown) std::printf("%s: already in the panel\n", topic.c_str());
    if (plan.added.empty()) {
        std::puts("Nothing to add.");
        return 0;
    }
    // Nothing is written when the rc folder cannot be made.
    if (!makeFolders(config + "/xfce4/panel")) {
        std::fprintf(stderr, "vantrel-strip: cannot make %s/xfce4/panel\n", config.c_str());
        return 1;
    }
    // Each plugin's rc file and type are set before the plugin-ids array is replaced at the end. A
    // failure here returns with the panel's list unchanged, though the rc files and types written
    // so far stay.
    for (const auto& [id, topic] : plan.added) {
        const std::string rc = config + "/xfce4/panel/genmon-" + std::to_string(id) + ".rc";
        if (!writeFile(rc, genmonSettings(stripProgram, topic)) ||
            !runs("xfconf-query -c xfce4-panel -p /plugins/plugin-" + std::to_string(id) + " -n -t string -s genmon")) {
            std::fprintf(stderr, "vantrel-strip: cannot add the plugin for %s\n", topic.c_str());
            return 1;
        }
        std::printf("%s: added as generic monitor plugin %d (%s)\n", topic.c_str(), id, rc.c_str());
    }
    std::string styleSheet = config + "/gtk-3.0/gtk.css";
    // A style sheet kept elsewhere and linked here (a dotfile manager's) is
    // changed where it lives; the link stays.
    if (char* target = ::realpath(styleSheet.c_str(), nullptr)) {
        styleSheet = target;
        std::free(target);
    }
    // A style sheet that cannot be written is reported but does not stop the run.
    if (const auto style = withTransparentButtons(BoundedFile::read(styleSheet, 1024 * 1024).value_or(""))) {
        if (makeFolders(config + "/gtk-3.0") && writeFile(styleSheet, *style))
            std::printf("Added a rule to %s: generic monitor buttons keep the panel's background.\n",
                        styleSheet.c_str());
        else
            std::fprintf(stderr, "vantrel-strip: cannot write %s\n", styleSheet.c_str());
    }
    // The whole list, old ids then new ones, replaces the array, one -t int -s pair per id.
    std::string command = "xfconf-query -c xfce4-panel -p /panels/panel-1/plugin-ids --force-array";
    for (int id : plan.pluginIds) command += " -t int -s " + std::to_string(id);
    if (!runs(command)) {
        std::fputs("vantrel-strip: cannot change the panel's list of plugins\n", stderr);
        return 1;
    }
    // A failed restart is not an error; the user is told to restart the panel instead.
    std::puts(runs("xfce4-panel --restart") ? "Restarted the panel." : "Restart the panel to see the strips.");
    return 0;
}

}  // namespace vantrel::strip
