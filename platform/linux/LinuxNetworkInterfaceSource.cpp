/*
 * Builds the interface table in two passes: parseInterfaceCounters turns the /proc/net/dev text
 * into records with index 0, then each address of one netlink dump is matched to a record by
 * interface index through recordWithIndex. The first time an index is seen, recordWithIndex binds
 * it to the record of the same name. names_ caches index-to-name pairs learnt through dump_ across
 * readings. counts_ holds, per record, how many IPv4 and IPv6 addresses the current dump has
 * written so far. Strings and address lists are overwritten in place and then cut to the new
 * counts, so buffers from the previous reading are reused.
 */
#include "platform/linux/LinuxNetworkInterfaceSource.h"

#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <sys/socket.h>

#include "platform/linux/LinuxTextScanner.h"

namespace vantrel {

namespace {
using Scan = LinuxTextScanner;

// A few hundred bytes per interface; far more would not be a kernel's.
constexpr std::size_t kMaximumCountersSize = 4 * 1024 * 1024;
// Interface names have at most 15 bytes.
constexpr std::size_t kMaximumNameLength = 15;
// Fields of an interface's line: eight received, eight sent.
constexpr int kCounterFields = 16;
// Index names learnt are forgotten beyond this many (interfaces created and
// removed again and again).
constexpr std::size_t kMaximumKnownNames = 1024;
// The address protocol of addresses made from a router announcement.
constexpr std::uint8_t kProtocolKernelRouterAnnouncement = 2;

// Writes TEXT at POSITION, reusing the string already there; callers step POSITION up by one from
// 0, so when it is not below the size it equals it and emplace_back lands at POSITION.
template <typename Text>
void assignAt(std::vector<std::string>& list, std::size_t position, const Text& text) {
    if (position < list.size())
        list[position].assign(text);
    else
        list.emplace_back(text);
}
}  // namespace

LinuxNetworkInterfaceSource::LinuxNetworkInterfaceSource(std::string root)
    : counters_(linuxPathUnderRoot(root, "/proc/net/dev"), 4096, kMaximumCountersSize) {}

void LinuxNetworkInterfaceSource::parseInterfaceCounters(std::string_view text,
                                                         std::vector<KVXNetInterfaceRecord>& interfaces) {
    std::size_t count = 0;
    while (!text.empty()) {
        std::string_view line = Scan::nextLine(text);
        // "  NAME: rx-bytes rx-packets rx-errs ... tx-bytes tx-packets tx-errs tx-drop tx-fifo tx-colls ..."
        // Names hold no colon; the two header lines hold none either.
        const auto parts = Scan::splitAt(line, ':');
        // Lines without a colon, such as the two header lines or a blank line, are skipped.
        if (!parts) continue;
        const std::string_view name = Scan::trim(parts->first);
        // A name that is empty, longer than 15 bytes or holds a blank or tab marks a malformed
        // line, which is skipped without touching a record.
        if (name.empty() || name.size() > kMaximumNameLength || name.find_first_of(" \t") != std::string_view::npos)
            continue;
        std::string_view fields = parts->second;
        std::uint64_t value[kCounterFields];
        int parsed = 0;
        for (; parsed < kCounterFields; ++parsed) {
            auto number = Scan::parseDecimal(Scan::nextField(fields));
            if (!number) break;
            value[parsed] = *number;
        }
        // Fewer than 16 decimal fields (a short line or a non-number) drops the whole line; fields
        // after the sixteenth are ignored.
        if (parsed < kCounterFields) continue;
        // Records are reused in file order: a new one is added only when every existing one is
        // already used in this pass, and the resize at the end drops records left from a longer
        // previous text.
        if (count == interfaces.size()) interfaces.emplace_back();
        KVXNetInterfaceRecord& record = interfaces[count++];
        record.name.assign(name);
        record.index = 0;
        // Indexes 0 to 7 are the receive fields and 8 to 15 the send fields, so value[8] is sent
        // bytes and value[13] the send collisions.
        record.statistics = {.packetsReceived = value[1],
                             .receiveErrors = value[2],
                             .bytesReceived = value[0],
                             .packetsSent = value[9],
                             .sendErrors = value[10],
                             .bytesSent = value[8],
                             .collisions = value[13]};
    }
    interfaces.resize(count);
}

std::int32_t LinuxNetworkInterfaceSource::ipv6AddressFlags(std::uint32_t kernelFlags,
                                                           std::optional<std::uint8_t> protocol) {
    namespace Flag = KVXIPv6AddressFlag;
    // Kernel bits that translate one to one; each set kernel bit sets its counterpart, and kernel
    // bits not listed are dropped.
    static constexpr std::pair<std::uint32_t, std::int32_t> kSameMeaning[] = {
        {IFA_F_TENTATIVE, Flag::tentative},    {IFA_F_OPTIMISTIC, Flag::optimistic},
        {IFA_F_DADFAILED, Flag::duplicated},   {IFA_F_DEPRECATED, Flag::deprecated},
        {IFA_F_TEMPORARY, Flag::temporary},    {IFA_F_NODAD, Flag::noDuplicateDetection},
        {IFA_F_STABLE_PRIVACY, Flag::secured},
    };
    std::int32_t flags = 0;
    for (const auto& [kernel, system] : kSameMeaning)
        if (kernelFlags & kernel) flags |= system;
    // Addresses that expire: all but those configured by hand.
    if (!(kernelFlags & IFA_F_PERMANENT)) flags |= Flag::dynamic;
    // Made by stateless autoconfiguration, or the base of temporary addresses.
    if (protocol == kProtocolKernelRouterAnnouncement || (kernelFlags & IFA_F_MANAGETEMPADDR))
        flags |= Flag::autoconfigured;
    return flags;
}

void LinuxNetworkInterfaceSource::appendAddress(const LinuxInterfaceAddress& address,
                                                KVXNetInterfaceAddresses& addresses,
                                                std::pair<std::size_t, std::size_t>& counts) {
    char text[INET6_ADDRSTRLEN];
    // An address inet_ntop cannot format is dropped and leaves both counts unchanged;
    // INET6_ADDRSTRLEN fits either family's text.
    if (!::inet_ntop(address.family, address.address.data(), text, sizeof text)) return;
    if (address.family == AF_INET) {
        assignAt(addresses.ipv4, counts.first++, text);
        return;
    }
    // Every family other than AF_INET that inet_ntop accepted goes to the IPv6 lists; text and
    // flags share POSITION, so ipv6 and ipv6Flags stay parallel.
    const std::size_t position = counts.second++;
    assignAt(addresses.ipv6, position, text);
    const std::int32_t flags = ipv6AddressFlags(address.flags, address.protocol);
    if (position < addresses.ipv6Flags.size())
        addresses.ipv6Flags[position] = flags;
    else
        addresses.ipv6Flags.push_back(flags);
}

// Linear search of the cached pairs; null when the index was never learnt or the cache was cleared
// since.
const std::string* LinuxNetworkInterfaceSource::knownName(std::uint32_t index) const {
    for (const auto& [known, name] : names_)
        if (known == index) return &name;
    return nullptr;
}

// Returns the cached entry for INDEX, creating an empty one when absent, and has
// dump_.interfaceName fill it on every call, so a cached name is asked again rather than kept.
// Once 1024 indexes are held, the whole cache is dropped before adding, so a pointer from
// knownName must not be kept across this call.
const std::string& LinuxNetworkInterfaceSource::learnName(std::uint32_t index) {
    std::string* entry = nullptr;
    for (auto& [known, name] : names_)
        if (known == index) entry = &name;
    if (!entry) {
        if (names_.size() >= kMaximumKnownNames) names_.clear();
        entry = &names_.emplace_back(index, std::string()).second;
    }
    dump_.interfaceName(index, *entry);
    return *entry;
}

KVXNetInterfaceRecord* LinuxNetworkInterfaceSource::recordWithIndex(std::vector<KVXNetInterfaceRecord>& interfaces,
                                                                    std::uint32_t index) {
    // An index already bound in this reading is found directly; all records start with index 0
    // after parsing.
    for (KVXNetInterfaceRecord& record : interfaces)
        if (record.index == index) return &record;
    // Binds INDEX to the first still-unbound record with this name; an empty name matches nothing.
    // Example: the first address of index 2 finds no record with index 2, the cached name eth0
    // matches the eth0 record, and that record takes index 2 for later addresses.
    auto withName = [&](const std::string& name) -> KVXNetInterfaceRecord* {
        if (name.empty()) return nullptr;
        for (KVXNetInterfaceRecord& record : interfaces)
            if (record.index == 0 && record.name == name) {
                record.index = index;
                return &record;
            }
        return nullptr;
    };
    // The cached name is tried first; when it matches no unbound record the name is learnt again
    // and tried once more, and null leaves the address unassigned.
    if (const std::string* name = knownName(index))
        if (auto* record = withName(*name)) return record;
    // A new index, or one whose interface was renamed: the kernel knows.
    return withName(learnName(index));
}

KVXNetworkInterfaceSource::ReadResult LinuxNetworkInterfaceSource::readInterfaceTable(
    std::vector<KVXNetInterfaceRecord>& interfaces) {
    const auto text = counters_.read();
    if (!text) return ReadResult::countersUnreadable;
    parseInterfaceCounters(*text, interfaces);

    // Must follow the parse, since counts_ gets one zeroed {IPv4, IPv6} pair per record.
    counts_.assign(interfaces.size(), {0, 0});
    const bool dumped = dump_.dump([&](const LinuxInterfaceAddress& address) {
        KVXNetInterfaceRecord* record = recordWithIndex(interfaces, address.interfaceIndex);
        if (!record) return;
        // The record's offset in the vector selects its count pair.
        appendAddress(address, record->addresses, counts_[static_cast<std::size_t>(record - interfaces.data())]);
    });
    // On a failed dump the counters already parsed stay in INTERFACES.
    if (!dumped) return ReadResult::addressesUnreadable;
    // Cuts each address list to what this dump wrote, dropping entries from the previous reading
    // that were not overwritten.
    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        KVXNetInterfaceAddresses& addresses = interfaces[i].addresses;
        addresses.ipv4.resize(counts_[i].first);
        addresses.ipv6.resize(counts_[i].second);
        addresses.ipv6Flags.resize(counts_[i].second);
    }
    return ReadResult::ok;
}

bool LinuxNetworkInterfaceSource::readAddressesOfInterface(std::string_view name, KVXNetInterfaceAddresses& addresses) {
    addresses.clear();
    if (name.empty()) return false;
    std::pair<std::size_t, std::size_t> counts{0, 0};
    const bool dumped = dump_.dump([&](const LinuxInterfaceAddress& address) {
        const std::string* known = knownName(address.interfaceIndex);
        // An unknown index, or one cached with an empty name, is learnt from dump_; addresses are
        // then matched by name, not by index.
        if (!known || known->empty()) known = &learnName(address.interfaceIndex);
        if (*known == name) appendAddress(address, addresses, counts);
    });
    // False when NAME is empty, the dump fails, or no address of that interface was found.
    return dumped && !addresses.empty();
}

}  // namespace vantrel
