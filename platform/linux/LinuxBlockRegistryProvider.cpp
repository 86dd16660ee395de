/*
 * Builds registry records for each disk under /sys/block and appends them to one vector. Each disk
 * gets a device entry, a block-storage driver entry, an optional power connection, and medium
 * entries for the whole disk and its partitions. buildSubtree reads the mount and swap state once
 * and passes it to addDisk for every disk. addDisk picks a real or virtual device entry, then adds
 * the driver and, when the disk has sectors, the media. Records link through key and parentKey
 * strings built from the disk's canonical block folder plus its disk sequence number, so the keys
 * change when that number does. Statistics and power state are read on demand through
 * live-property objects attached to the records.
 */
#include "platform/linux/LinuxBlockRegistryProvider.h"

#include <algorithm>

#include <unistd.h>

#include "foundation/KVXLog.h"
#include "platform/linux/LinuxProcFile.h"
#include "platform/linux/LinuxTextScanner.h"

namespace vantrel {

namespace {
using Scan = LinuxTextScanner;
// Sector counts in the size and stat files are taken as 512-byte units.
constexpr std::uint64_t kSectorSize = 512;

bool hasPrefixThenDigits(std::string_view name, std::string_view prefix) {
    return name.starts_with(prefix) && Scan::isDigits(name.substr(prefix.size()));
}

// Reads the disk's live values: its statistics and its device's power state,
// as long as the disk is still the one the entry was built for. The files are
// read into buffers kept between reads.
class BlockLiveProperties : public KVXIORegistryLiveProperties {
public:
    // Without a power folder the power file gets an empty path, and currentValue checks for that
    // path before any power read.
    BlockLiveProperties(const LinuxSysfsTree& tree, const std::string& blockFolder,
                        std::optional<std::uint64_t> diskSequence, const std::string& powerFolder)
        : blockFolder_(blockFolder),
          diskSequence_(diskSequence),
          diskSequenceFile_(tree.underRoot(blockFolder + "/diskseq"), 64, 64),
          statFile_(tree.underRoot(blockFolder + "/stat"), 256, 4096),
          powerFile_(powerFolder.empty() ? std::string() : tree.underRoot(powerFolder + "/power/runtime_status"), 64,
                     64) {}

    // Adds only the keys that can be read right now; missing or unreadable values leave the
    // dictionary without them.
    void addCurrentValues(KVXDictionary& properties) override {
        for (std::string_view key : {"Statistics", "IOPowerManagement"})
            if (auto value = currentValue(key)) properties[std::string(key)] = std::move(*value);
    }

    std::optional<KVXValue> currentValue(std::string_view key) override {
        if (key == "Statistics") {
            // Checks the disk's identity before each read, so a replaced disk never reports the
            // old entry's counters.
            if (!isSameDisk()) return std::nullopt;
            auto stat = statFile_.read();
            if (!stat) return std::nullopt;
            if (auto statistics = LinuxBlockRegistryProvider::parseStatistics(*stat)) return KVXValue(*statistics);
            KVXLog::writeLimited("LinuxBlockRegistryProvider", "LinuxBlockRegistryProvider: unreadable statistics '" +
                                                                   KVXLog::excerpt(*stat) + "' of '" +
                                                                   KVXLog::excerpt(blockFolder_) + "'.\n");
            return std::nullopt;
        }
        if (key == "IOPowerManagement" && !powerFile_.path().empty()) {
            if (!isSameDisk()) return std::nullopt;
            auto status = powerFile_.read();
            if (!status) return std::nullopt;
            const std::string_view text = Scan::trim(*status);
            if (text == "unsupported") return std::nullopt;
            // "suspended" maps to 1 and every other status to 2.
            return KVXValue(KVXDictionary{{"CurrentPowerState", text == "suspended" ? 1 : 2}});
        }
        return std::nullopt;
    }

private:
    // A disk that is gone, or another disk under the same name, reads nothing.
    bool isSameDisk() {
        auto text = diskSequenceFile_.read();
        // Without a diskseq file, the disk counts as the same only if it had no sequence number
        // when built and its stat file still exists.
        if (!text) return !diskSequence_ && ::access(statFile_.path().c_str(), F_OK) == 0;
        // An unparseable number gives nullopt, which matches only when the entry was built without
        // a sequence number.
        return Scan::parseDecimal(Scan::trim(*text)) == diskSequence_;
    }

    std::string blockFolder_;
    std::optional<std::uint64_t> diskSequence_;
    LinuxProcFile diskSequenceFile_;
    LinuxProcFile statFile_;
    LinuxProcFile powerFile_;
};

// The power state of a device entry, read now.
class PowerLiveProperties : public KVXIORegistryLiveProperties {
public:
    PowerLiveProperties(const LinuxSysfsTree& tree, std::string deviceFolder)
        : tree_(tree), deviceFolder_(std::move(deviceFolder)) {}

    void addCurrentValues(KVXDictionary& properties) override {
        auto status = tree_.readText(deviceFolder_ + "/power/runtime_status");
        // Reads the status at each call, with no disk-identity check, and leaves the key out when
        // the status is unreadable or "unsupported".
        if (status && *status != "unsupported")
            properties["IOPowerManagement"] = KVXDictionary{{"CurrentPowerState", *status == "suspended" ? 1 : 2}};
    }

private:
    LinuxSysfsTree tree_;
    std::string deviceFolder_;
};
}  // namespace

LinuxBlockRegistryProvider::LinuxBlockRegistryProvider(std::string root) : tree_(std::move(root)) {}

// Needs at least the first seven numbers, up to write sectors; write ticks is optional. For
// example, "1200 3 9600 40 500 0 4000 25" gives 1200 reads of 4915200 bytes in 40000000 ns and 500
// writes of 2048000 bytes in 25000000 ns.
std::optional<KVXDictionary> LinuxBlockRegistryProvider::parseStatistics(std::string_view text) {
    // read I/Os, read merges, read sectors, read ticks, write I/Os, write merges, write sectors, ...
    text = Scan::trim(text);
    std::uint64_t field[8] = {};
    int count = 0;
    for (; count < 8; ++count) {
        auto value = Scan::parseDecimal(Scan::nextField(text));
        // Stops at the first field that is not a decimal number, so trailing text cuts the count
        // short.
        if (!value) break;
        field[count] = *value;
    }
    if (count < 7) return std::nullopt;
    // Counters beyond what a signed 64-bit property holds are cut there.
    const auto clamp = [](std::uint64_t value) {
        return static_cast<long long>(std::min<std::uint64_t>(value, INT64_MAX));
    };
    const auto bytes = [&](std::uint64_t sectors) {
        // Guards the multiplication: more than INT64_MAX / 512 sectors gives INT64_MAX instead of
        // wrapping.
        return clamp(sectors > INT64_MAX / kSectorSize ? INT64_MAX : sectors * kSectorSize);
    };
    KVXDictionary statistics{{"Operations (Read)", clamp(field[0])},
                             {"Bytes (Read)", bytes(field[2])},
                             {"Operations (Write)", clamp(field[4])},
                             {"Bytes (Write)", bytes(field[6])}};
    // Milliseconds spent, as nanoseconds.
    statistics["Total Time (Read)"] = clamp(field[3] > INT64_MAX / 1000000 ? INT64_MAX : field[3] * 1000000);
    if (count == 8)
        statistics["Total Time (Write)"] = clamp(field[7] > INT64_MAX / 1000000 ? INT64_MAX : field[7] * 1000000);
    return statistics;
}

std::optional<std::string> LinuxBlockRegistryProvider::parseUnitSerialNumberPage(std::string_view bytes) {
    // Peripheral byte, page code 0x80, 16-bit length, then the serial.
    if (bytes.size() < 4 || static_cast<unsigned char>(bytes[1]) != 0x80) return std::nullopt;
    // The length is big-endian from bytes 2 and 3; for example, 0x00 0x0C gives 12.
    const std::size_t length =
        (static_cast<std::size_t>(static_cast<unsigned char>(bytes[2])) << 8) | static_cast<unsigned char>(bytes[3]);
    // A page shorter than its stated length is rejected rather than read in part.
    if (bytes.size() < 4 + length) return std::nullopt;
    std::string serial = LinuxSysfsTree::cleanText(bytes.substr(4, length));
    // A serial that cleans down to nothing counts as absent.
    if (serial.empty()) return std::nullopt;
    return serial;
}

std::optional<std::string> LinuxBlockRegistryProvider::virtualProductName(std::string_view kernelName) {
    // Known virtual kernel names map to a product name; an nbd disk uses its own name, and any
    // other name gives nullopt.
    if (hasPrefixThenDigits(kernelName, "loop")) return "Disk Image";
    if (hasPrefixThenDigits(kernelName, "zram")) return "Compressed RAM Disk";
    if (hasPrefixThenDigits(kernelName, "ram")) return "RAM Disk";
    if (hasPrefixThenDigits(kernelName, "dm-")) return "Device Mapper";
    if (hasPrefixThenDigits(kernelName, "md")) return "Software RAID";
    if (hasPrefixThenDigits(kernelName, "nbd")) return std::string(kernelName);
    return std::nullopt;
}

// The subsystem is tested first, then a folder named "ata" plus digits; an empty result means this
// folder names no interconnect.
std::string LinuxBlockRegistryProvider::interconnectOf(std::string_view subsystem, std::string_view folderName) {
    if (subsystem == "usb") return "USB";
    if (subsystem == "firewire") return "FireWire";
    if (subsystem == "nvme") return "NVMe";
    if (subsystem == "mmc") return "Secure Digital";
    if (subsystem == "virtio") return "Virtio";
    if (hasPrefixThenDigits(folderName, "ata")) return "SATA";
    return {};
}

// Collects the "MAJOR:MINOR" numbers of mounted devices and the kernel names of /dev sources that
// are mounted or used as swap; mediumRecord uses both to mark media as open.
LinuxBlockRegistryProvider::MountState LinuxBlockRegistryProvider::readMountState() const {
    MountState state;
    if (auto text = tree_.readBytes("/proc/self/mountinfo")) {
        std::string_view rest = *text;
        while (!rest.empty()) {
            std::string_view line = Scan::nextLine(rest);
            // ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS ... - TYPE SOURCE ...
            Scan::nextField(line);
            Scan::nextField(line);
            const std::string_view device = Scan::nextField(line);
            if (!device.empty()) state.deviceNumbers.emplace(device);
            // The number of optional fields varies, so the filesystem part is found by its " - "
            // separator.
            const auto separator = line.find(" - ");
            if (separator == std::string_view::npos) continue;
            std::string_view tail = line.substr(separator + 3);
            // Skips the filesystem type to reach the mount source.
            Scan::nextField(tail);
            const std::string_view source = Scan::nextField(tail);
            if (source.starts_with("/dev/")) state.kernelNames.emplace(LinuxSysfsTree::lastComponent(source));
        }
    }
    if (auto text = tree_.readBytes("/proc/swaps")) {
        std::string_view rest = *text;
        // Skips the heading line of the swap table.
        Scan::nextLine(rest);  // the heading
        while (!rest.empty()) {
            std::string_view line = Scan::nextLine(rest);
            const std::string_view source = Scan::nextField(line);
            if (source.starts_with("/dev/")) state.kernelNames.emplace(LinuxSysfsTree::lastComponent(source));
        }
    }
    return state;
}

void LinuxBlockRegistryProvider::buildSubtree(std::vector<KVXIORegistryRecord>& records) {
    const MountState mounts = readMountState();
    // The same seen set is handed to addFolderRecords for every disk in this build.
    std::unordered_set<std::string> seen;
    for (const std::string& name : tree_.folderEntries("/sys/block")) addDisk(name, mounts, records, seen);
}

void LinuxBlockRegistryProvider::addDisk(const std::string& kernelName, const MountState& mounts,
                                         std::vector<KVXIORegistryRecord>& records,
                                         std::unordered_set<std::string>& seen) const {
    // A disk whose folder does not resolve is skipped.
    const auto blockFolder = tree_.canonicalPath("/sys/block/" + kernelName);
    if (!blockFolder) return;
    // Hidden disks get no entries at all.
    if (tree_.readText(*blockFolder + "/hidden") == "1") return;
    const auto sectors = tree_.readNumber(*blockFolder + "/size");
    if (!sectors) {
        KVXLog::writeLimited("LinuxBlockRegistryProvider",
                             "LinuxBlockRegistryProvider: no size for disk '" + KVXLog::excerpt(kernelName) + "'.\n");
        return;
    }
    const auto virtualProduct = virtualProductName(kernelName);
    const auto deviceFolder = tree_.canonicalPath(*blockFolder + "/device");
    // A virtual disk with no device and no sectors is skipped entirely. A real device with no
    // sectors still gets its device and driver entries.
    if (!deviceFolder && virtualProduct && *sectors == 0) return;  // an unbound loop, an unset zram
    const auto diskSequence = tree_.readNumber(*blockFolder + "/diskseq");
    // For block folder B, a sequence number of 7 gives "B#7", and no sequence number gives "B#-".
    // This key is used by the driver entry and as the prefix of its children.
    const std::string identity = *blockFolder + "#" + (diskSequence ? std::to_string(*diskSequence) : std::string("-"));

    DeviceEntry device;  // a virtual disk's reports no power state
    // A disk with a device folder builds on that folder's record; a disk without one gets a
    // made-up device entry.
    if (deviceFolder)
        device = addDeviceEntry(kernelName, *blockFolder, *deviceFolder, records, seen);
    else
        device.key = addVirtualDeviceEntry(kernelName, *blockFolder, virtualProduct, identity, records, seen);
    // The driver is added even when no medium is present.
    addDriverEntry(identity, *blockFolder, diskSequence, device, records);
    if (*sectors == 0) return;  // no medium (an empty card reader)
    addMediaEntries(kernelName, *blockFolder, identity, mounts, records);
}

LinuxBlockRegistryProvider::DeviceEntry LinuxBlockRegistryProvider::addDeviceEntry(
    const std::string& kernelName, const std::string& blockFolder, const std::string& deviceFolder,
    std::vector<KVXIORegistryRecord>& records, std::unordered_set<std::string>& seen) const {
    DeviceEntry device;
    // The returned key should name the device folder's own record; the search below falls back
    // when it is empty or missing.
    device.key = tree_.addFolderRecords(deviceFolder, records, seen);
    std::string interconnectFolder;
    const std::string interconnect = findInterconnect(deviceFolder, interconnectFolder);
    const KVXDictionary protocolCharacteristics = protocolCharacteristicsOf(interconnect, interconnectFolder);
    const KVXDictionary deviceCharacteristics =
        deviceCharacteristicsOf(kernelName, blockFolder, deviceFolder, interconnect);
    // The device takes part in power reporting only when its runtime status reads as something
    // other than "unsupported".
    if (auto status = tree_.readText(deviceFolder + "/power/runtime_status"); status && *status != "unsupported")
        device.powerFolder = deviceFolder;
    // The folder record becomes the device entry.
    auto record = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.key == device.key; });
    if (device.key.empty() || record == records.end()) {
        // A device outside /sys/devices: an entry of its own at the top.
        device.key = deviceFolder;
        records.push_back({});
        records.back().key = device.key;
        records.back().name = std::string(LinuxSysfsTree::lastComponent(device.key));
        record = records.end() - 1;
    }
    // Turns the generic folder record into the device entry by overwriting its class and adding
    // the characteristics.
    record->className = "IOBlockStorageDevice";
    record->properties["Device Characteristics"] = deviceCharacteristics;
    record->properties["Protocol Characteristics"] = protocolCharacteristics;
    if (!device.powerFolder.empty())
        record->liveProperties = std::make_shared<PowerLiveProperties>(tree_, device.powerFolder);
    return device;
}

std::string LinuxBlockRegistryProvider::findInterconnect(std::string_view deviceFolder,
                                                         std::string& interconnectFolder) const {
    // Walks up from the device folder itself for at most kMaximumDepth steps, stopping when it
    // leaves /sys/devices/. The first recognised folder wins, and "SCSI" is the default.
    std::string_view current = deviceFolder;
    for (std::size_t depth = 0; current.starts_with("/sys/devices/") && depth < LinuxSysfsTree::kMaximumDepth;
         ++depth, current = LinuxSysfsTree::parentOf(current)) {
        std::string interconnect = interconnectOf(tree_.subsystemOf(current), LinuxSysfsTree::lastComponent(current));
        if (!interconnect.empty()) {
            interconnectFolder = std::string(current);
            return interconnect;
        }
    }
    return "SCSI";
}

KVXDictionary LinuxBlockRegistryProvider::protocolCharacteristicsOf(const std::string& interconnect,
                                                                    const std::string& interconnectFolder) const {
    KVXDictionary protocolCharacteristics;
    protocolCharacteristics["Physical Interconnect"] = interconnect;
    if (interconnect == "FireWire") {
        // The GUID is hex with an optional "0x" and is kept only if it fits a signed 64-bit
        // property.
        if (auto guid = tree_.readText(interconnectFolder + "/guid")) {
            std::string_view digits = *guid;
            if (digits.starts_with("0x")) digits.remove_prefix(2);
            if (auto value = Scan::parseHex(digits); value && *value <= INT64_MAX)
                protocolCharacteristics["GUID"] = static_cast<long long>(*value);
        }
    }
    return protocolCharacteristics;
}

KVXDictionary LinuxBlockRegistryProvider::deviceCharacteristicsOf(const std::string& kernelName,
                                                                  const std::string& blockFolder,
                                                                  const std::string& deviceFolder,
                                                                  const std::string& interconnect) const {
    std::optional<std::string> vendor = tree_.readText(deviceFolder + "/vendor");
    // SD cards give the product in "name"; other devices give it in "model".
    std::optional<std::string> product =
        tree_.readText(deviceFolder + (interconnect == "Secure Digital" ? "/name" : "/model"));
    std::optional<std::string> serial = tree_.readText(deviceFolder + "/serial");
    if (interconnect == "Virtio") {
        // The virtio device's "vendor" is the PCI vendor number, no name.
        vendor.reset();
        product = "Virtio Block Device";
        // A virtio serial comes from the block folder, with the kernel name as the last resort.
        serial = tree_.readText(blockFolder + "/serial");
        if (!serial || serial->empty()) serial = kernelName;
    }
    if (!serial || serial->empty()) {
        // Falls back to the unit serial number page only when no serial was found in the text
        // files.
        if (auto page = tree_.readBytes(deviceFolder + "/vpd_pg80")) serial = parseUnitSerialNumberPage(*page);
    }
    KVXDictionary deviceCharacteristics;
    // Empty strings are left out rather than stored as empty properties.
    if (vendor && !vendor->empty()) deviceCharacteristics["Vendor Name"] = *vendor;
    if (product && !product->empty()) deviceCharacteristics["Product Name"] = *product;
    if (serial && !serial->empty()) deviceCharacteristics["Serial Number"] = *serial;
    return deviceCharacteristics;
}

std::string LinuxBlockRegistryProvider::addVirtualDeviceEntry(const std::string& kernelName,
                                                              const std::string& blockFolder,
                                                              const std::optional<std::string>& virtualProduct,
                                                              const std::string& identity,
                                                              std::vector<KVXIORegistryRecord>& records,
                                                              std::unordered_set<std::string>& seen) const {
    // The virtual device hangs under the record of the block folder's parent folder.
    const std::string parentKey = tree_.addFolderRecords(LinuxSysfsTree::parentOf(blockFolder), records, seen);
    KVXDictionary deviceCharacteristics, protocolCharacteristics;
    protocolCharacteristics["Physical Interconnect"] = "Virtual Interface";
    deviceCharacteristics["Product Name"] = virtualProduct.value_or(kernelName);
    std::optional<std::string> serial;
    // A loop disk's serial is its backing file, a device-mapper disk's is its mapped name, and any
    // other disk uses its kernel name.
    if (hasPrefixThenDigits(kernelName, "loop")) serial = tree_.readText(blockFolder + "/loop/backing_file");
    if (hasPrefixThenDigits(kernelName, "dm-")) serial = tree_.readText(blockFolder + "/dm/name");
    deviceCharacteristics["Serial Number"] = serial && !serial->empty() ? *serial : kernelName;
    KVXIORegistryRecord record;
    record.key = identity + "/device";
    record.parentKey = parentKey;
    record.className = "IOBlockStorageDevice";
    record.name = kernelName;
    record.properties["Device Characteristics"] = deviceCharacteristics;
    record.properties["Protocol Characteristics"] = protocolCharacteristics;
    std::string deviceKey = record.key;
    records.push_back(std::move(record));
    return deviceKey;
}

void LinuxBlockRegistryProvider::addDriverEntry(const std::string& identity, const std::string& blockFolder,
                                                std::optional<std::uint64_t> diskSequence, const DeviceEntry& device,
                                                std::vector<KVXIORegistryRecord>& records) const {
    // The power connection key exists only when the device reports power states.
    const std::string powerConnectionKey = device.powerFolder.empty() ? std::string() : identity + "/power";
    KVXIORegistryRecord driver;
    driver.key = identity;
    driver.parentKey = device.key;
    driver.powerParentKey = powerConnectionKey;
    driver.className = "IOBlockStorageDriver";
    driver.name = "IOBlockStorageDriver";
    driver.properties["IOClass"] = "IOBlockStorageDriver";
    // A virtual device has an empty power folder, so its driver reports statistics only.
    driver.liveProperties = std::make_shared<BlockLiveProperties>(tree_, blockFolder, diskSequence, device.powerFolder);
    records.push_back(std::move(driver));
    // The power connection between the device and its driver, after it, so
    // that the driver is the device's first child.
    if (!powerConnectionKey.empty()) {
        KVXIORegistryRecord connection;
        connection.key = powerConnectionKey;
        connection.parentKey = device.key;
        connection.powerParentKey = device.key;
        connection.className = "IOPowerConnection";
        connection.name = "IOPowerConnection";
        records.push_back(std::move(connection));
    }
}

void LinuxBlockRegistryProvider::addMediaEntries(const std::string& kernelName, const std::string& blockFolder,
                                                 const std::string& identity, const MountState& mounts,
                                                 std::vector<KVXIORegistryRecord>& records) const {
    // Partitions: sub-folders with a "partition" number, in number order.
    struct Partition {
        std::uint64_t number;
        std::string name;
    };
    std::vector<Partition> partitions;
    for (const std::string& entry : tree_.folderEntries(blockFolder)) {
        // A subfolder counts as a partition when it has a numeric "partition" file.
        if (auto number = tree_.readNumber(blockFolder + "/" + entry + "/partition"))
            partitions.push_back({*number, entry});
    }
    // Sorting by number puts sda10 after sda2, which plain name order would not.
    std::sort(partitions.begin(), partitions.end(), [](const auto& a, const auto& b) { return a.number < b.number; });

    // The whole-disk medium has unit 0 and is a leaf only when the disk has no partitions.
    KVXIORegistryRecord medium = mediumRecord(blockFolder, kernelName, 0, partitions.empty(), mounts);
    medium.key = identity + "/medium";
    medium.parentKey = identity;
    const std::string mediumKey = medium.key;
    records.push_back(std::move(medium));
    if (partitions.empty()) return;
    KVXIORegistryRecord scheme;
    // The partition scheme sits between the whole-disk medium and its partitions.
    scheme.key = identity + "/scheme";
    scheme.parentKey = mediumKey;
    scheme.className = "IOPartitionScheme";
    scheme.name = "IOPartitionScheme";
    scheme.properties["IOClass"] = "IOPartitionScheme";
    records.push_back(std::move(scheme));
    for (const Partition& partition : partitions) {
        KVXIORegistryRecord record =
            mediumRecord(blockFolder + "/" + partition.name, partition.name, partition.number, true, mounts);
        // Partition keys are the identity plus the partition's folder name, with the scheme as
        // their parent.
        record.key = identity + "/" + partition.name;
        record.parentKey = identity + "/scheme";
        records.push_back(std::move(record));
    }
}

// Fills the properties that media and partitions share; the caller sets key and parentKey.
KVXIORegistryRecord LinuxBlockRegistryProvider::mediumRecord(const std::string& folder, const std::string& name,
                                                             std::uint64_t unit, bool leaf,
                                                             const MountState& mounts) const {
    KVXIORegistryRecord record;
    record.className = "IOMedia";
    record.properties["IOClass"] = "IOMedia";
    record.properties["BSD Name"] = name;
    record.properties["BSD Unit"] = static_cast<long long>(unit);
    std::uint64_t major = 0, minor = 0;
    // "8:1" gives major 8 and minor 1; unreadable text gives 0 and 0. An empty dev text never
    // matches a mount, because readMountState stores only non-empty numbers.
    const auto device = tree_.readText(folder + "/dev").value_or("");
    if (auto numbers = Scan::splitAt(device, ':')) {
        major = Scan::parseDecimal(numbers->first).value_or(0);
        minor = Scan::parseDecimal(numbers->second).value_or(0);
    }
    record.properties["BSD Major"] = static_cast<long long>(std::min<std::uint64_t>(major, INT64_MAX));
    record.properties["BSD Minor"] = static_cast<long long>(std::min<std::uint64_t>(minor, INT64_MAX));
    // A non-empty holders folder marks the medium as open, just as a mount or swap use does.
    const bool held = !tree_.folderEntries(folder + "/holders").empty();
    record.properties["Open"] = held || mounts.kernelNames.count(name) > 0 || mounts.deviceNumbers.count(device) > 0;
    // An unreadable ro file makes the comparison false, so the medium counts as not writable.
    record.properties["Writable"] = tree_.readNumber(folder + "/ro") == 0u;
    record.properties["Leaf"] = leaf;
    const std::uint64_t size = tree_.readNumber(folder + "/size").value_or(0);
    // The size in sectors becomes bytes, with the same overflow cap as the statistics.
    record.properties["Size"] = static_cast<long long>(size > INT64_MAX / kSectorSize ? INT64_MAX : size * kSectorSize);
    // The partition's own name when the table gives one.
    record.name = name;
    // A non-empty PARTNAME in uevent replaces the kernel name; if several lines give one, the last
    // wins.
    if (auto uevent = tree_.readBytes(folder + "/uevent")) {
        std::string_view rest = *uevent;
        while (!rest.empty()) {
            std::string_view line = Scan::nextLine(rest);
            if (line.starts_with("PARTNAME=")) {
                std::string partName = LinuxSysfsTree::cleanText(line.substr(9));
                if (!partName.empty()) record.name = std::move(partName);
            }
        }
    }
    return record;
}

}  // namespace vantrel
