#include "desktop/genmon/GenmonOutput.h"

#include <unistd.h>

#include <stdexcept>

namespace vantrel::strip {

namespace {

constexpr std::string_view kAgentProgram = "vantrel-menu";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The length of the UTF-8 sequence starting text[at]; 0 when it is not one
// (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF
// or cut short).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

// A path for a command line the panel splits as a shell would: in single
// quotes, a quote in it closed, escaped and opened again.
std::string shellQuoted(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string_view("'\\''") : std::string_view(&c, 1);
    return quoted + "'";
}

bool isReadable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

}  // namespace

std::string GenmonOutput::escapeMarkup(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size() + text.size() / 8);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8SequenceLength(text, at);
        if (length == 0) {
            escaped += kReplacementCharacter;
            ++at;
            continue;
        }
        const char c = text[at];
        if (length > 1) {
            escaped += text.substr(at, length);
        } else if (c == '&') {
            escaped += "&amp;";
        } else if (c == '<') {
            escaped += "&lt;";
        } else if (c == '>') {
            escaped += "&gt;";
        } else if (c == '"') {
            escaped += "&quot;";
        } else if (c == '\'') {
            escaped += "&apos;";
        } else if (c == '\n' || c == '\t' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)) {
            escaped += c;
        }
        at += length;
    }
    return escaped;
}

std::string GenmonOutput::popUpMenuCommand(std::string_view topic) {
    // The topic goes into a command line: only a name of letters and digits may.
    if (!StripIndex::isTopic(topic)) throw std::logic_error("popUpMenuCommand: not a topic name");
    std::string command =
        "dbus-send --session --type=method_call --dest=com.veltrax.demo.vantrelmenu /Strips "
        "com.veltrax.demo.vantrelmenu.Strips.PopUpMenu string:";
    command += topic;
    command += " int32:0 int32:0 string:pointer";
    return command;
}

std::string GenmonOutput::startAgentCommand(std::string_view programFolder) {
    if (!programFolder.empty()) {
        std::string beside(programFolder);
        beside += '/';
        beside += kAgentProgram;
        // The command sits in a tag the panel finds by its text: no markup characters in it.
        if (beside.find_first_of("<>&") == std::string::npos && ::access(beside.c_str(), X_OK) == 0)
            return shellQuoted(beside);
    }
    return std::string(kAgentProgram);
}

std::string GenmonOutput::forEntry(const StripEntry& entry) {
    // The tool tip is the item's values only; the agent leaves them out
    // while the item's menu is open, and an empty tool tip takes the
    // plugin's away, so it never covers the menu.
    std::string output = "<img>" + entry.path + "</img><click>" + popUpMenuCommand(entry.topic) + "</click>";
    output += "<tool>" + escapeMarkup(entry.tooltip) + "</tool>\n";
    return output;
}

std::string GenmonOutput::forAbsence(std::string_view topic, Absence absence, std::string_view startCommand) {
    const std::string name = escapeMarkup(topic);
    const bool running = absence == Absence::NoItem;
    std::string output = "<txt>";
    output += running ? "Vantrel: no " + name : std::string("Vantrel is not running");
    output += "</txt><txtclick>";
    output += startCommand;
    output += "</txtclick><tool>";
    output += running ? "The Vantrel agent shows no " + name + " item.\nClick to start the agent."
                      : std::string("The Vantrel agent is not running.\nClick to start it.");
    output += "</tool>\n";
    return output;
}

std::string GenmonOutput::forTopic(std::string_view topic, const std::optional<std::string>& vantrelFolder,
                                   std::string_view programFolder) {
    const auto index = vantrelFolder ? StripIndex::read(*vantrelFolder + "/strips/index") : std::nullopt;
    const StripEntry* entry = index ? index->find(topic) : nullptr;
    // An image already gone counts as no item: the panel would show nothing.
    if (entry && isReadable(entry->path)) return forEntry(*entry);
    return forAbsence(topic, index ? Absence::NoItem : Absence::AgentNotRunning, startAgentCommand(programFolder));
}

}  // namespace vantrel::strip
