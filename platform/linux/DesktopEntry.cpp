/*
 * Parses desktop entry text line by line into the key-value map of its [Desktop Entry] group, and
 * converts string values to and from their escaped form. parse first rejects text that is not
 * UTF-8 to its end. It then walks comments, group headers and entries while tracking whether it is
 * before any group, in the entry group or in another group. It checks the syntax of every key in
 * every group but keeps only the entry group's keys, stored as written. stringValue undoes the
 * escapes on each read, and unescapeString(escapeString(t)) gives t back.
 */
#include "platform/linux/DesktopEntry.h"

#include "foundation/KVXUTF8.h"

namespace vantrel {

namespace {
// Strips only spaces and tabs from both ends; a carriage return or other whitespace stays.
std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool isKeyCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// "Key" or "Key[locale]".
bool isValidKey(std::string_view key) {
    std::string_view name = key;
    if (auto open = key.find('['); open != std::string_view::npos) {
        // The closing bracket must be the key's last character, and at least one locale character
        // must sit between the brackets: "Name[de]" has open 4 and size 8, so 6 < 8 passes, while
        // "Name[]" has open 4 and size 6 and fails.
        if (key.back() != ']' || open + 2 >= key.size()) return false;
        // Starts after "[" and leaves out "]", so "Name[de]" gives substr(5, 2), which is "de".
        const std::string_view locale = key.substr(open + 1, key.size() - open - 2);
        for (char c : locale)
            if (c == '[' || c == ']' || c == '=' || static_cast<unsigned char>(c) < 0x20) return false;
        name = key.substr(0, open);
    }
    if (name.empty()) return false;
    for (char c : name)
        if (!isKeyCharacter(c)) return false;
    return true;
}

// Group names may hold blanks and any other characters except brackets, control characters and
// DEL.
bool isValidGroupName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (c == '[' || c == ']' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}
}  // namespace

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text, std::string& reason) {
    bool incomplete = false;
    // Any valid prefix shorter than the whole text rejects it, including a sequence cut off at the
    // end.
    if (validUTF8Prefix(text, incomplete) != text.size()) {
        reason = "not UTF-8 text";
        return std::nullopt;
    }
    DesktopEntry entry;
    enum class Place { BeforeGroups, InEntryGroup, InOtherGroup } place = Place::BeforeGroups;
    bool seenEntryGroup = false;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Drops the line and its newline; a last line without a newline uses up the rest of the
        // text.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        // Accepts CRLF line ends by dropping the carriage return before trimming.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string_view content = trimBlanks(line);
        // Blank lines and comments are skipped anywhere, including before the first group; "#"
        // counts only as the first non-blank character.
        if (content.empty() || content.front() == '#') continue;
        if (content.front() == '[') {
            // A lone "[" fails the bracket test first, so substr never runs with a length below
            // zero.
            if (content.back() != ']' || !isValidGroupName(content.substr(1, content.size() - 2))) {
                reason = "line " + std::to_string(lineNumber) + " is no valid group header";
                return std::nullopt;
            }
            const std::string_view name = content.substr(1, content.size() - 2);
            if (name == "Desktop Entry") {
                if (seenEntryGroup) {
                    reason = "a second [Desktop Entry] group";
                    return std::nullopt;
                }
                seenEntryGroup = true;
                place = Place::InEntryGroup;
            } else {
                // A first group other than "Desktop Entry" stops the loop while seenEntryGroup is
                // still false, so the check after the loop rejects the text.
                if (place == Place::BeforeGroups) break;  // reported below
                place = Place::InOtherGroup;
            }
            continue;
        }
        // An entry before any group stops the loop in the same way and is reported as a missing
        // entry group.
        if (place == Place::BeforeGroups) break;
        const auto equals = content.find('=');
        // Blanks around the key are trimmed, so "Name = x" gives the key "Name".
        const std::string_view key = equals == std::string_view::npos ? content : trimBlanks(content.substr(0, equals));
        if (equals == std::string_view::npos || !isValidKey(key)) {
            reason = "line " + std::to_string(lineNumber) + " is no valid \"Key=Value\" entry";
            return std::nullopt;
        }
        // Entries of other groups must be well formed but are not stored.
        if (place != Place::InEntryGroup) continue;
        // Blanks at the end belong to the value, as escapeString writes it.
        const std::string_view entryText = line.substr(line.find_first_not_of(" \t"));
        std::string_view value = entryText.substr(entryText.find('=') + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        // Each locale variant such as "Name[de]" is a key of its own, so it does not clash with
        // "Name".
        if (!entry.values_.emplace(std::string(key), std::string(value)).second) {
            reason = "key '" + std::string(key) + "' given twice";
            return std::nullopt;
        }
    }
    if (!seenEntryGroup) {
        reason = "it does not start with a [Desktop Entry] group";
        return std::nullopt;
    }
    return entry;
}

// Matches the key exactly; the escapes are undone on each call, and the stored text is left
// unchanged.
std::optional<std::string> DesktopEntry::stringValue(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return unescapeString(it->second);
}

std::optional<bool> DesktopEntry::booleanValue(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    // Only the exact lowercase words count; "True" or "1" give nullopt.
    if (it->second == "true") return true;
    if (it->second == "false") return false;
    return std::nullopt;
}

std::string DesktopEntry::escapeString(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case ' ':
                // Blanks after the "=" are not part of the value.
                out += i == 0 ? "\\s" : " ";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string DesktopEntry::unescapeString(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[i + 1]) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                // An unknown escape is kept whole, for example "\;" in list values, so later
                // parsers still see it.
                out += value[i];
                out += value[i + 1];
        }
        // Skips the escaped character that was just handled.
        ++i;
    }
    return out;
}

}  // namespace vantrel
