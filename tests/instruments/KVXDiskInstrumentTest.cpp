/*
 * Tests KVXDiskInstrument against a fake disk registry that starts with one disk, sda, at 1000
 * read bytes, 2000 written bytes, 10 read operations and 20 write operations. An instrument is
 * looked up by an identification string, the product name with the serial in parentheses. It takes
 * a first sample when made, and each collectNewSample reads the counters again. Interval amounts
 * are the differences from the previous sample, and the interval time comes from the manual run
 * loop's clock. Further cases cover missing or mistyped statistics, vanished and replaced disks,
 * falling counters, the factories and the volume name lists.
 */
#include <gtest/gtest.h>

#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXDiskInstrument.h"
#include "instruments/KVXLogicalBSDDisk.h"
#include "instruments/KVXPhysicalDisk.h"
#include "tests/support/FakeDiskRegistrySource.h"
#include "tests/support/TestServices.h"

using namespace vantrel;

namespace {

class KVXDiskInstrumentTest : public ::testing::Test {
protected:
    KVXDiskInstrumentTest() {
        // The current run loop must be a KVXManualRunLoop so that tests can move time by hand. A
        // failed cast leaves clock null, which SetUp rejects before the test body runs.
        clock = std::dynamic_pointer_cast<KVXManualRunLoop>(KVXServices::current().runLoop);
        registry->disks = {test::fakeDisk("sda", "Disk X", "S1")};
        registry->setCounters("sda", 1000, 2000, 10, 20);
    }
    void SetUp() override { ASSERT_TRUE(clock); }

    // EXPECT_TRUE is used because a helper that returns a value cannot use a fatal gtest
    // assertion. Callers check the result themselves.
    std::unique_ptr<KVXDiskInstrument> instrument(std::string_view identification = "Disk X (S1)") {
        auto made = KVXDiskInstrument::instrumentForDiskIdentification(identification);
        EXPECT_TRUE(made) << identification;
        return made;
    }

    test::TestServices services;
    std::shared_ptr<KVXManualRunLoop> clock;
    test::InstalledDiskRegistry registry;
};

// The four amounts are in the same order as the arguments of setCounters: read bytes, written
// bytes, read operations, write operations.
std::vector<std::uint64_t> intervalAmounts(const KVXDiskInstrument& disk) {
    return {disk.currentReadBytes(), disk.currentWrittenBytes(), disk.currentReadOperations(),
            disk.currentWriteOperations()};
}

std::vector<std::uint64_t> totals(const KVXDiskInstrument& disk) {
    return {disk.accumulatedReadBytes(), disk.accumulatedWrittenBytes(), disk.accumulatedReadOperations(),
            disk.accumulatedWriteOperations()};
}

using Amounts = std::vector<std::uint64_t>;

}  // namespace

TEST_F(KVXDiskInstrumentTest, FirstSampleHasNoIntervalAmounts) {
    auto disk = instrument();
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->diskIdentification(), "Disk X (S1)");
    EXPECT_EQ(totals(*disk), (Amounts{1000, 2000, 10, 20}));
    EXPECT_EQ(intervalAmounts(*disk), (Amounts{0, 0, 0, 0}));
    // With a single sample there is no interval, so the time between samples is 0 and the last and
    // current statistics compare equal.
    EXPECT_EQ(disk->timeIntervalBetweenSamples(), 0.0);
    EXPECT_EQ(disk->lastStatistics(), disk->currentStatistics());
}

TEST_F(KVXDiskInstrumentTest, IntervalAmountsAreTheDifferenceOfTwoSamples) {
    auto disk = instrument();
    // The expected amounts are 5096 − 1000 = 4096, 2512 − 2000 = 512, 13 − 10 = 3 and 20 − 20 = 0.
    registry->setCounters("sda", 5096, 2512, 13, 20);
    clock->advance(1.15);
    disk->collectNewSample();
    EXPECT_EQ(disk->currentReadBytes(), 4096u);
    EXPECT_EQ(disk->accumulatedReadBytes(), 5096u);
    EXPECT_EQ(intervalAmounts(*disk), (Amounts{4096, 512, 3, 0}));
    // The time the two reads were apart, not the nominal second.
    EXPECT_DOUBLE_EQ(disk->timeIntervalBetweenSamples(), 1.15);
}

TEST_F(KVXDiskInstrumentTest, MissingKeyReadsAsZero) {
    auto disk = instrument();
    // With the write-operation key erased, that counter reads 0 as a total. The fall from 20 to 0
    // gives an interval of 0, as for any counter that goes down.
    registry->disk("sda")->statistics->erase("Operations (Write)");
    disk->collectNewSample();
    EXPECT_EQ(disk->accumulatedWriteOperations(), 0u);
    EXPECT_EQ(disk->currentWriteOperations(), 0u);
    EXPECT_EQ(disk->accumulatedReadOperations(), 10u);

    // A value of another type counts as missing.
    (*registry->disk("sda")->statistics)["Bytes (Read)"] = KVXValue("many");
    // A string where a number belongs is treated like an absent key, so bytes read go to 0 for
    // both the total and the interval.
    disk->collectNewSample();
    EXPECT_EQ(disk->accumulatedReadBytes(), 0u);
    EXPECT_EQ(disk->currentReadBytes(), 0u);
}

TEST_F(KVXDiskInstrumentTest, StatisticsGoneReadZeroAndStartAfreshWhenBack) {
    auto disk = instrument();
    // With the whole statistics dictionary removed, currentStatistics is empty and every figure
    // reads 0.
    registry->disk("sda")->statistics.reset();
    clock->advance(1);
    disk->collectNewSample();
    EXPECT_FALSE(disk->currentStatistics());
    EXPECT_EQ(totals(*disk), (Amounts{0, 0, 0, 0}));
    EXPECT_EQ(intervalAmounts(*disk), (Amounts{0, 0, 0, 0}));

    // Back with higher counters: the first interval after the gap is empty.
    registry->setCounters("sda", 9000, 9000, 90, 90);
    // After the gap there is no earlier sample to subtract, so 9000 becomes a fresh baseline:
    // amounts and interval time are 0, though a second passed.
    clock->advance(1);
    disk->collectNewSample();
    EXPECT_EQ(totals(*disk), (Amounts{9000, 9000, 90, 90}));
    EXPECT_EQ(intervalAmounts(*disk), (Amounts{0, 0, 0, 0}));
    EXPECT_EQ(disk->timeIntervalBetweenSamples(), 0.0);
    // The next sample subtracts from that baseline: 9512 − 9000 = 512 and 91 − 90 = 1.
    registry->setCounters("sda", 9512, 9000, 91, 90);
    clock->advance(1);
    disk->collectNewSample();
    EXPECT_EQ(intervalAmounts(*disk), (Amounts{512, 0, 1, 0}));
}

TEST_F(KVXDiskInstrumentTest, UnpluggedDiskReadsNothing) {
    auto disk = instrument();
    registry->removeDisk("sda");
    disk->collectNewSample();
    EXPECT_EQ(totals(*disk), (Amounts{0, 0, 0, 0}));
    // Another disk under the same name is not this one.
    registry->disks = {test::fakeDisk("sda", "Disk X", "S1")};
    // A new generation under the name sda is a different disk. The instrument stays with the
    // removed one, so its totals stay 0.
    registry->disks[0].generation = 1;
    registry->setCounters("sda", 5, 5, 5, 5);
    disk->collectNewSample();
    EXPECT_EQ(totals(*disk), (Amounts{0, 0, 0, 0}));
}

TEST_F(KVXDiskInstrumentTest, CounterThatWentDownGivesZeroNotAWrappedDifference) {
    auto disk = instrument();
    // Read bytes fall from 1000 to 999 and read operations from 10 to 9. Each fall gives 0 rather
    // than an unsigned wraparound, while the total takes the new value; write operations rising
    // from 20 to 21 give 1.
    registry->setCounters("sda", 999, 2000, 9, 21);
    disk->collectNewSample();
    EXPECT_EQ(intervalAmounts(*disk), (Amounts{0, 0, 0, 1}));
    EXPECT_EQ(disk->accumulatedReadBytes(), 999u);
}

TEST_F(KVXDiskInstrumentTest, FactoriesFindPhysicalDisksOnly) {
    // sdb has no serial, so its identification is the bare product name, "Disk Y".
    auto second = test::fakeDisk("sdb", "Disk Y");
    auto image = test::fakeDisk("loop0", "Disk Image", "/tmp/a.img");
    image.interconnect = "Virtual Interface";
    registry->disks.push_back(image);
    registry->disks.push_back(second);

    std::vector<std::string> found;
    for (const auto& disk : KVXDiskInstrument::diskInstrumentsForAllDevices())
        found.push_back(disk->diskIdentification());
    // The disk image on the virtual interconnect is left out. The other disks keep their registry
    // order.
    EXPECT_EQ(found, (std::vector<std::string>{"Disk X (S1)", "Disk Y"}));
    EXPECT_TRUE(KVXDiskInstrument::instrumentForDiskIdentification("Disk Y"));
    // A lookup must match a whole identification of a listed disk. The empty string, a product
    // without its serial, the image and an unknown name all give nothing.
    for (const char* missing : {"", "Disk X", "Disk Image (/tmp/a.img)", "Disk Z"})
        EXPECT_FALSE(KVXDiskInstrument::instrumentForDiskIdentification(missing)) << missing;
    EXPECT_FALSE(KVXDiskInstrument::initForPhysicalDisk(nullptr));
}

TEST_F(KVXDiskInstrumentTest, VolumeNameLists) {
    test::FakeDiskRegistrySource::Disk partitioned = test::fakeDisk("sdb", "Disk Y");
    // Each partition has a device name, a registry name and an open flag. sdb2 has an empty
    // registry name and is not open.
    partitioned.partitions = {{"sdb1", "EFI System Partition", true}, {"sdb2", "", false}, {"sdb3", "Data", true}};
    test::FakeDiskRegistrySource::Disk whole = test::fakeDisk("sdc", "Stick");
    whole.open = true;
    registry->disks = {partitioned, whole};
    test::FakeArbitrationSession session;
    session.names = {{"sdb1", "EFI"}, {"sdb3", "Photos"}, {"sdc", "HOLIDAY"}};

    // Without a session, each partition is listed by its registry name, falling back to the device
    // name sdb2 when that is empty, joined with comma and space. With a session, only the open
    // sdb1 and sdb3 appear, under the session's names.
    auto disk = instrument("Disk Y");
    // Without a session every partition, under its registry name.
    EXPECT_EQ(disk->volumeNameListUsingArbiterSession(nullptr), "EFI System Partition, sdb2, Data");
    // With one only the mounted leaves, under their volume names.
    EXPECT_EQ(disk->volumeNameListUsingArbiterSession(&session), "EFI, Photos");

    // Nothing in use: every partition, as without a session.
    auto& partitions = registry->disk("sdb")->partitions;
    // A new instrument is made after each registry edit. With no partition open, the session case
    // gives the same list as no session.
    partitions[0].open = partitions[2].open = false;
    EXPECT_EQ(instrument("Disk Y")->volumeNameListUsingArbiterSession(&session), "EFI System Partition, sdb2, Data");
    // In use (held open as a whole) without a mounted volume: nothing to list.
    registry->disk("sdb")->open = true;
    // The whole disk is open but none of its partitions is, so the session case lists nothing.
    EXPECT_EQ(instrument("Disk Y")->volumeNameListUsingArbiterSession(&session), "");

    // A disk without partition table is its own volume.
    auto stick = instrument("Stick");
    // sdc has no partitions. Without a session it is listed as its product name followed by "
    // Media"; with one, under the session's name for sdc.
    EXPECT_EQ(stick->volumeNameListUsingArbiterSession(nullptr), "Stick Media");
    EXPECT_EQ(stick->volumeNameListUsingArbiterSession(&session), "HOLIDAY");
}

TEST_F(KVXDiskInstrumentTest, DescriptionNamesTheDisk) {
    auto disk = instrument();
    // rfind from position 0 matches only at the start, so the description must begin with this
    // text and may go on with anything.
    EXPECT_EQ(disk->description().rfind(
                  "<KVXDiskInstrument>: for physical disk <KVXPhysicalDisk> for device 'Disk X (S1)'", 0),
              0u)
        << disk->description();
}
