#pragma once

// Data read from and written to one physical disk, in bytes and operations,
// as totals and as amounts of the last sampling interval, and the names of
// the volumes on the disk. The counters are the "Statistics" of the disk's
// block-storage driver entry, read at every sample.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KVXValue.h"
#include "instruments/KVXSystemInstrument.h"

namespace vantrel {

class KVXDiskArbitrationSession;
class KVXLogicalBSDDisk;
class KVXPhysicalDisk;

class KVXDiskInstrument : public KVXSystemInstrument {
public:
    // Keys of the statistics dictionary, each a counter since the driver was created.
    static constexpr std::string_view kBytesRead = "Bytes (Read)";
    static constexpr std::string_view kBytesWritten = "Bytes (Write)";
    static constexpr std::string_view kReadOperations = "Operations (Read)";
    static constexpr std::string_view kWriteOperations = "Operations (Write)";

    // One instrument for every attached physical disk, in registry order.
    static std::vector<std::unique_ptr<KVXDiskInstrument>> diskInstrumentsForAllDevices();
    // An instrument for the attached disk with exactly this identification;
    // null when none has it.
    static std::unique_ptr<KVXDiskInstrument> instrumentForDiskIdentification(std::string_view identification);
    // Null without a disk; otherwise samples once, so the first interval
    // amounts are 0.
    static std::unique_ptr<KVXDiskInstrument> initForPhysicalDisk(std::unique_ptr<KVXPhysicalDisk> disk);

    ~KVXDiskInstrument() override;

    const KVXPhysicalDisk& physicalDisk() const { return *physicalDisk_; }
    const std::optional<KVXDictionary>& currentStatistics() const { return currentStatistics_; }
    const std::optional<KVXDictionary>& lastStatistics() const { return lastStatistics_; }

    void collectNewSample() override;

    const std::string& diskIdentification() const;

    // The counters at the last sample; 0 when the statistics or the key are missing.
    std::uint64_t accumulatedReadBytes() const;
    std::uint64_t accumulatedWrittenBytes() const;
    std::uint64_t accumulatedReadOperations() const;
    std::uint64_t accumulatedWriteOperations() const;

    // The amounts of the last sampling interval. 0 when either sample lacks
    // the counter or the counter went down (a disk replaced under the same
    // entry between its removal and the notice of it): never a wrapped
    // difference.
    std::uint64_t currentReadBytes() const;
    std::uint64_t currentWrittenBytes() const;
    std::uint64_t currentReadOperations() const;
    std::uint64_t currentWriteOperations() const;

    // Seconds between the last two samples on the run loop's monotonic
    // clock; 0 until the second sample. Rates divide by this, not by the
    // nominal interval: timers fire late at times.
    double timeIntervalBetweenSamples() const { return currentSampleTime_ - lastSampleTime_; }

    // The names of the disk's volumes joined with ", ": with a session and a
    // disk in use, the mounted leaves under their volume names; otherwise
    // every node below the whole disk. A disk without partition table is its
    // own volume and gives its own name. Empty when nothing can be listed.
    std::string volumeNameListUsingArbiterSession(KVXDiskArbitrationSession* session);
    // Appends the presented name of every node below `node` that is a leaf
    // and in use, depth first, each node before its children.
    static void collectNamesOfMountedLeavesOfHierarchySubtreeInArray(const KVXLogicalBSDDisk* node,
                                                                     std::vector<std::string>& names);

    // "<KVXDiskInstrument>: for physical disk DISK".
    std::string description() const override;
    std::string_view className() const override { return "KVXDiskInstrument"; }

private:
    explicit KVXDiskInstrument(std::unique_ptr<KVXPhysicalDisk> disk);

    static std::optional<std::uint64_t> counter(const std::optional<KVXDictionary>& statistics, std::string_view key);
    std::uint64_t accumulated(std::string_view key) const;
    std::uint64_t current(std::string_view key) const;

    std::unique_ptr<KVXPhysicalDisk> physicalDisk_;
    std::optional<KVXDictionary> currentStatistics_;
    std::optional<KVXDictionary> lastStatistics_;
    double currentSampleTime_ = 0;
    double lastSampleTime_ = 0;
};

}  // namespace vantrel
