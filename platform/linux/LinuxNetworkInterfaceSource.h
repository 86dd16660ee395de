#pragma once

// The interface table of this system: the counters of every interface from
// /proc/net/dev under `root` (64-bit, collisions included), and the addresses
// of one rtnetlink address dump per table read, joined by interface index.
// Addresses are grouped by the interface that holds them, in the kernel's
// order, so an IPv4 alias labelled "eth0:1" stays with eth0.
//
// IPv6 address flags come from the 32-bit IFA_FLAGS and IFA_PROTO of the dump
// and are given in the bits the system names: tentative, optimistic,
// duplicated (DAD failed), deprecated, temporary, no duplicate detection,
// secured (stable privacy), dynamic (not permanent) and autoconfigured (from
// a router announcement, or a base for temporary addresses).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "instruments/KVXNetworkInterfaceSource.h"
#include "platform/linux/LinuxNetlinkAddressDump.h"
#include "platform/linux/LinuxProcFile.h"

namespace vantrel {

class LinuxNetworkInterfaceSource : public KVXNetworkInterfaceSource {
public:
    explicit LinuxNetworkInterfaceSource(std::string root = "/");

    ReadResult readInterfaceTable(std::vector<KVXNetInterfaceRecord>& interfaces) override;
    bool readAddressesOfInterface(std::string_view name, KVXNetInterfaceAddresses& addresses) override;

    // The interfaces of a /proc/net/dev text with their counters, in file
    // order, written over the records already in `interfaces` (their
    // addresses are emptied, their buffers kept). Malformed lines are
    // skipped. The index of each record is 0.
    static void parseInterfaceCounters(std::string_view text, std::vector<KVXNetInterfaceRecord>& interfaces);

    // The flag word of an IPv6 address from the kernel's flags and address
    // protocol.
    static std::int32_t ipv6AddressFlags(std::uint32_t kernelFlags, std::optional<std::uint8_t> protocol);

    // Appends the address as text to `addresses` (the IPv6 flags as well),
    // reusing the buffers of elements beyond `counts` ({IPv4, IPv6}).
    static void appendAddress(const LinuxInterfaceAddress& address, KVXNetInterfaceAddresses& addresses,
                              std::pair<std::size_t, std::size_t>& counts);

private:
    // The record of the interface with this index, or null; learns the
    // index's name from the kernel when it is new.
    KVXNetInterfaceRecord* recordWithIndex(std::vector<KVXNetInterfaceRecord>& interfaces, std::uint32_t index);
    // The name of the interface with this index, from the names learnt.
    const std::string* knownName(std::uint32_t index) const;
    const std::string& learnName(std::uint32_t index);

    LinuxProcFile counters_;
    LinuxNetlinkAddressDump dump_;
    // Names of interface indexes as learnt from the kernel (interfaces are
    // renamed only while down, and then are checked again).
    std::vector<std::pair<std::uint32_t, std::string>> names_;
    std::vector<std::pair<std::size_t, std::size_t>> counts_;
};

}  // namespace vantrel
