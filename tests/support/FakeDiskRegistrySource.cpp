/*
 * Fake disk registry. The fake builds registry records from the test-edited `disks` list each time
 * a lookup calls `buildSubtree`, so every lookup reflects the current edits. Each disk becomes a
 * chain of records linked by key: device, driver, medium and, with partitions, a scheme and one
 * medium per partition. The driver record's statistics are not copied in at build time. Instead, a
 * `LiveStatistics` object reads them from `disks` whenever current values are asked for.
 * `InstalledDiskRegistry` puts the fake into the process-wide `KVXSources` for the span of a test.
 */
#include "tests/support/FakeDiskRegistrySource.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "instruments/KVXSources.h"

namespace vantrel::test {

// Reads the driver's statistics through a pointer to the source rather than from a copy, so
// `setCounters` calls made after a lookup still show up.
class FakeDiskRegistrySource::LiveStatistics : public KVXIORegistryLiveProperties {
public:
    LiveStatistics(const FakeDiskRegistrySource* source, std::string bsdName, int generation)
        : source_(source), bsdName_(std::move(bsdName)), generation_(generation) {}

    // Matching both name and generation ties the record to one device. A disk re-added under the
    // same name with a bumped generation gives old records nothing. A disk whose `statistics` is
    // empty also adds nothing.
    void addCurrentValues(KVXDictionary& properties) override {
        // Nothing once the device is gone or another took its name.
        for (const Disk& disk : source_->disks)
            if (disk.bsdName == bsdName_ && disk.generation == generation_ && disk.statistics)
                properties["Statistics"] = KVXValue(*disk.statistics);
    }

private:
    const FakeDiskRegistrySource* source_;
    std::string bsdName_;
    int generation_;
};

// `ADD_FAILURE` does not stop the test, so callers get null and must check it.
FakeDiskRegistrySource::Disk* FakeDiskRegistrySource::disk(std::string_view bsdName) {
    for (Disk& disk : disks)
        if (disk.bsdName == bsdName) return &disk;
    ADD_FAILURE() << "no fake disk " << bsdName;
    return nullptr;
}

// Replaces the whole dictionary, so any other statistics keys set earlier are dropped. Each
// counter is converted to `int64_t`, so values above 2^63−1 come out negative.
void FakeDiskRegistrySource::setCounters(std::string_view bsdName, std::uint64_t readBytes, std::uint64_t writtenBytes,
                                         std::uint64_t readOperations, std::uint64_t writeOperations) {
    if (Disk* d = disk(bsdName))
        d->statistics = KVXDictionary{
            {"Bytes (Read)", KVXValue(static_cast<std::int64_t>(readBytes))},
            {"Bytes (Write)", KVXValue(static_cast<std::int64_t>(writtenBytes))},
            {"Operations (Read)", KVXValue(static_cast<std::int64_t>(readOperations))},
            {"Operations (Write)", KVXValue(static_cast<std::int64_t>(writeOperations))},
        };
}

// Removes every disk with that name and does nothing when there is none.
void FakeDiskRegistrySource::removeDisk(std::string_view bsdName) {
    std::erase_if(disks, [&](const Disk& disk) { return disk.bsdName == bsdName; });
}

namespace {
// Whole disks and partitions share these fixed values: major 8, unit 0, writable, and a size of 1
// << 30 = 1073741824 bytes.
KVXDictionary mediumProperties(const std::string& bsdName, std::int64_t minor, bool open, bool leaf) {
    return {{"BSD Name", KVXValue(bsdName)},
            {"BSD Unit", KVXValue(std::int64_t{0})},
            {"BSD Major", KVXValue(std::int64_t{8})},
            {"BSD Minor", KVXValue(minor)},
            {"Open", KVXValue(open)},
            {"Writable", KVXValue(true)},
            {"Leaf", KVXValue(leaf)},
            {"Size", KVXValue(std::int64_t{1} << 30)}};
}
}  // namespace

// Any kind other than "block" leaves `records` empty.
void FakeDiskRegistrySource::buildSubtree(std::string_view kind, std::vector<KVXIORegistryRecord>& records) {
    records.clear();
    if (kind != "block") return;
    // The minor number runs across all disks and partitions in list order. For example, sda with
    // two partitions gets 0, 1 and 2, and the next disk gets 3.
    std::int64_t minor = 0;
    for (const Disk& disk : disks) {
        // Including the generation, as in "fake:sda#0", gives a re-added device a key the registry
        // has not seen.
        const std::string key = "fake:" + disk.bsdName + "#" + std::to_string(disk.generation);
        KVXDictionary characteristics{{"Product Name", KVXValue(disk.product)}};
        if (!disk.serial.empty()) characteristics["Serial Number"] = KVXValue(disk.serial);
        records.push_back(
            {key, "", "", "IOBlockStorageDevice", disk.product,
             KVXDictionary{{"Device Characteristics", KVXValue(characteristics)},
                           {"Protocol Characteristics",
                            KVXValue(KVXDictionary{{"Physical Interconnect", KVXValue(disk.interconnect)}})}},
             nullptr});
        records.push_back({key + "/driver",
                           key,
                           "",
                           "IOBlockStorageDriver",
                           "IOBlockStorageDriver",
                           {},
                           std::make_shared<LiveStatistics>(this, disk.bsdName, disk.generation)});
        // The whole-disk medium is a leaf only when the disk has no partitions.
        records.push_back({key + "/medium", key + "/driver", "", "IOMedia", disk.product + " Media",
                           mediumProperties(disk.bsdName, minor++, disk.open, disk.partitions.empty()), nullptr});
        if (disk.partitions.empty()) continue;
        records.push_back({key + "/scheme", key + "/medium", "", "IOPartitionScheme", "GUID_partition_scheme",
                           KVXDictionary{{"IOClass", KVXValue("IOGUIDPartitionScheme")}}, nullptr});
        for (const Partition& partition : disk.partitions)
            records.push_back({key + "/" + partition.bsdName, key + "/scheme", "", "IOMedia",
                               partition.name.empty() ? partition.bsdName : partition.name,
                               mediumProperties(partition.bsdName, minor++, partition.open, true), nullptr});
    }
}

// Copies the current sources and swaps only `ioRegistry`, leaving the other sources in place.
InstalledDiskRegistry::InstalledDiskRegistry() {
    KVXSources sources = KVXSources::current();
    sources.ioRegistry = source;
    KVXSources::install(sources);
}

// Sets `ioRegistry` to null rather than back to whatever was installed before the constructor ran.
InstalledDiskRegistry::~InstalledDiskRegistry() {
    KVXSources sources = KVXSources::current();
    sources.ioRegistry = nullptr;
    KVXSources::install(sources);
}

// The other fields keep their defaults: SATA interconnect, an empty statistics dictionary,
// generation 0, and closed.
FakeDiskRegistrySource::Disk fakeDisk(std::string bsdName, std::string product, std::string serial) {
    FakeDiskRegistrySource::Disk disk;
    disk.bsdName = std::move(bsdName);
    disk.product = std::move(product);
    disk.serial = std::move(serial);
    return disk;
}

}  // namespace vantrel::test
