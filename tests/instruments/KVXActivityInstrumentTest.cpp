/*
 * Tests the activity instruments, which sample a registry entry's two counters (reads or received
 * packets, writes or sent packets) and reduce the last interval to a state. The states are 0 for
 * no movement, 1 for the first counter winning, 2 for the second, and 3 for a sleeping disk. The
 * fixture gives a fake registry source a block subtree and a net subtree. Their live values come
 * from shared EditableLiveValues objects, which the tests edit between calls to collectNewSample.
 * Any change to a subtree needs installSource so that a new registry is made over it, and TearDown
 * installs empty sources so no fake outlives its test.
 */
#include "instruments/KVXActivityInstrument.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "instruments/KVXDiskActivityInstrument.h"
#include "instruments/KVXNetActivityInstrument.h"
#include "instruments/KVXSources.h"
#include "tests/support/FakeIORegistrySource.h"

using namespace vantrel;
using test::registryRecord;

namespace {

// Live values a test edits between samples.
class EditableLiveValues : public KVXIORegistryLiveProperties {
public:
    // Copies the edited values over the record's properties on each read, so later keys replace
    // earlier ones and what the registry sees follows the latest edit.
    void addCurrentValues(KVXDictionary& properties) override {
        for (const auto& [key, value] : values) properties[key] = value;
    }
    KVXDictionary values;
};

// An interface statistics block: five 32-bit words in the host's order, cut
// or padded to `size` bytes.
KVXData statisticsBlock(std::uint32_t received, std::uint32_t sent, std::size_t size = 20) {
    // Received sits in word 0 and sent in word 2; the other words are filler the instrument must
    // skip.
    const std::array<std::uint32_t, 5> words{received, 7, sent, 9, 11};
    KVXData block(size);
    std::memcpy(block.data(), words.data(), std::min(size, sizeof words));
    return block;
}

KVXDictionary networkData(KVXValue data) {
    return {{"IONetworkData", KVXDictionary{{"IONetworkStatsKey", KVXDictionary{{"Data", std::move(data)}}}}}};
}

KVXDictionary operations(std::int64_t reads, std::int64_t writes) {
    return {{"Statistics", KVXDictionary{{"Operations (Read)", reads}, {"Operations (Write)", writes}}}};
}

KVXDictionary powerState(KVXValue state) {
    return {{"IOPowerManagement", KVXDictionary{{"CurrentPowerState", std::move(state)}}}};
}

KVXDictionary sataDisk(const std::string& product, const std::string& serial) {
    return {{"Device Characteristics", KVXDictionary{{"Product Name", product}, {"Serial Number", serial}}},
            {"Protocol Characteristics", KVXDictionary{{"Physical Interconnect", "SATA"}}}};
}

// The current registry over a fake source: a disk laid out as the Linux
// source lays it out (device > driver, and in the power plane device >
// power connection > driver, both reporting the device's power state), a
// loop device (a virtual disk without power state) and two interfaces.
class ActivityInstrumentTest : public ::testing::Test {
protected:
    // Both the device and the driver report power state 2, which the sleep tests treat as awake.
    // The values are set before the subtrees are built and installed, so the first registry sees
    // them.
    void SetUp() override {
        device->values = powerState(2);
        driver->values = operations(0, 0);
        driver->values.merge(powerState(2));
        loopDriver->values = operations(0, 0);
        en0->values = networkData(statisticsBlock(0, 0));
        wg0->values = networkData(statisticsBlock(0, 0));
        buildBlockSubtree();
        auto en0Record = registryRecord("en0", "", "IONetworkInterface", "en0", {{"BSD Name", "en0"}});
        en0Record.liveProperties = en0;
        auto wg0Record = registryRecord("wg0", "", "IONetworkInterface", "wg0", {{"BSD Name", "wg0"}});
        wg0Record.liveProperties = wg0;
        source->setSubtree(
            "net", {registryRecord("lo", "", "IONetworkInterface", "lo", {{"BSD Name", "lo"}}), en0Record, wg0Record});
        installSource();
    }
    // Installing empty sources removes this test's fake registry before the next test runs.
    void TearDown() override { KVXSources::install({}); }

    // A registry made anew over the source.
    void installSource() {
        KVXSources sources;
        sources.ioRegistry = source;
        KVXSources::install(sources);
    }

    // `layout` may edit the disk's records before they are set.
    void buildBlockSubtree(const std::function<void(std::vector<KVXIORegistryRecord>&)>& layout = {}) {
        // In the registry plane, drv and conn are both children of dev. In the power plane the
        // chain is drv > conn > dev, which the power-entry search walks.
        auto bus = registryRecord("bus", "", "IOService", "bus");
        auto dev = registryRecord("dev", "bus", "IOBlockStorageDevice", "dev", sataDisk("Disk A", "A1"));
        dev.liveProperties = device;
        auto drv = registryRecord("drv", "dev", "IOBlockStorageDriver", "IOBlockStorageDriver");
        drv.powerParentKey = "conn";
        drv.liveProperties = driver;
        auto conn = registryRecord("conn", "dev", "IOPowerConnection", "IOPowerConnection");
        conn.powerParentKey = "dev";
        // The loop device has no live values, and its driver reports operations only, so no power
        // state exists on that side.
        auto loopDev = registryRecord(
            "loop", "", "IOBlockStorageDevice", "loop0",
            {{"Device Characteristics", KVXDictionary{{"Product Name", "Disk Image"}, {"Serial Number", "/img"}}},
             {"Protocol Characteristics", KVXDictionary{{"Physical Interconnect", "Virtual Interface"}}}});
        auto loopDrv = registryRecord("loopdrv", "loop", "IOBlockStorageDriver", "IOBlockStorageDriver");
        loopDrv.liveProperties = loopDriver;
        std::vector<KVXIORegistryRecord> records{bus, dev, drv, conn, loopDev, loopDrv};
        // The layout edits the records after the defaults are built, so a case only changes what
        // it needs.
        if (layout) layout(records);
        source->setSubtree("block", records);
    }

    static std::unique_ptr<KVXDiskActivityInstrument> diskA() {
        // The identification is the product name with the serial in parentheses, taken from the
        // device's characteristics.
        return KVXDiskActivityInstrument::diskActivityInstrumentForIdentification("Disk A (A1)");
    }

    std::shared_ptr<test::FakeIORegistrySource> source = std::make_shared<test::FakeIORegistrySource>();
    // Shared pointers let the records and the test hold the same live-value objects, so an edit
    // here shows at the next sample.
    std::shared_ptr<EditableLiveValues> device = std::make_shared<EditableLiveValues>();
    std::shared_ptr<EditableLiveValues> driver = std::make_shared<EditableLiveValues>();
    std::shared_ptr<EditableLiveValues> loopDriver = std::make_shared<EditableLiveValues>();
    std::shared_ptr<EditableLiveValues> en0 = std::make_shared<EditableLiveValues>();
    std::shared_ptr<EditableLiveValues> wg0 = std::make_shared<EditableLiveValues>();
};

}  // namespace

TEST_F(ActivityInstrumentTest, StateOfTheLastIntervalPerKindOfCounter) {
    constexpr std::uint64_t kTop = 0xFFFF'FFFF;
    enum Kind { Plain, Disk, Net };
    struct Case {
        const char* name;
        Kind kind;
        KVXActivityCounters last, current;
        std::int64_t expected;
    };
    // The state follows the deltas. A larger send or write delta gives 2, otherwise any receive or
    // read movement gives 1, so ties go to 1. A counter that went down counts as no movement for a
    // disk. Interface counters wrap at 32 bits, so kTop - 1 to 1 is a delta of 3, and kTop to 1 is
    // 2.
    const Case cases[] = {
        {"both moved alike: receiving", Plain, {100, 200}, {110, 210}, 1},
        {"only sending", Plain, {100, 200}, {100, 203}, 2},
        {"only receiving", Plain, {100, 200}, {105, 200}, 1},
        {"nothing moved", Plain, {100, 200}, {100, 200}, 0},
        {"right after construction: the totals count", Plain, {0, 0}, {4, 9}, 2},
        {"disk: same rule", Disk, {100, 200}, {100, 203}, 2},
        {"disk: writes went down, reads moved", Disk, {10, 50}, {12, 3}, 1},
        {"disk: reads went down, writes still", Disk, {10, 5}, {4, 5}, 0},
        {"disk: both went down", Disk, {10, 5}, {1, 1}, 0},
        {"interface: sent word wrapped, received more", Net, {100, kTop - 1}, {110, 1}, 1},
        {"interface: received word wrapped, sent more", Net, {kTop, 100}, {1, 103}, 2},
        {"interface: both wrapped alike", Net, {kTop, kTop}, {3, 3}, 1},
        {"interface: nothing moved", Net, {kTop, 5}, {kTop, 5}, 0},
    };
    const auto entry = KVXIORegistryEntry::registryEntryInPlaneAbsolutePath("IOService", "/en0");
    ASSERT_TRUE(entry);
    auto plain = KVXActivityInstrument::initWithIORegistryEntry(entry.get());
    auto disk = diskA();
    auto net = KVXNetActivityInstrument::netActivityInstrumentForIdentification("en0");
    ASSERT_TRUE(plain && disk && net);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The three instruments are reused, and setting both counters each time keeps the cases
        // apart.
        KVXActivityInstrument* const byKind[] = {plain.get(), disk.get(), net.get()};
        KVXActivityInstrument& instrument = *byKind[c.kind];
        instrument.setLastCounters(c.last);
        instrument.setCurrentCounters(c.current);
        EXPECT_EQ(instrument.lastCounters(), c.last);
        EXPECT_EQ(instrument.currentCounters(), c.current);
        EXPECT_EQ(instrument.currentActivity(), c.expected);
    }
    EXPECT_FALSE(KVXActivityInstrument::initWithIORegistryEntry(nullptr));
    plain->setDeviceIdentification("en0");
    EXPECT_EQ(plain->description(), "<KVXActivityInstrument>: for device en0");
    EXPECT_EQ(net->description(), "<KVXNetActivityInstrument>: for device en0");
}

TEST_F(ActivityInstrumentTest, InterfaceSamplesPacketWordsAndFreezesWithoutABlock) {
    en0->values = networkData(statisticsBlock(40, 30));
    auto net = KVXNetActivityInstrument::netActivityInstrumentForIdentification("en0");
    ASSERT_TRUE(net);
    EXPECT_EQ(net->deviceIdentification(), "en0");
    // Construction takes one sample into the current counters and leaves the last counters at
    // zero.
    EXPECT_EQ(net->currentCounters(), (KVXActivityCounters{40, 30}));
    EXPECT_EQ(net->lastCounters(), (KVXActivityCounters{0, 0}));

    struct Step {
        const char* name;
        KVXValue data;
        KVXActivityCounters current;
        std::int64_t state;
    };
    // A bad block keeps the current counters, yet the state is 0, because the previous current
    // still moves into last. The next good block is then compared against the frozen values, for
    // example {41, 35} to {50, 36} gives 1.
    const Step steps[] = {
        {"sending", statisticsBlock(41, 35), {41, 35}, 2},
        {"a block of 19 bytes freezes the counters", statisticsBlock(99, 99, 19), {41, 35}, 0},
        {"receiving again", statisticsBlock(50, 36), {50, 36}, 1},
        {"a block of 21 bytes", statisticsBlock(99, 99, 21), {50, 36}, 0},
        {"a block that is no data", KVXValue("twenty bytes, really"), {50, 36}, 0},
        {"back", statisticsBlock(50, 40), {50, 40}, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        en0->values = networkData(step.data);
        net->collectNewSample();
        EXPECT_EQ(net->currentCounters(), step.current);
        EXPECT_EQ(net->currentActivity(), step.state);
    }
    // Gone from the registry's live values altogether: frozen as well.
    en0->values.clear();
    net->collectNewSample();
    EXPECT_EQ(net->currentActivity(), 0);
}

TEST_F(ActivityInstrumentTest, OnlyInterfacesWithANameAndATwentyByteBlockAreFollowed) {
    struct Case {
        const char* name;
        KVXDictionary values;
        bool followed;
    };
    const Case cases[] = {
        {"20 bytes", networkData(statisticsBlock(1, 2)), true},
        {"19 bytes", networkData(statisticsBlock(1, 2, 19)), false},
        {"21 bytes", networkData(statisticsBlock(1, 2, 21)), false},
        {"no block", {}, false},
        {"statistics not a dictionary", {{"IONetworkData", KVXDictionary{{"IONetworkStatsKey", 5}}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        en0->values = c.values;
        // Only exactly 20 bytes qualify. wg0 is followed throughout, and lo, an unknown name and
        // an empty name are never followed.
        EXPECT_EQ(KVXNetActivityInstrument::netActivityInstrumentForIdentification("en0") != nullptr, c.followed);
        std::vector<std::string> names;
        for (const auto& instrument : KVXNetActivityInstrument::netActivityInstrumentsForAllHardwareInterfaces())
            names.push_back(instrument->deviceIdentification());
        // "lo" has no block at all; order is the registry's.
        EXPECT_EQ(names, c.followed ? (std::vector<std::string>{"en0", "wg0"}) : std::vector<std::string>{"wg0"});
    }
    EXPECT_FALSE(KVXNetActivityInstrument::netActivityInstrumentForIdentification(""));
    EXPECT_FALSE(KVXNetActivityInstrument::netActivityInstrumentForIdentification("eth9"));
    EXPECT_FALSE(KVXNetActivityInstrument::netActivityInstrumentForIdentification("lo"));

    // An interface entry without a name.
    source->setSubtree("net", {registryRecord("x", "", "IONetworkInterface", "x", networkData(statisticsBlock(1, 2)))});
    EXPECT_TRUE(KVXNetActivityInstrument::netActivityInstrumentsForAllHardwareInterfaces().empty());
}

TEST_F(ActivityInstrumentTest, DiskSamplesOperationsAndFindsVirtualDisks) {
    driver->values = operations(10, 20);
    driver->values.merge(powerState(2));
    auto disk = diskA();
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->deviceIdentification(), "Disk A (A1)");
    EXPECT_EQ(disk->currentCounters(), (KVXActivityCounters{10, 20}));
    EXPECT_EQ(disk->description(), "<KVXDiskActivityInstrument>: for device Disk A (A1)");

    // Sampling moves the current counters into last before reading, giving {10, 20} to {10, 25},
    // which is 2.
    driver->values["Statistics"] = KVXDictionary{{"Operations (Read)", 10}, {"Operations (Write)", 25}};
    disk->collectNewSample();
    EXPECT_EQ(disk->lastCounters(), (KVXActivityCounters{10, 20}));
    EXPECT_EQ(disk->currentCounters(), (KVXActivityCounters{10, 25}));
    EXPECT_EQ(disk->currentActivity(), 2);
    // Statistics that cannot be read give zeros, which count as no movement.
    driver->values.erase("Statistics");
    disk->collectNewSample();
    EXPECT_EQ(disk->currentCounters(), (KVXActivityCounters{0, 0}));
    // {10, 25} to {0, 0} is a decrease on both sides, so the state is 0.
    EXPECT_EQ(disk->currentActivity(), 0);

    auto image = KVXDiskActivityInstrument::diskActivityInstrumentForIdentification("Disk Image (/img)");
    ASSERT_TRUE(image);
    // The loop device has no power state anywhere above it, so no power entry exists and it is
    // never sleeping.
    EXPECT_EQ(image->powerManagementEntry(), nullptr);
    EXPECT_FALSE(image->isDiskSleeping());
    EXPECT_FALSE(KVXDiskActivityInstrument::diskActivityInstrumentForIdentification(""));
    EXPECT_FALSE(KVXDiskActivityInstrument::diskActivityInstrumentForIdentification("Disk B (B1)"));
}

TEST_F(ActivityInstrumentTest, PowerStateOneIsSleepOtherStatesShowTheCounters) {
    auto disk = diskA();
    ASSERT_TRUE(disk);
    ASSERT_TRUE(disk->powerManagementEntry());
    struct Case {
        const char* name;
        KVXValue state;
        std::int64_t reads, writes;
        std::int64_t expected;
    };
    // State 1 gives 3 whatever the counters do. Any other state, or a state that is not a number,
    // leaves the counters to decide.
    const Case cases[] = {
        {"asleep and idle", 1, 0, 0, 3},
        {"asleep while counters move", 1, 5, 9, 3},
        {"awake and writing", 2, 5, 9, 2},
        {"awake and idle", 2, 0, 0, 0},
        {"another state: the counters", 0, 3, 0, 1},
        {"a state that is no number", "1", 0, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first sample sets the power state and a base of 100 each. The second adds this
        // case's movement, while the power state stays in the driver's values.
        driver->values = operations(100, 100);
        driver->values.merge(powerState(c.state));
        disk->collectNewSample();
        driver->values["Statistics"] =
            KVXDictionary{{"Operations (Read)", 100 + c.reads}, {"Operations (Write)", 100 + c.writes}};
        disk->collectNewSample();
        EXPECT_EQ(disk->isDiskSleeping(), c.expected == 3);
        EXPECT_EQ(disk->currentActivity(), c.expected);
    }
}

TEST_F(ActivityInstrumentTest, PowerEntryIsThePowerGrandchildOfTheFirstAncestorWithAState) {
    using Records = std::vector<KVXIORegistryRecord>;
    // Returns the record with the given key by reference, so a layout can edit it in place.
    const auto byKey = [](Records& records, std::string_view key) -> KVXIORegistryRecord& {
        return *std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.key == key; });
    };
    struct Case {
        const char* name;
        std::function<void(Records&)> layout;
        std::optional<std::string> expected;  // the entry's class
    };
    // The search starts at the device and takes the first entry with a power state. It then takes
    // that entry's power-plane child and that child's power child, which must report a numeric
    // state. If that chain fails, it goes on to the entries above.
    const Case cases[] = {
        {"the driver, below the device's power connection", {}, "IOBlockStorageDriver"},
        {"the device has no power state: none above either", [&](Records& r) { byKey(r, "dev").liveProperties = {}; },
         std::nullopt},
        {"the connection has no power child: the search goes on above",
         [&](Records& r) { byKey(r, "drv").powerParentKey.clear(); }, std::nullopt},
        {"the grandchild's state is no number",
         [&](Records&) { driver->values["IOPowerManagement"] = powerState("on")["IOPowerManagement"]; }, std::nullopt},
        {"an ancestor's chain when the device's fails",
         [&](Records& r) {
             byKey(r, "drv").powerParentKey.clear();
             auto& bus = byKey(r, "bus");
             bus.properties = powerState(2);
             auto busConnection = registryRecord("busconn", "bus", "IOPowerConnection", "busconn");
             busConnection.powerParentKey = "bus";
             auto managed = registryRecord("managed", "busconn", "IOService", "managed", powerState(1));
             managed.powerParentKey = "busconn";
             r.push_back(busConnection);
             r.push_back(managed);
         },
         "IOService"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The values are reset before each layout, because one case edits the driver's values and
        // a fresh source and registry drop the previous case's records.
        driver->values = operations(0, 0);
        driver->values.merge(powerState(2));
        device->values = powerState(2);
        source = std::make_shared<test::FakeIORegistrySource>();
        buildBlockSubtree(c.layout);
        installSource();
        auto disk = diskA();
        ASSERT_TRUE(disk);
        const auto found = disk->associatedPowerManagementEntry();
        ASSERT_EQ(found != nullptr, c.expected.has_value());
        // The entry the instrument holds must agree with a fresh search, both on whether an entry
        // exists and, below, on its handle.
        ASSERT_EQ(disk->powerManagementEntry() != nullptr, c.expected.has_value());
        if (!found) continue;
        EXPECT_EQ(found->registryClassName(), *c.expected);
        EXPECT_EQ(found->ioKitHandle(), disk->powerManagementEntry()->ioKitHandle());
    }
}
