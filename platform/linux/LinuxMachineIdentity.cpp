/*
 * Finds an identifier for this machine: the machine-id files below the root first, then the host
 * name. parse accepts only a single line of 32 hexadecimal digits; hostName accepts only names
 * made of a narrow character set.
 */
#include "platform/linux/LinuxMachineIdentity.h"

#include <unistd.h>

#include <climits>

#include "foundation/KVXFileUtilities.h"
#include "platform/linux/LinuxTextScanner.h"

namespace vantrel {

namespace {
constexpr std::size_t kMachineIdLength = 32;

bool isHostNameCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' ||
           c == '.';
}
}  // namespace

LinuxMachineIdentity::LinuxMachineIdentity(std::string root) : root_(std::move(root)) {
    // Drops one trailing slash so the default "/" root yields the absolute paths unchanged.
    if (!root_.empty() && root_.back() == '/') root_.pop_back();
}

std::string LinuxMachineIdentity::parse(std::string_view text) {
    // One line only; its line feed is optional.
    const std::string_view line = LinuxTextScanner::nextLine(text);
    // Anything left after the first line, even a blank second line, rejects the text.
    if (!text.empty() || line.size() != kMachineIdLength || !LinuxTextScanner::isHexDigits(line)) return {};
    return std::string(line);
}

std::string LinuxMachineIdentity::hostName() {
    char buffer[HOST_NAME_MAX + 1] = {};
    // Passing one byte less than the buffer keeps a terminating NUL even when the name is
    // truncated.
    if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
    std::string_view name(buffer);
    if (name.empty() || name == "." || name == "..") return {};
    for (char c : name)
        if (!isHostNameCharacter(c)) return {};
    return std::string(name);
}

std::string LinuxMachineIdentity::read() const {
    std::string text;
    // A file that is missing, unreadable or holds no valid identifier falls through to the next
    // source, and finally to the host name.
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        if (KVXFileUtilities::readFile(root_ + file, text, 4096) != KVXFileUtilities::ReadResult::Ok) continue;
        if (std::string identifier = parse(text); !identifier.empty()) return identifier;
    }
    return hostName();
}

}  // namespace vantrel
