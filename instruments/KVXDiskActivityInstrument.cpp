/*
 * Activity instrument for one disk: finds the block-storage driver entry for a disk
 * identification, samples the read and write operation counts in its "Statistics" dictionary, and
 * reports Asleep while a power-managed entry near it reports the sleeping state.
 * initWithIORegistryEntry sets the identification, finds that power-management entry once by
 * walking up the parents, and takes a first sample. Each collectNewSample pushes a new counter
 * pair, and counterDifference treats a counter that went down as no movement. currentActivity
 * checks the power state live before falling back to the base comparison.
 */
#include "instruments/KVXDiskActivityInstrument.h"

#include <cmath>

#include "instruments/KVXDiskInstrument.h"
#include "instruments/KVXIORegistry.h"
#include "instruments/KVXPhysicalDisk.h"

namespace vantrel {

namespace {
constexpr std::string_view kPowerManagement = "IOPowerManagement";
constexpr std::string_view kCurrentPowerState = "CurrentPowerState";
constexpr std::int64_t kSleepingPowerState = 1;

// The entry's "IOPowerManagement" / "CurrentPowerState", read now; null when
// either is missing.
std::optional<KVXValue> currentPowerState(const KVXIORegistryEntry& entry) {
    std::optional<KVXValue> power = entry.valueWithName(kPowerManagement);
    // A value that is not a dictionary counts as missing.
    if (!power || !power->isDictionary()) return std::nullopt;
    const KVXValue* state = power->find(kCurrentPowerState);
    if (!state) return std::nullopt;
    return *state;
}

// A counter of the statistics; 0 when missing or not a count.
std::uint64_t counter(const KVXValue& statistics, std::string_view key) {
    const KVXValue* value = statistics.find(key);
    if (!value) return 0;
    // Counters are stored as signed 64-bit integers; the bits are the unsigned count.
    if (value->isInteger()) return static_cast<std::uint64_t>(value->integerValue());
    // A real value is taken only when it is finite, non-negative and below 2^64, since converting
    // a double outside the uint64 range is undefined; the fraction is truncated, so 12.7 gives 12.
    if (value->isReal() && std::isfinite(value->doubleValue()) && value->doubleValue() >= 0 &&
        value->doubleValue() < 18446744073709551616.0)
        return static_cast<std::uint64_t>(value->doubleValue());
    return 0;
}
}  // namespace

std::unique_ptr<KVXDiskActivityInstrument> KVXDiskActivityInstrument::diskActivityInstrumentForIdentification(
    std::string_view identification) {
    // An empty identification returns null without scanning the registry.
    if (identification.empty()) return nullptr;
    const auto drivers = KVXIORegistryEntry::serviceObjectsMatchingName("IOBlockStorageDriver");
    if (!drivers) return nullptr;
    for (const KVXIORegistryEntry& driver : *drivers) {
        // The identification first: only the matching driver is sampled.
        if (KVXPhysicalDisk::diskIdentificationForBlockStorageDeviceEntry(&driver) != identification) continue;
        // A matching driver that fails to build an instrument does not end the search; later
        // drivers are still tried.
        if (auto instrument = initWithIORegistryEntry(driver)) return instrument;
    }
    return nullptr;
}

std::unique_ptr<KVXDiskActivityInstrument> KVXDiskActivityInstrument::initWithIORegistryEntry(
    const KVXIORegistryEntry& driver) {
    std::optional<std::string> identification = KVXPhysicalDisk::diskIdentificationForBlockStorageDeviceEntry(&driver);
    // A missing or empty identification yields no instrument.
    if (!identification || identification->empty()) return nullptr;
    std::unique_ptr<KVXDiskActivityInstrument> instrument(new KVXDiskActivityInstrument(driver));
    instrument->setDeviceIdentification(std::move(*identification));
    // The entry is searched for only here; isDiskSleeping later reads only this stored entry.
    instrument->powerManagementEntry_ = instrument->associatedPowerManagementEntry();
    // After this one sample the last pair is still zero, so the first interval measures the full
    // counts against zero.
    instrument->collectNewSample();
    return instrument;
}

void KVXDiskActivityInstrument::collectNewSample() {
    KVXActivityCounters counters;
    // A missing or non-dictionary "Statistics" value leaves both counts at zero, and the pair is
    // pushed anyway.
    std::optional<KVXValue> statistics = deviceEntry().valueWithName("Statistics");
    if (statistics && statistics->isDictionary()) {
        counters.receiveCount = counter(*statistics, KVXDiskInstrument::kReadOperations);
        counters.sendCount = counter(*statistics, KVXDiskInstrument::kWriteOperations);
    }
    pushCounters(counters);
}

std::unique_ptr<KVXIORegistryEntry> KVXDiskActivityInstrument::associatedPowerManagementEntry() const {
    // Walks up the parent chain, skipping any parent that has no power state of its own.
    for (auto candidate = deviceEntry().parentServiceEntry(); candidate; candidate = candidate->parentServiceEntry()) {
        if (!currentPowerState(*candidate)) continue;
        const auto connections = candidate->childEntriesInPlane(KVXIORegistry::kPowerPlane);
        if (connections.empty()) continue;
        // Follows the power plane two steps down from the parent, taking the first child each
        // time.
        auto managed = connections.front().childEntriesInPlane(KVXIORegistry::kPowerPlane);
        if (managed.empty()) continue;
        const auto state = currentPowerState(managed.front());
        // Accepted only when that entry's power state is a number; the entry is moved into a heap
        // copy the instrument keeps.
        if (state && state->isNumber()) return std::make_unique<KVXIORegistryEntry>(std::move(managed.front()));
    }
    return nullptr;
}

bool KVXDiskActivityInstrument::isDiskSleeping() const {
    if (!powerManagementEntry_) return false;
    const auto state = currentPowerState(*powerManagementEntry_);
    return state && state->isNumber() && state->integerValue() == kSleepingPowerState;
}

std::int64_t KVXDiskActivityInstrument::currentActivity() const {
    // A sleeping disk reports Asleep whatever its counters did.
    if (isDiskSleeping()) return Asleep;
    return KVXActivityInstrument::currentActivity();
}

std::uint64_t KVXDiskActivityInstrument::counterDifference(std::uint64_t current, std::uint64_t last) const {
    // A counter that fell, such as one reset from 100 to 40, counts as 0 rather than wrapping to a
    // huge value.
    return current < last ? 0 : current - last;
}

}  // namespace vantrel
