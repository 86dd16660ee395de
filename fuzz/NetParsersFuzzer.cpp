// Arbitrary bytes through the network interface parsers. The first byte picks
// the parser: even, the rest is an rtnetlink datagram for the address-dump
// parser; odd, the rest is a /proc/net/dev text for the counter parser.
// Besides not reading outside the bytes, each keeps promises that hold for
// any input: every address visited lies inside the datagram and has the size
// of its family, and every record has a name of at most 15 bytes found in
// the text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <sys/socket.h>
#include <vector>

#include "platform/linux/LinuxNetlinkAddressDump.h"
#include "platform/linux/LinuxNetworkInterfaceSource.h"

using namespace vantrel;

namespace {
void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "net parsers: %s\n", what);
    std::abort();
}

void fuzzDatagram(std::span<const std::byte> datagram) {
    // A copy of exactly the input's size, so that reading past it is caught.
    const std::vector<std::byte> bytes(datagram.begin(), datagram.end());
    const std::byte* begin = bytes.data();
    const std::byte* end = begin + bytes.size();
    KVXNetInterfaceAddresses addresses;
    std::pair<std::size_t, std::size_t> counts{0, 0};
    // Sequence numbers 0 and 1 both, so that messages of either are visited.
    for (std::uint32_t sequence : {0u, 1u}) {
        LinuxNetlinkAddressDump::parseDatagram(bytes, sequence, [&](const LinuxInterfaceAddress& address) {
            check(address.family == AF_INET || address.family == AF_INET6, "a family without addresses");
            check(address.address.size() == (address.family == AF_INET ? 4u : 16u), "an address of the wrong size");
            check(address.address.data() >= begin && address.address.data() + address.address.size() <= end,
                  "an address outside the datagram");
            const auto* label = reinterpret_cast<const std::byte*>(address.label.data());
            check(address.label.empty() || (label >= begin && label + address.label.size() < end),
                  "a label outside the datagram");
            LinuxNetworkInterfaceSource::appendAddress(address, addresses, counts);
        });
    }
    check(addresses.ipv6.size() == addresses.ipv6Flags.size(), "IPv6 addresses without their flags");
}

void fuzzCounters(std::string_view text) {
    std::vector<KVXNetInterfaceRecord> records(2);
    LinuxNetworkInterfaceSource::parseInterfaceCounters(text, records);
    for (const auto& record : records) {
        check(!record.name.empty() && record.name.size() <= 15, "a name of the wrong length");
        check(text.find(record.name) != std::string_view::npos, "a name not in the text");
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto* bytes = reinterpret_cast<const std::byte*>(data + 1);
    if (data[0] % 2 == 0)
        fuzzDatagram(std::span(bytes, size - 1));
    else
        fuzzCounters(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
}
