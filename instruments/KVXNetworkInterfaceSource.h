#pragma once

// Where the network interface instrument gets its interface table: the
// counters of every interface together with its addresses. Each platform
// provides its own through KVXSources; tests provide fakes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// Counters since the interface was created, as the kernel keeps them (64-bit).
struct KVXNetInterfaceStatistics {
    std::uint64_t packetsReceived = 0;
    std::uint64_t receiveErrors = 0;
    std::uint64_t bytesReceived = 0;
    std::uint64_t packetsSent = 0;
    std::uint64_t sendErrors = 0;
    std::uint64_t bytesSent = 0;
    std::uint64_t collisions = 0;

    bool operator==(const KVXNetInterfaceStatistics&) const = default;
};

// The per-address flags of an IPv6 address, in the bits the system names
// (those of the BSD systems' interface-address flags).
namespace KVXIPv6AddressFlag {
inline constexpr std::int32_t anycast = 0x1;
inline constexpr std::int32_t tentative = 0x2;
inline constexpr std::int32_t duplicated = 0x4;
inline constexpr std::int32_t detached = 0x8;
inline constexpr std::int32_t deprecated = 0x10;
inline constexpr std::int32_t noDuplicateDetection = 0x20;
inline constexpr std::int32_t autoconfigured = 0x40;
inline constexpr std::int32_t temporary = 0x80;
inline constexpr std::int32_t dynamic = 0x100;
inline constexpr std::int32_t optimistic = 0x200;
inline constexpr std::int32_t secured = 0x400;
}  // namespace KVXIPv6AddressFlag

// The addresses of one interface in the order the system lists them; one flag
// word per IPv6 address.
struct KVXNetInterfaceAddresses {
    std::vector<std::string> ipv4;
    std::vector<std::string> ipv6;
    std::vector<std::int32_t> ipv6Flags;

    void clear() {
        ipv4.clear();
        ipv6.clear();
        ipv6Flags.clear();
    }
    bool empty() const { return ipv4.empty() && ipv6.empty(); }
    bool operator==(const KVXNetInterfaceAddresses&) const = default;
};

// One interface of a table read: it has counters; the addresses may be empty.
struct KVXNetInterfaceRecord {
    // The device name, such as "eth0".
    std::string name;
    // The system's interface index; 0 when unknown. A name seen again under
    // another index is another interface (removed and created anew).
    std::uint32_t index = 0;
    KVXNetInterfaceStatistics statistics;
    KVXNetInterfaceAddresses addresses;

    bool operator==(const KVXNetInterfaceRecord&) const = default;
};

class KVXNetworkInterfaceSource {
public:
    enum class ReadResult {
        ok,
        // The counters could not be read.
        countersUnreadable,
        // The counters were read, the addresses could not be.
        addressesUnreadable,
    };

    virtual ~KVXNetworkInterfaceSource() = default;

    // Replaces the contents of `interfaces` with one record per interface
    // that has counters, each with its addresses. Records, strings and lists
    // keep their capacity from read to read. On failure the contents are
    // unspecified.
    virtual ReadResult readInterfaceTable(std::vector<KVXNetInterfaceRecord>& interfaces) = 0;

    // The addresses of the interface with this device name, from a read of
    // their own. False when the addresses cannot be read or none belongs to
    // the name.
    virtual bool readAddressesOfInterface(std::string_view name, KVXNetInterfaceAddresses& addresses) = 0;
};

}  // namespace vantrel
