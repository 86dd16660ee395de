#pragma once

// A hardware registry source whose disks a test edits. Each disk is a device
// entry with its characteristics, its block-storage driver with "Statistics"
// read at every lookup, the whole-disk medium and, when it has partitions, a
// partition scheme holding them. The next registry lookup sees the edits.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KVXValue.h"
#include "instruments/KVXIORegistrySource.h"
#include "instruments/KVXLogicalBSDDisk.h"

namespace vantrel::test {

class FakeDiskRegistrySource : public KVXIORegistrySource {
public:
    struct Partition {
        std::string bsdName;  // "sda1"
        std::string name;     // the registry entry name; the BSD name when empty
        bool open = false;    // mounted
    };
    struct Disk {
        std::string bsdName;  // "sda"
        std::string product;
        std::string serial;
        std::string interconnect = "SATA";
        bool open = false;  // the whole disk mounted (a disk without partition table)
        std::vector<Partition> partitions;
        // None: the driver has no statistics (its stat file is gone).
        std::optional<KVXDictionary> statistics = KVXDictionary{};
        // Another device under the same name: the registry sees a new disk.
        int generation = 0;
    };

    std::vector<Disk> disks;

    // The disk with that BSD name; a missing one fails the test (null).
    Disk* disk(std::string_view bsdName);
    // Replaces the disk's statistics with the four counters.
    void setCounters(std::string_view bsdName, std::uint64_t readBytes, std::uint64_t writtenBytes,
                     std::uint64_t readOperations, std::uint64_t writeOperations);
    void removeDisk(std::string_view bsdName);

    std::vector<std::string> kinds() const override { return {"block"}; }
    void buildSubtree(std::string_view kind, std::vector<KVXIORegistryRecord>& records) override;

private:
    class LiveStatistics;
};

// Volume names a test sets, by device name.
class FakeArbitrationSession : public KVXDiskArbitrationSession {
public:
    std::optional<std::string> volumeNameForBSDName(std::string_view bsdName) override {
        auto it = names.find(std::string(bsdName));
        if (it == names.end()) return std::nullopt;
        return it->second;
    }
    std::map<std::string, std::string> names;
};

// A fake registry source installed for one test (KVXSources::ioRegistry),
// taken out again at the end.
class InstalledDiskRegistry {
public:
    InstalledDiskRegistry();
    ~InstalledDiskRegistry();
    InstalledDiskRegistry(const InstalledDiskRegistry&) = delete;
    InstalledDiskRegistry& operator=(const InstalledDiskRegistry&) = delete;

    FakeDiskRegistrySource* operator->() const { return source.get(); }

    std::shared_ptr<FakeDiskRegistrySource> source = std::make_shared<FakeDiskRegistrySource>();
};

// A disk on a SATA link with a product name and serial, no partitions.
FakeDiskRegistrySource::Disk fakeDisk(std::string bsdName, std::string product, std::string serial = {});

}  // namespace vantrel::test
