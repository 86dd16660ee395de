#pragma once

// One kernel device event as the kernel broadcasts it on a
// NETLINK_KOBJECT_UEVENT socket: a header "ACTION@DEVPATH" and then
// "KEY=VALUE" fields, each ended by a zero byte. The fields are hints that a
// device may have changed, never facts: whoever reacts reads the device tree
// again.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

class LinuxUeventMessage {
public:
    // Largest datagram the listener reads; the kernel's own are under 2.5 KiB.
    static constexpr std::size_t kMaximumSize = 8192;

    std::string action;      // "add", "remove", "change", "move", "bind"...
    std::string devicePath;  // below /sys, "/devices/virtual/net/veth0"
    std::string subsystem;   // "block", "net"...
    std::string deviceType;  // "disk" or "partition" for block devices; often empty

    // The message in a datagram; none when it is not a kernel event (no
    // "ACTION@DEVPATH" header, a message of the device manager's own format,
    // more than kMaximumSize bytes) or lacks the action or the subsystem.
    // Fields without "=" are skipped; a missing ACTION or DEVPATH field is
    // taken from the header.
    static std::optional<LinuxUeventMessage> parse(std::string_view datagram);

    // True for an event that can add, remove or rename a whole disk: a block
    // device of type "disk" added, removed, changed (a loop device attached or
    // detached) or moved.
    bool concernsDisks() const;
    // The same for network interfaces.
    bool concernsNetInterfaces() const;
    // A hardware monitoring device (fans, temperatures) added or removed.
    bool concernsSensors() const;

private:
    bool isDeviceListChange() const;
};

}  // namespace vantrel
