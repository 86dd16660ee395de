#pragma once

// The [Desktop Entry] group of a desktop entry file (.desktop), as the
// freedesktop.org Desktop Entry rules define it: UTF-8 lines of comments
// ("#"), group headers ("[Name]") and "Key=Value" entries, the first group
// being "Desktop Entry". Values of type string carry the escapes \s \n \t \r
// and \\; other escapes are kept as written (list values and Exec lines use
// them).

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

class DesktopEntry {
public:
    // The entry's group; nullopt when the text breaks the file rules, with
    // the broken rule in `reason`. Keys of other groups are not kept.
    static std::optional<DesktopEntry> parse(std::string_view text, std::string& reason);

    // The value of KEY (no locale suffix) with its string escapes undone;
    // nullopt when absent.
    std::optional<std::string> stringValue(std::string_view key) const;
    // True for "true", false for "false"; nullopt when absent or neither.
    std::optional<bool> booleanValue(std::string_view key) const;

    // A text written as a string value: backslashes, line feeds, tabs and
    // carriage returns escaped, a leading blank as \s.
    static std::string escapeString(std::string_view text);
    // A string value read back; unknown escapes are kept as written.
    static std::string unescapeString(std::string_view value);

private:
    std::map<std::string, std::string, std::less<>> values_;  // as written
};

}  // namespace vantrel
