#pragma once

// The command line of a desktop entry's Exec key, as the Desktop Entry rules
// define it. Arguments are separated by blanks; an argument holding a
// reserved character (blank, quote, "$", "\", "`", "*", "?", ...) is enclosed
// in double quotes, inside which '"', '`', '$' and '\' are preceded by a
// backslash. A literal "%" is written "%%"; other "%" codes are field codes
// the launcher expands.
//
// These functions work on the value after its string escapes are undone
// (DesktopEntry::stringValue) and give one to be escaped
// (DesktopEntry::escapeString) before it is written, so that a backslash in
// an argument is four backslashes in the file.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class DesktopEntryExec {
public:
    // ARGUMENT as it is written on a command line: quoted where it holds a
    // reserved character or is empty, "%" doubled.
    static std::string quoteArgument(std::string_view argument);
    // The arguments quoted and joined by blanks.
    static std::string commandLine(const std::vector<std::string>& arguments);

    // The arguments of a command line as a login starts it: quoting undone,
    // "%%" made "%", field codes for files and URLs (%f %F %u %U) and the
    // deprecated ones dropped, %i %c %k dropped as well (the launcher has no
    // icon, name or location to give). nullopt when the line is empty, a
    // quote is not closed, a field code is unknown or a quoted argument holds
    // one.
    static std::optional<std::vector<std::string>> parseArguments(std::string_view commandLine, std::string& reason);
};

}  // namespace vantrel
