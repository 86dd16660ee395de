/*
 * Samples the "Statistics" dictionary of one physical disk's block-storage device at each
 * collectNewSample and keeps the previous sample beside it. Totals come from the current
 * dictionary alone, interval amounts from the difference between the current and last
 * dictionaries. The factories build an instrument from a KVXPhysicalDisk and take the first sample
 * at once, which makes both samples equal so every first interval amount is 0. Volume names come
 * from the disk's logical hierarchy, refreshed through a disk-arbitration session when one is
 * given.
 */
#include "instruments/KVXDiskInstrument.h"

#include <cmath>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "foundation/KVXRunLoop.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXLogicalBSDDisk.h"
#include "instruments/KVXPhysicalDisk.h"

namespace vantrel {

namespace {
// Sample times come from the run loop of the current services, so timeIntervalBetweenSamples is
// measured on that clock.
double now() { return KVXServices::current().runLoop->now(); }
}  // namespace

std::vector<std::unique_ptr<KVXDiskInstrument>> KVXDiskInstrument::diskInstrumentsForAllDevices() {
    std::vector<std::unique_ptr<KVXDiskInstrument>> instruments;
    for (auto& disk : KVXPhysicalDisk::allAttachedDisks())
        if (auto instrument = initForPhysicalDisk(std::move(disk))) instruments.push_back(std::move(instrument));
    return instruments;
}

std::unique_ptr<KVXDiskInstrument> KVXDiskInstrument::instrumentForDiskIdentification(std::string_view identification) {
    // A null disk from the lookup passes straight through as a null instrument.
    return initForPhysicalDisk(KVXPhysicalDisk::diskWithIdentification(identification));
}

std::unique_ptr<KVXDiskInstrument> KVXDiskInstrument::initForPhysicalDisk(std::unique_ptr<KVXPhysicalDisk> disk) {
    if (!disk) return nullptr;
    // The constructor is private, so std::make_unique cannot reach it and the instrument is built
    // with new.
    std::unique_ptr<KVXDiskInstrument> instrument(new KVXDiskInstrument(std::move(disk)));
    instrument->collectNewSample();
    return instrument;
}

KVXDiskInstrument::KVXDiskInstrument(std::unique_ptr<KVXPhysicalDisk> disk) : physicalDisk_(std::move(disk)) {}

KVXDiskInstrument::~KVXDiskInstrument() = default;

void KVXDiskInstrument::collectNewSample() {
    // The current sample becomes the last before the new read; currentStatistics_ is then either
    // assigned or reset below, so its moved-from contents are never read.
    lastStatistics_ = std::move(currentStatistics_);
    lastSampleTime_ = currentSampleTime_;
    // A driver whose device is gone, or whose counters cannot be read, has no statistics.
    std::optional<KVXValue> statistics = physicalDisk_->blockStorageDevice().valueWithName("Statistics");
    if (statistics && statistics->isDictionary())
        currentStatistics_ = statistics->dictionaryValue();
    else
        currentStatistics_.reset();
    currentSampleTime_ = now();
    if (!lastStatistics_) {
        // The first sample (or the first after the statistics were missing): no interval yet.
        lastStatistics_ = currentStatistics_;
        lastSampleTime_ = currentSampleTime_;
    }
}

const std::string& KVXDiskInstrument::diskIdentification() const { return physicalDisk_->identification(); }

// Nullopt for missing statistics, a missing key, or a value that is neither an integer nor a
// finite real in the range from 0 up to but excluding 2^64.
std::optional<std::uint64_t> KVXDiskInstrument::counter(const std::optional<KVXDictionary>& statistics,
                                                        std::string_view key) {
    if (!statistics) return std::nullopt;
    const KVXValue* value = KVXFind(*statistics, key);
    if (!value) return std::nullopt;
    // Counters are stored as signed 64-bit integers; the bits are the unsigned count.
    if (value->isInteger()) return static_cast<std::uint64_t>(value->integerValue());
    // The upper bound is exactly 2^64; converting a double at or above it to uint64_t would be
    // undefined behaviour.
    if (value->isReal() && std::isfinite(value->doubleValue()) && value->doubleValue() >= 0 &&
        value->doubleValue() < 18446744073709551616.0)
        return static_cast<std::uint64_t>(value->doubleValue());
    return std::nullopt;
}

std::uint64_t KVXDiskInstrument::accumulated(std::string_view key) const {
    return counter(currentStatistics_, key).value_or(0);
}

std::uint64_t KVXDiskInstrument::current(std::string_view key) const {
    const auto now = counter(currentStatistics_, key), before = counter(lastStatistics_, key);
    // With now 100 and before 250 the result is 0, not the wrapped 2^64 - 150.
    if (!now || !before || *now < *before) return 0;
    return *now - *before;
}

std::uint64_t KVXDiskInstrument::accumulatedReadBytes() const { return accumulated(kBytesRead); }
std::uint64_t KVXDiskInstrument::accumulatedWrittenBytes() const { return accumulated(kBytesWritten); }
std::uint64_t KVXDiskInstrument::accumulatedReadOperations() const { return accumulated(kReadOperations); }
std::uint64_t KVXDiskInstrument::accumulatedWriteOperations() const { return accumulated(kWriteOperations); }
std::uint64_t KVXDiskInstrument::currentReadBytes() const { return current(kBytesRead); }
std::uint64_t KVXDiskInstrument::currentWrittenBytes() const { return current(kBytesWritten); }
std::uint64_t KVXDiskInstrument::currentReadOperations() const { return current(kReadOperations); }
std::uint64_t KVXDiskInstrument::currentWriteOperations() const { return current(kWriteOperations); }

void KVXDiskInstrument::collectNamesOfMountedLeavesOfHierarchySubtreeInArray(const KVXLogicalBSDDisk* node,
                                                                             std::vector<std::string>& names) {
    if (!node) return;
    // Recursion enters every child, in use or not, so mounted leaves below an unused node are
    // still collected.
    for (const auto& child : node->children()) {
        if (child->isLeaf() && child->isInUse()) names.push_back(child->presentedName());
        collectNamesOfMountedLeavesOfHierarchySubtreeInArray(child.get(), names);
    }
}

// Without a session or with a disk not in use, a leaf root still gives its own presented name;
// otherwise the disk's volume list description is used, nullopt giving an empty text.
std::string KVXDiskInstrument::volumeNameListUsingArbiterSession(KVXDiskArbitrationSession* session) {
    KVXLogicalBSDDisk* root = physicalDisk_->logicalBSDDiskHierarchy();
    if (session && physicalDisk_->isInUse()) {
        root->updatePresentedNameIfMountedUsingDASession(session);
        if (root->isLeaf()) return root->presentedName();
        std::vector<std::string> names;
        collectNamesOfMountedLeavesOfHierarchySubtreeInArray(root, names);
        return fmt::format("{}", fmt::join(names, ", "));
    }
    if (root && root->isLeaf()) return root->presentedName();
    return physicalDisk_->volumeListDescriptionGettingCount().value_or("");
}

std::string KVXDiskInstrument::description() const {
    return fmt::format("<{}>: for physical disk {}", className(), physicalDisk_->description());
}

}  // namespace vantrel
