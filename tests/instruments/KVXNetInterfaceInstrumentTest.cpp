/*
 * Tests KVXNetInterfaceInstrument against a fake interface table installed per test and a counting
 * kind source swapped into KVXSources. Instruments share one table read: creating the first
 * instrument reads it. Each collectNewSample reads again only once half a second has passed on the
 * manual run loop, or at once after a failed read. From two consecutive reads an instrument
 * derives interval amounts, the increase of each counter, together with the time between the
 * reads. Addresses can also be read on their own, without the table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "foundation/KVXLog.h"
#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXNetInterfaceInstrument.h"
#include "instruments/KVXNetInterfaceKindSource.h"
#include "instruments/KVXSources.h"
#include "tests/support/FakeNetworkInterfaceSource.h"
#include "tests/support/TestServices.h"

using namespace vantrel;

namespace {

using Names = std::vector<std::string>;
using Flags = std::vector<std::int32_t>;
using Instrument = KVXNetInterfaceInstrument;

// Counts lookups per name so tests can show that display names are cached; names it does not know
// come back as none.
class CountingNetInterfaceKinds : public KVXNetInterfaceKindSource {
public:
    KVXNetInterfaceKind kindOfInterfaceWithBSDName(std::string_view name) override {
        ++lookups[std::string(name)];
        const auto it = kinds.find(std::string(name));
        return it == kinds.end() ? KVXNetInterfaceKind::none : it->second;
    }
    std::map<std::string, KVXNetInterfaceKind> kinds;
    std::map<std::string, int> lookups;
};

// Seven distinct counters numbered base + 1 to base + 7, so counters(1000) puts bytesReceived, the
// third field, at 1003.
KVXNetInterfaceStatistics counters(std::uint64_t base) {
    return {base + 1, base + 2, base + 3, base + 4, base + 5, base + 6, base + 7};
}

class KVXNetInterfaceInstrumentTest : public ::testing::Test {
protected:
    // Swaps the counting kinds into the current sources and keeps the previous ones for the
    // destructor to put back. eth0 gets index 2, counters(1000), two IPv4 and two IPv6 addresses,
    // and flag words 0x80 and 0.
    KVXNetInterfaceInstrumentTest() {
        clock = std::dynamic_pointer_cast<KVXManualRunLoop>(KVXServices::current().runLoop);
        previousKinds = KVXSources::current().netInterfaceKinds;
        KVXSources::current().netInterfaceKinds = kinds;
        kinds->kinds = {{"eth0", KVXNetInterfaceKind::ethernet}, {"wlan0", KVXNetInterfaceKind::wiFi}};
        auto& eth0 = net->interface("eth0", 2);
        eth0.statistics = counters(1000);
        eth0.addresses.ipv4 = {"192.0.2.10", "192.0.2.11"};
        eth0.addresses.ipv6 = {"2001:db8::10", "fe80::1"};
        eth0.addresses.ipv6Flags = {0x80, 0};
    }
    ~KVXNetInterfaceInstrumentTest() override { KVXSources::current().netInterfaceKinds = previousKinds; }
    void SetUp() override { ASSERT_TRUE(clock); }

    std::unique_ptr<Instrument> instrument(std::string_view name = "eth0") {
        auto made = Instrument::instrumentForDeviceName(name);
        EXPECT_TRUE(made) << name;
        return made;
    }
    // A list of "(none)" stands for no table at all, so it can be told apart from an empty list of
    // active interfaces.
    static Names activeNames() { return Instrument::deviceNamesOfActiveInterfaces().value_or(Names{"(none)"}); }

    test::TestServices services;
    std::shared_ptr<KVXManualRunLoop> clock;
    test::InstalledNetworkInterfaceSource net;
    std::shared_ptr<CountingNetInterfaceKinds> kinds = std::make_shared<CountingNetInterfaceKinds>();
    std::shared_ptr<KVXNetInterfaceKindSource> previousKinds;
};

}  // namespace

// Before any read there is no list. After one, an interface is active when it has counters, an
// address and a display name: the kind's name, or "Link '<name>'" when the kind is none. wlan0 has
// a kind but no address, and the lo names get no fallback, so those three stay out.
TEST_F(KVXNetInterfaceInstrumentTest, ActiveInterfacesNeedADisplayNameAnAddressAndCounters) {
    struct Case {
        std::string name;
        Names ipv4;
        Names ipv6;
        std::optional<std::string> displayName;  // none: not active
    };
    const Case cases[] = {
        {"eth0", {"192.0.2.10", "192.0.2.11"}, {"2001:db8::10", "fe80::1"}, "Ethernet"},
        // Counters and an IPv6 address but no IPv4 address.
        {"eth1", {}, {"2001:db8::1"}, "Link 'eth1'"},
        // A configured name but no address.
        {"wlan0", {}, {}, std::nullopt},
        // No configured name: the fallback, active with an address.
        {"veth7", {"198.51.100.1"}, {}, "Link 'veth7'"},
        // Loopback gets no fallback name.
        {"lo", {"127.0.0.1"}, {"::1"}, std::nullopt},
        {"lo1", {"127.0.0.2"}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        // eth0's record is reused, so it gets counters(10) in place of the fixture's
        // counters(1000). The flag words are zeros, one per IPv6 address.
        auto& record = net->interface(c.name);
        record.statistics = counters(10);
        record.addresses.ipv4 = c.ipv4;
        record.addresses.ipv6 = c.ipv6;
        record.addresses.ipv6Flags.assign(c.ipv6.size(), 0);
    }
    EXPECT_EQ(Instrument::deviceNamesOfActiveInterfaces(), std::nullopt);
    Instrument::collectNewSampleForAllActiveInterfaces();
    EXPECT_EQ(activeNames(), (Names{"eth0", "eth1", "veth7"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // initForDeviceName gives nullptr exactly for the cases without a display name.
        auto made = Instrument::initForDeviceName(c.name);
        ASSERT_EQ(made != nullptr, c.displayName.has_value());
        if (!made) continue;
        EXPECT_EQ(made->localizedName(), c.displayName);
        EXPECT_EQ(made->deviceName(), c.name);
        EXPECT_EQ(made->readableIPv4Addresses(), c.ipv4);
        EXPECT_EQ(made->readableIPv6Addresses(), c.ipv6);
        EXPECT_EQ(made->correspondingIPv6AddressFlags().size(), c.ipv6.size());
    }
    // Empty and unknown names give no instrument.
    EXPECT_EQ(Instrument::instrumentForDeviceName(""), nullptr);
    EXPECT_EQ(Instrument::instrumentForDeviceName("eth9"), nullptr);
}

// Creating the instrument reads the table once. Passing nullptr to getAccumulatedStatistics only
// asks whether totals exist.
TEST_F(KVXNetInterfaceInstrumentTest, FirstInstrumentReadsTheTableOnce) {
    auto eth0 = instrument();
    ASSERT_TRUE(eth0);
    EXPECT_EQ(net->tableReads, 1);
    KVXNetInterfaceStatistics totals;
    ASSERT_TRUE(eth0->getAccumulatedStatistics(&totals));
    EXPECT_EQ(totals, counters(1000));
    EXPECT_TRUE(eth0->getAccumulatedStatistics(nullptr));
    // No previous table yet: no interval amounts.
    EXPECT_FALSE(eth0->getCurrentStatistics(nullptr));
    EXPECT_EQ(eth0->timeIntervalBetweenSamples(), 0.0);
    EXPECT_EQ(eth0->correspondingIPv6AddressFlags(), (Flags{0x80, 0}));
    EXPECT_EQ(eth0->description(),
              "<KVXNetInterfaceInstrument>: for network interface eth0 ('Ethernet') IPv4: [\"192.0.2.10\", "
              "\"192.0.2.11\"] IPv6: [\"2001:db8::10\", \"fe80::1\"]");
    // A second instrument, right away, shares the table.
    EXPECT_TRUE(instrument());
    // A second instrument at the same run-loop time reads nothing new.
    EXPECT_EQ(net->tableReads, 1);
}

TEST_F(KVXNetInterfaceInstrumentTest, IntervalAmountsAreTheIncreaseOverTheMeasuredTime) {
    auto eth0 = instrument();
    net->interface("eth0").statistics = {1011, 1002, 6003, 1024, 1005, 10006, 1007};
    clock->advance(1.15);
    eth0->collectNewSample();
    KVXNetInterfaceStatistics amounts;
    ASSERT_TRUE(eth0->getCurrentStatistics(&amounts));
    // Against counters(1000) this gives 1011 − 1001 = 10, 6003 − 1003 = 5000, 1024 − 1004 = 20 and
    // 10006 − 1006 = 9000, with the rest 0. These are raw increases, not divided by the 1.15 s.
    EXPECT_EQ(amounts, (KVXNetInterfaceStatistics{10, 0, 5000, 20, 0, 9000, 0}));
    // The time the two reads were apart, not the nominal second.
    EXPECT_DOUBLE_EQ(Instrument::timeIntervalBetweenTableReads(), 1.15);

    // A counter lower than before (the interface was created anew) gives 0
    // for the interval, not a wrapped difference; the others still count.
    net->interface("eth0").statistics = {1012, 1002, 100, 1025, 1005, 10106, 0};
    clock->advance(1.0);
    eth0->collectNewSample();
    ASSERT_TRUE(eth0->getCurrentStatistics(&amounts));
    // Against the previous read, 1012 − 1011 = 1 and 10106 − 10006 = 100. bytesReceived (100 <
    // 6003) and the last counter (0 < 1007) both give 0.
    EXPECT_EQ(amounts, (KVXNetInterfaceStatistics{1, 0, 0, 1, 0, 100, 0}));
    ASSERT_TRUE(eth0->getAccumulatedStatistics(&amounts));
    // The totals still follow the new counter, 100, even though its interval amount was 0.
    EXPECT_EQ(amounts.bytesReceived, 100u);
}

TEST_F(KVXNetInterfaceInstrumentTest, ReadsWithinHalfASecondShareTheTable) {
    // Run-loop times of the reads after the first (at `start`) and the number
    // of table reads they make. The calendar second plays no part: reads
    // either side of a whole second can share a table, and a table is never
    // held back because a second did not turn.
    struct Case {
        double start;
        std::vector<double> later;
        int tableReads;
        std::uint64_t bytesReceived;  // in the table after the last read
    };
    // A read half a second or more after the last one refreshes the table. From 100.0, a read at
    // 100.49 shares the table and one at 100.5 reads again; 100.9 to 101.1 shares across a whole
    // second. In 100.1, 100.7, 100.9, the second time reads (0.6 s later) and the third shares
    // (0.2 s after it), so the totals show 1103, not 1203.
    const Case cases[] = {
        {100.0, {100.3}, 1, 1003}, {100.0, {100.49}, 1, 1003},       {100.0, {100.5}, 2, 1103},
        {100.9, {101.1}, 1, 1003}, {100.1, {100.7, 100.9}, 2, 1103}, {100.1, {100.7, 101.3}, 3, 1203},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << testing::PrintToString(c.later));
        // A fresh source per case is seeded with the fixture's interfaces, so tableReads counts
        // only this case's reads, the instrument's creation included.
        test::InstalledNetworkInterfaceSource fresh;
        fresh->interfaces = net->interfaces;
        // Whole seconds later than anything before, so the case's times keep
        // their places within the second.
        const double shift = std::ceil(clock->now()) + 1.0 - 100.0;
        clock->advance(c.start + shift - clock->now());
        auto eth0 = instrument();
        ASSERT_TRUE(eth0);
        double last = c.start;
        for (double time : c.later) {
            // The counter is bumped before each later read, so the final bytesReceived shows which
            // reads actually happened.
            fresh->interface("eth0").statistics.bytesReceived += 100;
            clock->advance(time - last);
            last = time;
            eth0->collectNewSample();
        }
        EXPECT_EQ(fresh->tableReads, c.tableReads);
        KVXNetInterfaceStatistics totals;
        ASSERT_TRUE(eth0->getAccumulatedStatistics(&totals));
        EXPECT_EQ(totals.bytesReceived, c.bytesReceived);
    }
}

TEST_F(KVXNetInterfaceInstrumentTest, SecondReadWithinHalfASecondKeepsTheFirstIntervalAmounts) {
    auto eth0 = instrument();
    // Bytes sent rise by 600 over one second and that read takes them. The extra 50 at 0.3 s is
    // not read, so the amounts and the 1.0 s interval stay.
    net->interface("eth0").statistics.bytesSent += 600;
    clock->advance(1.0);
    eth0->collectNewSample();
    net->interface("eth0").statistics.bytesSent += 50;
    clock->advance(0.3);
    eth0->collectNewSample();
    KVXNetInterfaceStatistics amounts;
    ASSERT_TRUE(eth0->getCurrentStatistics(&amounts));
    EXPECT_EQ(amounts.bytesSent, 600u);
    EXPECT_DOUBLE_EQ(Instrument::timeIntervalBetweenTableReads(), 1.0);
}

TEST_F(KVXNetInterfaceInstrumentTest, FailedReadLogsAndEmptiesTheTableUntilTheNextRead) {
    using Result = KVXNetworkInterfaceSource::ReadResult;
    // Each failure stage logs its own line.
    const std::pair<Result, std::string> cases[] = {
        {Result::countersUnreadable, "KVXNetInterfaceInstrument: sysctl failure\n"},
        {Result::addressesUnreadable, "KVXNetInterfaceInstrument: sysctl failure (stage 2)\n"},
    };
    for (const auto& [result, line] : cases) {
        SCOPED_TRACE(line);
        test::InstalledNetworkInterfaceSource fresh;
        fresh->interfaces = net->interfaces;
        auto eth0 = instrument();
        ASSERT_TRUE(eth0);
        KVXLogCapture log;
        // Only the next read fails, with this result.
        fresh->queuedResults = {result};
        clock->advance(1.0);
        eth0->collectNewSample();
        EXPECT_EQ(log.lines(), (Names{line}));
        // After the failure the table is empty rather than absent. The list comes back empty, not
        // "(none)", and every per-interface query reports nothing.
        EXPECT_EQ(activeNames(), Names{});
        EXPECT_FALSE(eth0->getAccumulatedStatistics(nullptr));
        EXPECT_FALSE(eth0->getCurrentStatistics(nullptr));
        EXPECT_EQ(eth0->localizedName(), std::nullopt);
        EXPECT_EQ(eth0->readableIPv4Addresses(), Names{});
        EXPECT_EQ(eth0->readableIPv6Addresses(), Names{});
        EXPECT_EQ(Instrument::instrumentForDeviceName("eth0"), nullptr);

        // The next call tries again, however soon; the interval amounts
        // return one read later.
        clock->advance(0.1);
        eth0->collectNewSample();
        // Three reads: the instrument's creation, the failed read and this retry, even though only
        // 0.1 s passed.
        EXPECT_EQ(fresh->tableReads, 3);
        EXPECT_TRUE(eth0->getAccumulatedStatistics(nullptr));
        EXPECT_FALSE(eth0->getCurrentStatistics(nullptr));
        EXPECT_EQ(Instrument::timeIntervalBetweenTableReads(), 0.0);
        clock->advance(1.0);
        eth0->collectNewSample();
        EXPECT_TRUE(eth0->getCurrentStatistics(nullptr));
        EXPECT_DOUBLE_EQ(Instrument::timeIntervalBetweenTableReads(), 1.0);
        // The line is logged once, for the failure only.
        EXPECT_EQ(log.lines().size(), 1u);
    }
}

// Once eth0 leaves the table, the instrument still exists but reports nothing, and no interface is
// active.
TEST_F(KVXNetInterfaceInstrumentTest, InterfaceThatDisappearsHasNothingToReport) {
    auto eth0 = instrument();
    net->remove("eth0");
    clock->advance(1.0);
    eth0->collectNewSample();
    EXPECT_FALSE(eth0->getAccumulatedStatistics(nullptr));
    EXPECT_FALSE(eth0->getCurrentStatistics(nullptr));
    EXPECT_EQ(eth0->readableIPv4Addresses(), Names{});
    EXPECT_EQ(eth0->correspondingIPv6AddressFlags(), Flags{});
    EXPECT_EQ(activeNames(), Names{});
}

TEST_F(KVXNetInterfaceInstrumentTest, DisplayNamesAreLookedUpOncePerNameAndIndex) {
    auto eth0 = instrument();
    for (int i = 0; i < 3; ++i) {
        clock->advance(1.0);
        eth0->collectNewSample();
    }
    // Three more reads of the same interface cost no extra kind lookup.
    EXPECT_EQ(kinds->lookups["eth0"], 1);
    EXPECT_EQ(eth0->localizedName(), "Ethernet");

    // The same name under another index is another interface: looked up anew.
    kinds->kinds["eth0"] = KVXNetInterfaceKind::usbEthernet;
    // Same name, but index 9 instead of 2, so the cache misses and the new kind gives USB
    // Ethernet.
    net->interface("eth0").index = 9;
    clock->advance(1.0);
    eth0->collectNewSample();
    EXPECT_EQ(kinds->lookups["eth0"], 2);
    EXPECT_EQ(eth0->localizedName(), "USB Ethernet");
}

TEST_F(KVXNetInterfaceInstrumentTest, EveryIPv6AddressHasOneFlagWordInOrder) {
    auto& record = net->interface("eth0");
    record.addresses.ipv6 = {"2001:db8::1", "2001:db8::2", "fe80::3"};
    // The source lost the last flag word: that address reads 0.
    record.addresses.ipv6Flags = {0x80, 0x12};
    auto eth0 = instrument();
    EXPECT_EQ(eth0->readableIPv6Addresses(), (Names{"2001:db8::1", "2001:db8::2", "fe80::3"}));
    EXPECT_EQ(eth0->correspondingIPv6AddressFlags(), (Flags{0x80, 0x12, 0}));
}

TEST_F(KVXNetInterfaceInstrumentTest, ReadableAddressesComeFromAReadOfTheirOwn) {
    Names v4{"x"}, v6{"x"};
    Flags flags{-1};
    EXPECT_FALSE(Instrument::getReadableIPAddressesForInterfaceName("", &v4, &v6, &flags));
    EXPECT_FALSE(Instrument::getReadableIPAddressesForInterfaceName("eth9", &v4, &v6, &flags));
    // The two failing calls together make one address read and leave the out-parameters as they
    // were.
    EXPECT_EQ(net->addressReads, 1);
    EXPECT_EQ(v4, Names{"x"});

    ASSERT_TRUE(Instrument::getReadableIPAddressesForInterfaceName("eth0", &v4, &v6, &flags));
    EXPECT_EQ(v4, (Names{"192.0.2.10", "192.0.2.11"}));
    EXPECT_EQ(v6, (Names{"2001:db8::10", "fe80::1"}));
    EXPECT_EQ(flags, (Flags{0x80, 0}));
    // Every out-parameter may be null; the result still reports whether eth0 was found.
    EXPECT_TRUE(Instrument::getReadableIPAddressesForInterfaceName("eth0", nullptr, nullptr, nullptr));
    // Not through the table.
    EXPECT_EQ(net->tableReads, 0);

    // With addresses unreadable, even a known name fails.
    net->addressesReadable = false;
    EXPECT_FALSE(Instrument::getReadableIPAddressesForInterfaceName("eth0", &v4, nullptr, nullptr));
}
