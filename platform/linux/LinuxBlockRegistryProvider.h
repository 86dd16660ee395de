#pragma once

// The registry's disks from sysfs: for every whole disk in /sys/block (hidden
// ones and empty virtual ones left out), the device's ancestors, the device
// entry with its characteristics, its "IOBlockStorageDriver" (with the
// "Statistics" read at each lookup), the whole-disk medium, the partition
// scheme and the partitions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/linux/LinuxIORegistryProvider.h"
#include "platform/linux/LinuxSysfsTree.h"

namespace vantrel {

class LinuxBlockRegistryProvider : public LinuxIORegistryProvider {
public:
    explicit LinuxBlockRegistryProvider(std::string root = "/");

    std::string kind() const override { return "block"; }
    void buildSubtree(std::vector<KVXIORegistryRecord>& records) override;

    // The "Statistics" of a /sys/block/X/stat text: bytes = sectors x 512,
    // operations = completed I/Os; none with fewer than 7 numbers.
    static std::optional<KVXDictionary> parseStatistics(std::string_view text);
    // The serial number in a SCSI unit serial number page (vpd_pg80); none
    // when the page is truncated or not that page.
    static std::optional<std::string> parseUnitSerialNumberPage(std::string_view bytes);
    // "Disk Image", "Compressed RAM Disk"... for a kernel name without a
    // device; none when the name is no virtual kind.
    static std::optional<std::string> virtualProductName(std::string_view kernelName);
    // The interconnect name for a subsystem or folder name met on the way up
    // from a disk's device ("usb" -> "USB", "ata3" -> "SATA"); empty when it
    // names none.
    static std::string interconnectOf(std::string_view subsystem, std::string_view folderName);

private:
    struct MountState {
        std::unordered_set<std::string> deviceNumbers;  // "8:1"
        std::unordered_set<std::string> kernelNames;    // "sda1"
    };
    // Where a disk's device entry is: its key, and the folder whose power
    // state it reports (empty when it reports none).
    struct DeviceEntry {
        std::string key;
        std::string powerFolder;
    };
    MountState readMountState() const;
    // Adds the records of one disk of /sys/block, in this order: its device
    // entry (with the folders above it), its driver, then its media.
    void addDisk(const std::string& kernelName, const MountState& mounts, std::vector<KVXIORegistryRecord>& records,
                 std::unordered_set<std::string>& seen) const;
    // The device folder's record (after its ancestors' records) made the
    // "IOBlockStorageDevice" with the characteristics of the device; a
    // device outside /sys/devices gets an entry of its own at the top.
    DeviceEntry addDeviceEntry(const std::string& kernelName, const std::string& blockFolder,
                               const std::string& deviceFolder, std::vector<KVXIORegistryRecord>& records,
                               std::unordered_set<std::string>& seen) const;
    // The first interconnect named on the way up from the device folder
    // (the folder naming it into `interconnectFolder`), else "SCSI".
    std::string findInterconnect(std::string_view deviceFolder, std::string& interconnectFolder) const;
    // "Physical Interconnect", and a FireWire device's "GUID".
    KVXDictionary protocolCharacteristicsOf(const std::string& interconnect,
                                            const std::string& interconnectFolder) const;
    // "Vendor Name", "Product Name" and "Serial Number", each when known.
    KVXDictionary deviceCharacteristicsOf(const std::string& kernelName, const std::string& blockFolder,
                                          const std::string& deviceFolder, const std::string& interconnect) const;
    // The device entry of a disk without a device folder ("Virtual
    // Interface"), under the block folder's parent; returns its key.
    std::string addVirtualDeviceEntry(const std::string& kernelName, const std::string& blockFolder,
                                      const std::optional<std::string>& virtualProduct, const std::string& identity,
                                      std::vector<KVXIORegistryRecord>& records,
                                      std::unordered_set<std::string>& seen) const;
    // The "IOBlockStorageDriver" below the device, with the live statistics
    // and power state, then the power connection when the device has one.
    void addDriverEntry(const std::string& identity, const std::string& blockFolder,
                        std::optional<std::uint64_t> diskSequence, const DeviceEntry& device,
                        std::vector<KVXIORegistryRecord>& records) const;
    // The whole-disk medium below the driver, then, when the disk has
    // partitions, the partition scheme and the partitions in number order.
    void addMediaEntries(const std::string& kernelName, const std::string& blockFolder, const std::string& identity,
                         const MountState& mounts, std::vector<KVXIORegistryRecord>& records) const;
    // An "IOMedia" record for the disk or partition folder, without its keys.
    KVXIORegistryRecord mediumRecord(const std::string& folder, const std::string& name, std::uint64_t unit, bool leaf,
                                     const MountState& mounts) const;

    LinuxSysfsTree tree_;
};

}  // namespace vantrel
