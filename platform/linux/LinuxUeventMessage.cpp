/*
 * Parses one uevent datagram into action, device path, subsystem and device type, then classifies
 * it. parse takes the header up to the first zero byte and walks the zero-ended KEY=VALUE fields
 * after it; the concerns methods only compare the parsed strings.
 */
#include "platform/linux/LinuxUeventMessage.h"

#include <algorithm>

namespace vantrel {

std::optional<LinuxUeventMessage> LinuxUeventMessage::parse(std::string_view datagram) {
    if (datagram.size() > kMaximumSize) return std::nullopt;
    // Without a zero byte the whole datagram is the header and there are no fields.
    const std::size_t headerEnd = std::min(datagram.find('\0'), datagram.size());
    const std::string_view header = datagram.substr(0, headerEnd);
    const std::size_t at = header.find('@');
    // A header with no '@', or with '@' first (an empty action), is refused before any field is
    // read.
    if (at == std::string_view::npos || at == 0) return std::nullopt;

    LinuxUeventMessage message;
    bool hasAction = false, hasDevicePath = false;
    std::string_view rest = headerEnd < datagram.size() ? datagram.substr(headerEnd + 1) : std::string_view();
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\0'), rest.size());
        const std::string_view field = rest.substr(0, end);
        rest = end < rest.size() ? rest.substr(end + 1) : std::string_view();
        const std::size_t equals = field.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = field.substr(0, equals);
        const std::string_view value = field.substr(equals + 1);
        // A key that appears twice keeps its last value.
        if (key == "ACTION") {
            message.action = value;
            hasAction = true;
        } else if (key == "DEVPATH") {
            message.devicePath = value;
            hasDevicePath = true;
        } else if (key == "SUBSYSTEM") {
            message.subsystem = value;
        } else if (key == "DEVTYPE") {
            message.deviceType = value;
        }
    }
    // Fields win over the header: for "add@/devices/x" followed by ACTION=change, the action is
    // "change".
    if (!hasAction) message.action = header.substr(0, at);
    if (!hasDevicePath) message.devicePath = header.substr(at + 1);
    // The device path may end up empty, as with a header "add@" and no DEVPATH field; only the
    // action and the subsystem are required.
    if (message.action.empty() || message.subsystem.empty()) return std::nullopt;
    return message;
}

bool LinuxUeventMessage::isDeviceListChange() const {
    return action == "add" || action == "remove" || action == "change" || action == "move";
}

bool LinuxUeventMessage::concernsDisks() const {
    return subsystem == "block" && deviceType == "disk" && isDeviceListChange();
}

bool LinuxUeventMessage::concernsNetInterfaces() const { return subsystem == "net" && isDeviceListChange(); }

// Unlike disks and interfaces, a sensor's "change" or "move" requests no rescan.
bool LinuxUeventMessage::concernsSensors() const {
    return subsystem == "hwmon" && (action == "add" || action == "remove");
}

}  // namespace vantrel
