/*
 * Supplies do-nothing versions of the processor tick, memory statistics, process table and file
 * system sources, which answer with false, zero, empty or none. fillEmptyMembers installs them
 * only in the empty slots of a KVXSources, so later code can call those members without null
 * checks.
 */
#include "instruments/KVXInertSources.h"

#include "instruments/KVXCPUTickSource.h"
#include "instruments/KVXFileSystemSource.h"
#include "instruments/KVXMemoryStatisticsSource.h"
#include "instruments/KVXProcessTableSource.h"

namespace vantrel {

namespace {
// No counters, no processors, no boot time.
class InertCPUTickSource : public KVXCPUTickSource {
public:
    // False tells the caller that no counters were read; the vector is left as it was passed.
    bool readTickCounters(std::vector<KVXCPUTickCounters>&) override { return false; }
    std::uint64_t numberOfActiveLogicalProcessors() override { return 0; }
    std::uint64_t numberOfPhysicalProcessors() override { return 0; }
    std::optional<std::int64_t> bootTimeInSeconds() override { return std::nullopt; }
};

// Every figure 0 and neither record read.
class InertMemoryStatisticsSource : public KVXMemoryStatisticsSource {
public:
    std::uint64_t pageSize() override { return 0; }
    std::uint64_t physicalMemory() override { return 0; }
    std::uint64_t freePageTarget() override { return 0; }
    // Resets the whole sample to its default value instead of leaving the caller's earlier figures
    // in place.
    void readSample(KVXMemorySample& sample) override { sample = {}; }
};

// No process table.
class InertProcessTableSource : public KVXProcessTableSource {
public:
    bool canReadProcessTable() override { return false; }
    bool readProcessTable(KVXProcessTableReading& reading) override {
        // Clears the list as well as returning false, so processes from an earlier reading do not
        // linger.
        reading.processes.clear();
        return false;
    }
};

// No file systems; every volume answers nothing (at once).
class InertFileSystemSource : public KVXFileSystemSource {
public:
    std::vector<KVXFileSystemStatistics> mountedFileSystems(bool) override { return {}; }
    std::optional<KVXFileSystemStatistics> fileSystemAtPath(const std::string&) override { return std::nullopt; }
    void requestVolumeResourceValues(const std::string&, ResourceValuesCompletion completion) override {
        // The completion runs at once, inside this call, with an empty result.
        completion({});
    }
    std::optional<std::string> volumeUUIDOfSource(const std::string&) override { return std::nullopt; }
    std::optional<std::string> volumeNameOfMountPoint(const std::string&) override { return std::nullopt; }
};
}  // namespace

void KVXInertSources::fillEmptyMembers(KVXSources& sources) {
    // Only null members are replaced, so a source installed earlier by a platform or test stays in
    // place.
    if (!sources.cpuTicks) sources.cpuTicks = std::make_shared<InertCPUTickSource>();
    if (!sources.memoryStatistics) sources.memoryStatistics = std::make_shared<InertMemoryStatisticsSource>();
    if (!sources.processTable) sources.processTable = std::make_shared<InertProcessTableSource>();
    if (!sources.fileSystems) sources.fileSystems = std::make_shared<InertFileSystemSource>();
}

}  // namespace vantrel
