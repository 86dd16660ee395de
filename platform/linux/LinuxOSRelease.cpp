/*
 * Reads the os-release key=value file under a root directory and picks out name, version and
 * build, using VERSION_CODENAME as the build when BUILD_ID is missing or empty.
 */
#include "platform/linux/LinuxOSRelease.h"

#include "foundation/KVXFileUtilities.h"
#include "platform/linux/LinuxTextScanner.h"

namespace vantrel {

namespace {
// A value as os-release writes it: bare, or in single or double quotes with
// backslash escapes.
std::string unquote(std::string_view value) {
    // Only a value with the same quote at both ends is unquoted; a backslash keeps the next
    // character, so the quoted text a\"b gives a"b.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
        std::string out;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            out += value[i];
        }
        return out;
    }
    return std::string(value);
}
}  // namespace

LinuxOSRelease::LinuxOSRelease(std::string root) : root_(std::move(root)) {
    // One trailing slash is dropped so the joined file path does not double it.
    if (!root_.empty() && root_.back() == '/') root_.pop_back();
}

KVXOSReleaseFields LinuxOSRelease::parse(std::string_view text) {
    KVXOSReleaseFields fields;
    std::string codename;
    while (!text.empty()) {
        const std::string_view line = LinuxTextScanner::nextLine(text);
        // Only a # in the first column starts a comment; names are not trimmed, and a later line
        // for the same name overwrites an earlier one.
        if (line.starts_with('#')) continue;
        const auto assignment = LinuxTextScanner::splitAt(line, '=');
        if (!assignment) continue;
        const std::string_view name = assignment->first;
        std::string value = unquote(assignment->second);
        if (name == "NAME")
            fields.productName = value;
        else if (name == "VERSION_ID")
            fields.version = value;
        else if (name == "BUILD_ID")
            fields.build = value;
        else if (name == "VERSION_CODENAME")
            codename = value;
    }
    if (fields.build.empty()) fields.build = codename;
    return fields;
}

std::optional<KVXOSReleaseFields> LinuxOSRelease::read() {
    std::string text;
    // An empty or unreadable /etc file falls back to the /usr/lib one.
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        if (KVXFileUtilities::readFile(root_ + file, text, 64 * 1024) == KVXFileUtilities::ReadResult::Ok &&
            !text.empty())
            return parse(text);
    }
    return std::nullopt;
}

}  // namespace vantrel
