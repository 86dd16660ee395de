#pragma once

// One attached disk, found through its block-storage driver entry
// ("IOBlockStorageDriver"), with its identification and partition hierarchy.
//
// The identification is the product name (preceded by the vendor for USB and
// FireWire devices), followed by " (SERIAL)" when a serial number is known.
// It keys stored disk selections and hot-plug notifications, so it is never
// localized and must be the same for the same disk every time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instruments/KVXIORegistryEntry.h"
#include "instruments/KVXLogicalBSDDisk.h"

namespace vantrel {

class KVXPhysicalDisk {
public:
    // A disk for every driver entry whose construction succeeds, in registry
    // order (virtual disks and disks without identification left out).
    static std::vector<std::unique_ptr<KVXPhysicalDisk>> allAttachedDisks();
    // The first of allAttachedDisks() with exactly this identification; null
    // for an empty text or no match.
    static std::unique_ptr<KVXPhysicalDisk> diskWithIdentification(std::string_view identification);
    // The identification of the disk behind a driver entry; none when it
    // cannot be formed. Virtual disks have one too.
    static std::optional<std::string> diskIdentificationForBlockStorageDeviceEntry(const KVXIORegistryEntry* entry);
    // True when the driver's parent has "Protocol Characteristics" /
    // "Physical Interconnect" equal to "Virtual Interface".
    static bool isVirtualDiskAtBlockStorageDeviceEntry(const KVXIORegistryEntry* entry);

    // Null for a virtual disk or when the identification cannot be formed.
    static std::unique_ptr<KVXPhysicalDisk> initForBlockStorageDeviceEntry(const KVXIORegistryEntry& entry);

    const std::string& identification() const { return identification_; }
    // The root node (the whole-disk medium); null when the driver has no
    // child or the medium lacks a required property.
    const KVXLogicalBSDDisk* logicalBSDDiskHierarchy() const { return hierarchy_.get(); }
    KVXLogicalBSDDisk* logicalBSDDiskHierarchy() { return hierarchy_.get(); }
    // The driver entry; its "Statistics" carry the throughput counters.
    const KVXIORegistryEntry& blockStorageDevice() const { return blockStorageDevice_; }

    std::uint64_t size() const;
    std::optional<std::string> iconPath() const;
    bool isInUse() const;
    bool isWritable() const;

    // False for null; true when the node or any node below it is in use.
    static bool isAnyDiskInUseInHierarchySubtree(const KVXLogicalBSDDisk* node);
    // Appends the presented names of every node below `node`, depth first,
    // each node before its children.
    static void collectPresentedNamesWithoutRootOfHierarchySubtreeInArray(const KVXLogicalBSDDisk* node,
                                                                          std::vector<std::string>& names);
    // The names below the root joined with ", " (and their number through
    // `count` when given); none without hierarchy.
    std::optional<std::string> volumeListDescriptionGettingCount(std::size_t* count = nullptr) const;

    // "<KVXPhysicalDisk> for device 'ID' containing ROOT".
    std::string description() const;

private:
    KVXPhysicalDisk(std::string identification, KVXIORegistryEntry entry)
        : identification_(std::move(identification)), blockStorageDevice_(std::move(entry)) {}

    std::string identification_;
    std::unique_ptr<KVXLogicalBSDDisk> hierarchy_;
    KVXIORegistryEntry blockStorageDevice_;
};

}  // namespace vantrel
