/*
 * Writes and splits Exec command lines. quoteArgument and commandLine write arguments, quoting an
 * argument only when it is empty or holds a reserved character. parseArguments reads a line with a
 * loop over blanks, quoted runs, percent codes and plain characters. Its finish step decides, at
 * each blank and at the end, whether the collected text becomes an argument. Field codes are
 * dropped rather than expanded. The characters escaped inside quotes are the same set that the
 * quoted branch of parseArguments unescapes.
 */
#include "platform/linux/DesktopEntryExec.h"

namespace vantrel {

namespace {
constexpr std::string_view kReservedCharacters = " \t\n\"'\\><~|&;$*?#()`";
// Characters a backslash must precede inside a quoted argument.
constexpr std::string_view kEscapedInQuotes = "\"`$\\";
// Field codes standing for files, URLs, the icon, name or location, and the
// deprecated ones; none of them has a value when the desktop starts a login
// item.
constexpr std::string_view kFieldCodes = "fFuUickdDnNvm";
}  // namespace

std::string DesktopEntryExec::quoteArgument(std::string_view argument) {
    // An empty argument is quoted as "" so that it still reads back as an argument.
    const bool quoted = argument.empty() || argument.find_first_of(kReservedCharacters) != std::string_view::npos;
    std::string out;
    if (quoted) out += '"';
    for (char c : argument) {
        // "%" is doubled both inside and outside quotes: "50%" becomes 50%%, and "a b%" becomes "a
        // b%%".
        if (c == '%')
            out += "%%";
        else if (quoted && kEscapedInQuotes.find(c) != std::string_view::npos)
            (out += '\\') += c;
        else
            out += c;
    }
    if (quoted) out += '"';
    return out;
}

std::string DesktopEntryExec::commandLine(const std::vector<std::string>& arguments) {
    std::string out;
    for (const auto& argument : arguments) {
        if (!out.empty()) out += ' ';
        out += quoteArgument(argument);
    }
    return out;
}

std::optional<std::vector<std::string>> DesktopEntryExec::parseArguments(std::string_view commandLine,
                                                                         std::string& reason) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;  // something (maybe an empty "") was read since the last blank
    // Set while the current argument has held only field codes so far.
    bool onlyFieldCode = false;
    std::size_t i = 0;
    // Runs at each blank and at the end; consecutive blanks add nothing because inArgument is
    // already false.
    auto finish = [&] {
        // An argument that was nothing but a field code expands to nothing.
        if (inArgument && !(onlyFieldCode && current.empty())) arguments.push_back(current);
        current.clear();
        inArgument = onlyFieldCode = false;
    };
    while (i < commandLine.size()) {
        const char c = commandLine[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            finish();
            ++i;
        } else if (c == '"') {
            inArgument = true;
            // A quoted part, even an empty one, makes the argument real, so "" gives an empty
            // argument.
            onlyFieldCode = false;
            for (++i;; ++i) {
                if (i >= commandLine.size()) {
                    reason = "a quote is not closed";
                    return std::nullopt;
                }
                const char q = commandLine[i];
                if (q == '"') break;
                // Only the four quote-escaped characters lose their backslash; "\a" keeps both
                // characters, and a backslash just before the end falls through to the
                // unclosed-quote error.
                if (q == '\\' && i + 1 < commandLine.size() &&
                    kEscapedInQuotes.find(commandLine[i + 1]) != std::string_view::npos) {
                    current += commandLine[++i];
                } else if (q == '%') {
                    // Inside quotes, only "%%" is allowed as a percent code.
                    if (i + 1 < commandLine.size() && commandLine[i + 1] == '%') {
                        current += '%';
                        ++i;
                    } else {
                        reason = "a field code inside a quoted argument";
                        return std::nullopt;
                    }
                } else {
                    current += q;
                }
            }
            // Steps past the closing quote.
            ++i;
        } else if (c == '%') {
            if (i + 1 >= commandLine.size()) {
                reason = "a \"%\" ends the line";
                return std::nullopt;
            }
            const char code = commandLine[i + 1];
            if (code == '%') {
                current += '%';
                onlyFieldCode = false;
            } else if (kFieldCodes.find(code) != std::string_view::npos) {
                // The flag stays set only if nothing else was read for this argument, so "%f"
                // alone vanishes while "x%f" gives "x" and "%f%%" gives "%".
                if (!inArgument || onlyFieldCode) onlyFieldCode = true;
            } else {
                reason = std::string("unknown field code \"%") + code + "\"";
                return std::nullopt;
            }
            inArgument = true;
            i += 2;
        } else {
            current += c;
            inArgument = true;
            onlyFieldCode = false;
            ++i;
        }
    }
    finish();
    // A line that is empty, holds only dropped field codes or starts with an empty argument has no
    // program.
    if (arguments.empty() || arguments.front().empty()) {
        reason = "no program";
        return std::nullopt;
    }
    return arguments;
}

}  // namespace vantrel
