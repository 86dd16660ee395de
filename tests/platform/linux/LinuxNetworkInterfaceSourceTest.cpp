/*
 * Tests the Linux interface source without a kernel: counter text from fixture files, the mapping
 * of kernel IPv6 address flags to the instrument's bits and words, and netlink address dumps built
 * by hand. Datagram chains RTM_NEWADDR, DONE and ERROR messages into one byte buffer with
 * netlink's header and attribute alignment, and parse runs the dump parser over it, turning each
 * reported address into a Seen record so whole lists compare with ==. typicalDump and
 * kTypicalAddresses are the shared input and its expected output; later tests extend, damage or
 * cut that input and check what survives.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include "instruments/KVXNetInterfaceInstrument.h"
#include "platform/linux/LinuxNetlinkAddressDump.h"
#include "platform/linux/LinuxNetworkInterfaceSource.h"
#include "tests/support/FakeNetworkInterfaceSource.h"
#include "tests/support/FixtureRoot.h"

using namespace vantrel;

namespace {

using Source = LinuxNetworkInterfaceSource;
using Dump = LinuxNetlinkAddressDump;
using Names = std::vector<std::string>;

// Wraps the out-parameter form so expectations can compare a returned list; starting empty means
// the result holds only what this text yields.
std::vector<KVXNetInterfaceRecord> parseCounters(std::string_view text) {
    std::vector<KVXNetInterfaceRecord> records;
    Source::parseInterfaceCounters(text, records);
    return records;
}

Names namesOf(const std::vector<KVXNetInterfaceRecord>& records) {
    Names names;
    for (const auto& record : records) names.push_back(record.name);
    return names;
}

// Netlink messages built byte by byte, as the kernel lays them out.
class Datagram {
public:
    using Bytes = std::vector<std::byte>;

    // rta_len counts the 4-byte header plus the value without padding, while the buffer is rounded
    // up to 4 bytes and zero-filled: a 4-byte IPv4 value gives length 8 in 8 bytes, the label
    // "eth0" with its NUL gives length 9 in 12 bytes.
    static Bytes attribute(std::uint16_t type, const void* value, std::size_t size) {
        Bytes bytes(NLA_ALIGN(sizeof(rtattr) + size));
        const rtattr header{static_cast<unsigned short>(sizeof(rtattr) + size), type};
        std::memcpy(bytes.data(), &header, sizeof header);
        if (size) std::memcpy(bytes.data() + sizeof header, value, size);
        return bytes;
    }
    // The copy supplies a NUL after the text; with terminated false that NUL falls outside the
    // length, so the parser sees a label without one.
    static Bytes text(std::uint16_t type, std::string_view value, bool terminated = true) {
        std::string copy(value);
        return attribute(type, copy.c_str(), copy.size() + (terminated ? 1 : 0));
    }
    static Bytes word(std::uint16_t type, std::uint32_t value) { return attribute(type, &value, sizeof value); }
    static Bytes ipv4(std::uint16_t type, const char* address) {
        in_addr bytes{};
        inet_pton(AF_INET, address, &bytes);
        return attribute(type, &bytes, sizeof bytes);
    }
    static Bytes ipv6(std::uint16_t type, const char* address) {
        in6_addr bytes{};
        inet_pton(AF_INET6, address, &bytes);
        return attribute(type, &bytes, sizeof bytes);
    }

    // An RTM_NEWADDR message with these attributes.
    Datagram& address(std::uint8_t family, std::uint32_t index, std::uint8_t flags, std::vector<Bytes> attributes,
                      std::uint32_t sequence = 7) {
        // The body opens with the ifaddrmsg header padded to netlink alignment; prefix length and
        // scope stay zero, and the attributes follow in the order given.
        Bytes body(NLMSG_ALIGN(sizeof(ifaddrmsg)));
        ifaddrmsg header{};
        header.ifa_family = family;
        header.ifa_flags = flags;
        header.ifa_index = index;
        std::memcpy(body.data(), &header, sizeof header);
        for (const Bytes& a : attributes) body.insert(body.end(), a.begin(), a.end());
        return message(RTM_NEWADDR, body, sequence);
    }
    // nlmsg_len counts header and body unpadded, then the whole buffer is padded to 4 bytes so the
    // next message starts aligned; every message carries NLM_F_MULTI, and the default sequence 7
    // matches the default of parse.
    Datagram& message(std::uint16_t type, const Bytes& body, std::uint32_t sequence = 7) {
        nlmsghdr header{};
        header.nlmsg_len = static_cast<std::uint32_t>(sizeof header + body.size());
        header.nlmsg_type = type;
        header.nlmsg_flags = NLM_F_MULTI;
        header.nlmsg_seq = sequence;
        const auto* raw = reinterpret_cast<const std::byte*>(&header);
        bytes.insert(bytes.end(), raw, raw + sizeof header);
        bytes.insert(bytes.end(), body.begin(), body.end());
        bytes.resize(NLMSG_ALIGN(bytes.size()));
        return *this;
    }
    // A DONE message with a 4-byte zero body; error() sends an NLMSG_ERROR whose nlmsgerr body is
    // all zero bytes.
    Datagram& done(std::uint32_t sequence = 7) { return message(NLMSG_DONE, Bytes(4), sequence); }
    Datagram& error() { return message(NLMSG_ERROR, Bytes(sizeof(nlmsgerr)), 7); }

    // Each builder call appends here, so messages sit in the datagram in call order.
    Bytes bytes;
};

// What the parser reports of each address, as text.
struct Seen {
    std::uint32_t index;
    std::string address;
    std::uint32_t flags;
    // Empty when the message had no IFA_PROTO attribute, as for both IPv4 entries of
    // kTypicalAddresses.
    std::optional<std::uint8_t> protocol;
    std::string label;
    bool operator==(const Seen&) const = default;
};

// Lets gtest print differing records; flags appear in hex to match the kernel constants, and a
// missing protocol shows as -1.
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << "{" << seen.index << " " << seen.address << " 0x" << std::hex << seen.flags << std::dec << " proto "
               << (seen.protocol ? int(*seen.protocol) : -1) << " '" << seen.label << "'}";
}

// Collects the callbacks in the order the parser makes them and returns them with its result, so a
// test sees both what was delivered and how the datagram ended.
std::pair<Dump::ParseResult, std::vector<Seen>> parse(std::span<const std::byte> bytes, std::uint32_t sequence = 7) {
    std::vector<Seen> seen;
    const auto result = Dump::parseDatagram(bytes, sequence, [&](const LinuxInterfaceAddress& address) {
        char text[INET6_ADDRSTRLEN] = "?";
        inet_ntop(address.family, address.address.data(), text, sizeof text);
        seen.push_back({address.interfaceIndex, text, address.flags, address.protocol, std::string(address.label)});
    });
    return {result, seen};
}

using D = Datagram;

// An IPv4 address with its alias and an IPv6 address, as one dump sends them.
Datagram typicalDump() {
    Datagram d;
    // IFA_ADDRESS and IFA_LOCAL agree here, and IFA_FLAGS repeats the header's flag byte.
    d.address(AF_INET, 2, 0x80,
              {D::ipv4(IFA_ADDRESS, "192.0.2.10"), D::ipv4(IFA_LOCAL, "192.0.2.10"), D::text(IFA_LABEL, "eth0"),
               D::word(IFA_FLAGS, 0x80)});
    // Only IFA_LOCAL gives this address; the alias label is reported as it stands.
    d.address(AF_INET, 2, 0x81, {D::ipv4(IFA_LOCAL, "192.0.2.11"), D::text(IFA_LABEL, "eth0:1")});
    std::uint8_t protocol = 2;
    // The header's flag byte is 0 but IFA_FLAGS holds 0x900, and the expected 0x900 shows the
    // 32-bit attribute wins; with no IFA_LABEL the label is empty.
    d.address(AF_INET6, 2, 0x00,
              {D::ipv6(IFA_ADDRESS, "2001:db8::10"), D::word(IFA_FLAGS, 0x900), D::attribute(IFA_PROTO, &protocol, 1)});
    return d;
}

const std::vector<Seen> kTypicalAddresses = {
    {2, "192.0.2.10", 0x80, std::nullopt, "eth0"},
    {2, "192.0.2.11", 0x81, std::nullopt, "eth0:1"},
    {2, "2001:db8::10", 0x900, 2, ""},
};

}  // namespace

TEST(LinuxNetworkInterfaceSource, CountersComeFromEveryWellFormedLine) {
    // Fixture lines come back in file order, each as one record.
    const auto records = parseCounters(test::readFixture("proc-net-dev/desktop"));
    ASSERT_EQ(namesOf(records), (Names{"lo", "eth0", "enx00e04c680001"}));
    // Received bytes, packets, errors; sent bytes, packets, errors; collisions.
    EXPECT_EQ(records[1].statistics, (KVXNetInterfaceStatistics{9513, 3, 18446744073709551615u, 5283, 4, 448902, 9}));
    EXPECT_EQ(records[2].statistics, (KVXNetInterfaceStatistics{41, 0, 5000000000, 42, 1, 6000000000, 2}));
    // Counter text carries no interface index, so every record has 0.
    for (const auto& record : records) EXPECT_EQ(record.index, 0u);
}

TEST(LinuxNetworkInterfaceSource, MalformedCounterLinesAreSkipped) {
    const std::pair<const char*, Names> cases[] = {
        // Short, not numbers, too large, no name, a blank in the name, a name
        // too long, no colon, a sign.
        {"proc-net-dev/malformed", {"eth0", "eth6"}},
        // Cut short in the middle of a line.
        {"proc-net-dev/truncated", {"lo"}},
    };
    for (const auto& [fixture, names] : cases) {
        // Records of an earlier read are written over.
        std::vector<KVXNetInterfaceRecord> records(5);
        records[0].name = "old";
        records[0].index = 4;
        Source::parseInterfaceCounters(test::readFixture(fixture), records);
        EXPECT_EQ(namesOf(records), names) << fixture;
        EXPECT_EQ(records[0].index, 0u);
    }
    // Empty text gives an empty list, not an error.
    EXPECT_EQ(parseCounters(""), std::vector<KVXNetInterfaceRecord>{});
    EXPECT_EQ(parseCounters(test::readFixture("proc-net-dev/malformed"))[1].statistics,
              (KVXNetInterfaceStatistics{3, 0, 300, 4, 0, 400, 0}));
}

TEST(LinuxNetworkInterfaceSource, UnreadableCountersFailTheTableRead) {
    // With no counters file the whole table read fails, whatever else could be read.
    test::FixtureRoot root;  // no proc/net/dev below it
    Source source(root.path());
    std::vector<KVXNetInterfaceRecord> records;
    EXPECT_EQ(source.readInterfaceTable(records), KVXNetworkInterfaceSource::ReadResult::countersUnreadable);
}

TEST(LinuxNetworkInterfaceSource, IPv6FlagsAndTheirWords) {
    struct Case {
        std::uint32_t kernelFlags;
        std::optional<std::uint8_t> protocol;
        std::int32_t flags;
        std::vector<std::string_view> words;
    };
    // Example: PERMANENT|TENTATIVE|TEMPORARY gives 0x82, tentative 0x2 plus temporary 0x80; an
    // address without PERMANENT gains dynamic 0x100, and protocol 2 adds autoconf 0x40, so {0, 2}
    // gives 0x140.
    const Case cases[] = {
        // Configured by hand, nothing going on.
        {IFA_F_PERMANENT, std::nullopt, 0, {}},
        {IFA_F_PERMANENT | IFA_F_NODAD, std::nullopt, 0x20, {}},
        {IFA_F_PERMANENT | IFA_F_TENTATIVE | IFA_F_TEMPORARY, std::nullopt, 0x82, {"tentative", "temporary"}},
        {0, std::nullopt, 0x100, {"dynamic"}},
        {IFA_F_PERMANENT | IFA_F_OPTIMISTIC, std::nullopt, 0x200, {"optimistic"}},
        {IFA_F_PERMANENT | IFA_F_TENTATIVE | IFA_F_DADFAILED, std::nullopt, 0x6, {"tentative", "duplicated"}},
        {IFA_F_PERMANENT | IFA_F_DEPRECATED, std::nullopt, 0x10, {"deprecated"}},
        {IFA_F_PERMANENT | IFA_F_STABLE_PRIVACY, std::nullopt, 0x400, {"secured"}},
        // From a router announcement; the base of temporary addresses.
        {0, 2, 0x140, {"autoconf", "dynamic"}},
        {IFA_F_PERMANENT | IFA_F_MANAGETEMPADDR, std::nullopt, 0x40, {"autoconf"}},
        // Link-local and loopback protocols are not autoconfiguration.
        {IFA_F_PERMANENT, 3, 0, {}},
        {IFA_F_PERMANENT, 1, 0, {}},
        // Bits without a counterpart are dropped.
        {IFA_F_PERMANENT | IFA_F_HOMEADDRESS | IFA_F_NOPREFIXROUTE | IFA_F_MCAUTOJOIN, std::nullopt, 0, {}},
        {IFA_F_TENTATIVE | IFA_F_OPTIMISTIC | IFA_F_DADFAILED | IFA_F_DEPRECATED | IFA_F_TEMPORARY |
             IFA_F_STABLE_PRIVACY | IFA_F_MANAGETEMPADDR,
         std::nullopt,
         0x7d6,
         {"tentative", "optimistic", "duplicated", "deprecated", "autoconf", "temporary", "dynamic", "secured"}},
    };
    for (const Case& c : cases) {
        // Names the failing case, since the table entries carry no label of their own.
        SCOPED_TRACE(testing::Message() << "kernel flags 0x" << std::hex << c.kernelFlags);
        const std::int32_t flags = Source::ipv6AddressFlags(c.kernelFlags, c.protocol);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(KVXNetInterfaceInstrument::descriptionWordsForIPv6AddressFlags(flags), c.words);
    }
    // Bits this system has no address for still have their words.
    EXPECT_EQ(KVXNetInterfaceInstrument::descriptionWordsForIPv6AddressFlags(0x9),
              (std::vector<std::string_view>{"anycast", "detached"}));
}

TEST(LinuxNetworkInterfaceSource, AddressMessagesAreReadInOrder) {
    Datagram d = typicalDump();
    auto [result, seen] = parse(d.bytes);
    // Without a DONE message the parser delivers all three addresses and still asks for more.
    EXPECT_EQ(result, Dump::ParseResult::more);
    EXPECT_EQ(seen, kTypicalAddresses);

    d.done();
    std::tie(result, seen) = parse(d.bytes);
    EXPECT_EQ(result, Dump::ParseResult::done);
    EXPECT_EQ(seen, kTypicalAddresses);
}

TEST(LinuxNetworkInterfaceSource, DamagedOrForeignMessagesAreSkipped) {
    struct Case {
        std::string what;
        Datagram datagram;
        Dump::ParseResult result;
        std::vector<Seen> seen;
    };
    const Seen v4{3, "198.51.100.1", 0, std::nullopt, ""};
    std::vector<Case> cases;
    // Messages and a DONE with sequence 6 are passed over, so that DONE does not end this dump;
    // the later sequence-7 message is read, and with no DONE of its own the result is more.
    cases.push_back({"another dump's messages",
                     Datagram()
                         .address(AF_INET, 3, 0, {D::ipv4(IFA_LOCAL, "198.51.100.1")}, 6)
                         .done(6)
                         .address(AF_INET, 3, 0, {D::ipv4(IFA_LOCAL, "198.51.100.1")}),
                     Dump::ParseResult::more,
                     {v4}});
    // Addresses delivered before the error stay delivered; the error only sets the result.
    cases.push_back({"an error", Datagram(typicalDump()).error(), Dump::ParseResult::failed, kTypicalAddresses});
    // A family other than IPv4 or IPv6 yields nothing, even with a well-formed 4-byte address.
    cases.push_back({"a family without addresses",
                     Datagram().address(AF_PACKET, 3, 0, {D::ipv4(IFA_LOCAL, "198.51.100.1")}).done(),
                     Dump::ParseResult::done,
                     {}});
    // A 16-byte value in an IPv4 message is dropped rather than cut to size.
    cases.push_back({"an address of the wrong size",
                     Datagram().address(AF_INET, 3, 0, {D::ipv6(IFA_LOCAL, "2001:db8::1")}).done(),
                     Dump::ParseResult::done,
                     {}});
    // With both attributes present IFA_LOCAL is reported, not the peer's IFA_ADDRESS, though the
    // peer comes first.
    cases.push_back(
        {"the far end of a point-to-point link",
         Datagram()
             .address(AF_INET, 3, 0, {D::ipv4(IFA_ADDRESS, "203.0.113.9"), D::ipv4(IFA_LOCAL, "198.51.100.1")})
             .done(),
         Dump::ParseResult::done,
         {v4}});
    // The label without its NUL is reported empty, and a 2-byte IFA_FLAGS is ignored, leaving the
    // header's flag byte 0x20.
    cases.push_back({"a label without its NUL, short flags",
                     Datagram()
                         .address(AF_INET, 3, 0x20,
                                  {D::text(IFA_LABEL, "eth9", false), D::attribute(IFA_FLAGS, "\x01\x02", 2),
                                   D::ipv4(IFA_LOCAL, "198.51.100.1")})
                         .done(),
                     Dump::ParseResult::done,
                     {{3, "198.51.100.1", 0x20, std::nullopt, ""}}});
    // A 4-byte body cannot hold ifaddrmsg, so that message is skipped and the next one still read.
    cases.push_back({"a message shorter than the address header",
                     Datagram()
                         .message(RTM_NEWADDR, Datagram::Bytes(4))
                         .address(AF_INET, 3, 0, {D::ipv4(IFA_LOCAL, "198.51.100.1")}),
                     Dump::ParseResult::more,
                     {v4}});
    {
        // An attribute whose length leaves the message ends the attributes;
        // what came before counts.
        auto bad = D::ipv4(IFA_LABEL, "0.0.0.0");
        // Setting the length's first byte to 200 makes the label claim more than the message
        // holds, so the IFA_FLAGS after it is never read and the flags stay 0.
        bad[0] = std::byte{200};
        cases.push_back(
            {"an attribute running past its message",
             Datagram().address(AF_INET, 3, 0, {D::ipv4(IFA_LOCAL, "198.51.100.1"), bad, D::word(IFA_FLAGS, 1)}).done(),
             Dump::ParseResult::done,
             {v4}});
        auto tiny = D::word(IFA_FLAGS, 1);
        // A length of 2 is below the 4-byte attribute header, which ends the attributes at once:
        // the IFA_LOCAL after it is never seen and no address is reported.
        tiny[0] = std::byte{2};
        tiny[1] = std::byte{0};
        cases.push_back({"an attribute shorter than its header",
                         Datagram().address(AF_INET, 3, 0, {tiny, D::ipv4(IFA_LOCAL, "198.51.100.1")}).done(),
                         Dump::ParseResult::done,
                         {}});
    }
    {
        Datagram d = typicalDump();
        // The first message claims more bytes than the datagram holds.
        d.bytes[0] = std::byte{0xff};
        d.bytes[1] = std::byte{0xff};
        cases.push_back({"a message running past the datagram", d, Dump::ParseResult::more, {}});
        Datagram shortLength = typicalDump();
        // A length of 8 is below the 16-byte nlmsghdr, and the parser gives up on the whole
        // datagram, not only that message.
        shortLength.bytes[0] = std::byte{8};
        shortLength.bytes[1] = std::byte{0};
        cases.push_back({"a message shorter than its header", shortLength, Dump::ParseResult::more, {}});
    }
    for (const Case& c : cases) {
        const auto [result, seen] = parse(c.datagram.bytes);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(seen, c.seen) << c.what;
    }
}

TEST(LinuxNetworkInterfaceSource, DatagramCutAnywhereIsReadUpToTheCut) {
    // The full dump ends with DONE, so only the uncut datagram could say done; each shorter copy
    // must say more.
    const Datagram d = Datagram(typicalDump()).done();
    std::size_t lastCount = 0;
    // Each cut may report only a leading part of the expected list, never fewer than a shorter cut
    // did; by the last cut, which drops only part of DONE, all three are seen.
    for (std::size_t size = 0; size < d.bytes.size(); ++size) {
        // A copy of exactly this size, so that reading past it is caught.
        const std::vector<std::byte> cut(d.bytes.begin(), d.bytes.begin() + static_cast<std::ptrdiff_t>(size));
        const auto [result, seen] = parse(cut);
        EXPECT_EQ(result, Dump::ParseResult::more) << size;
        ASSERT_LE(seen.size(), kTypicalAddresses.size()) << size;
        EXPECT_TRUE(std::equal(seen.begin(), seen.end(), kTypicalAddresses.begin())) << size;
        EXPECT_GE(seen.size(), lastCount) << size;
        lastCount = seen.size();
    }
    EXPECT_EQ(lastCount, kTypicalAddresses.size());
}

TEST(LinuxNetworkInterfaceSource, AddressTextsReuseTheListsOfEarlierReads) {
    KVXNetInterfaceAddresses addresses;
    addresses.ipv4 = {"old", "older", "oldest"};
    addresses.ipv6 = {"old"};
    addresses.ipv6Flags = {-1};
    // The number of IPv4 and IPv6 texts written so far; appendAddress writes at these positions,
    // and starting both at zero makes a new read overwrite the old lists from the front.
    std::pair<std::size_t, std::size_t> counts{0, 0};
    const Datagram d = typicalDump();
    Dump::parseDatagram(
        d.bytes, 7, [&](const LinuxInterfaceAddress& address) { Source::appendAddress(address, addresses, counts); });
    // Two IPv4 and one IPv6 address overwrite the first entries; "oldest" stays, because the lists
    // are never shrunk here.
    EXPECT_EQ(counts, (std::pair<std::size_t, std::size_t>{2, 1}));
    // Elements past the counts are the caller's to drop.
    EXPECT_EQ(addresses.ipv4, (Names{"192.0.2.10", "192.0.2.11", "oldest"}));
    EXPECT_EQ(addresses.ipv6, (Names{"2001:db8::10"}));
    // Stable privacy, dynamic, from a router announcement.
    EXPECT_EQ(addresses.ipv6Flags, (std::vector<std::int32_t>{0x540}));
}
