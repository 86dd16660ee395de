#pragma once

// The registry's network interfaces from sysfs: an "IONetworkInterface" entry
// per /sys/class/net device below its device's ancestors, with "BSD Name" and
// the 20-byte statistics block read from /proc/net/dev at each lookup.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/LinuxIORegistryProvider.h"
#include "platform/linux/LinuxSysfsTree.h"

namespace vantrel {

class LinuxNetRegistryProvider : public LinuxIORegistryProvider {
public:
    explicit LinuxNetRegistryProvider(std::string root = "/");

    std::string kind() const override { return "net"; }
    void buildSubtree(std::vector<KVXIORegistryRecord>& records) override;

    // The statistics block of one interface in a /proc/net/dev text: packets
    // and errors in, packets and errors out, collisions, as 32-bit words in
    // the host's order; none when the interface has no well-formed line.
    static std::optional<KVXData> parseStatisticsBlock(std::string_view text, std::string_view interfaceName);

private:
    LinuxSysfsTree tree_;
};

}  // namespace vantrel
