#pragma once

// The activity light of one disk: read and write operations from the
// "Statistics" of its block-storage driver entry, and whether the disk is
// asleep, from the power state of the entry that manages its power.

#include <cstdint>
#include <memory>
#include <string_view>

#include "instruments/KVXActivityInstrument.h"

namespace vantrel {

class KVXDiskActivityInstrument : public KVXActivityInstrument {
public:
    // An instrument for the first block-storage driver, in registry order,
    // whose disk identification is `identification` (virtual disks
    // included); null for an empty text or when no driver has it.
    static std::unique_ptr<KVXDiskActivityInstrument> diskActivityInstrumentForIdentification(
        std::string_view identification);
    // An instrument on the driver entry, sampled once; null when the disk's
    // identification cannot be formed.
    static std::unique_ptr<KVXDiskActivityInstrument> initWithIORegistryEntry(const KVXIORegistryEntry& driver);

    // Reads ("Operations (Read)", "Operations (Write)") now, each 0 when
    // missing.
    void collectNewSample() override;

    // Up the service plane from the driver's parent, the first entry A that
    // reports a power state leads to its power child's power child G; G is
    // the answer when it reports a numeric power state, else the search goes
    // on above A. Null at the top.
    std::unique_ptr<KVXIORegistryEntry> associatedPowerManagementEntry() const;
    // Found at construction; null when the disk's power state is unknown.
    const KVXIORegistryEntry* powerManagementEntry() const { return powerManagementEntry_.get(); }
    // True exactly when the power entry's "CurrentPowerState", read now, is 1.
    bool isDiskSleeping() const;

    // Asleep while the disk sleeps, else the counters' state.
    std::int64_t currentActivity() const override;

    std::string_view className() const override { return "KVXDiskActivityInstrument"; }

protected:
    // A counter that went down (the driver restarted its statistics, or they
    // could not be read) has not moved.
    std::uint64_t counterDifference(std::uint64_t current, std::uint64_t last) const override;

private:
    using KVXActivityInstrument::KVXActivityInstrument;

    std::unique_ptr<KVXIORegistryEntry> powerManagementEntry_;
};

}  // namespace vantrel
