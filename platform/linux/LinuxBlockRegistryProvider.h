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
    MountState readMountState() const;
    void addDisk(const std::string& kernelName, const MountState& mounts, std::vector<KVXIORegistryRecord>& records,
                 std::unordered_set<std::string>& seen);

    LinuxSysfsTree tree_;
};

}  // namespace vantrel
