#pragma once

// The busiest and the largest processes. Each sample reads the process table
// (at most once per second on the run loop's monotonic clock, however often
// the instrument is asked) and works out every process's share of a processor
// since the previous reading and its share of physical memory. Only the few
// processes the menus list become descriptions ("Name", "CPUUsage",
// "MemoryUsage", "ResidentSize").
//
// A share of a processor needs two readings: the first reading of a
// measurement gives the largest processes but no busiest ones (a share over
// a process's whole life would list a process that was busy long ago as busy
// now).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KVXValue.h"
#include "instruments/KVXMemoryStatisticsSource.h"
#include "instruments/KVXProcessTableSource.h"
#include "instruments/KVXSystemInstrument.h"

namespace vantrel {

using KVXProcessDescription = KVXDictionary;
using KVXProcessDescriptionList = std::vector<KVXProcessDescription>;

// One process of a table.
struct KVXProcessRecord {
    std::int64_t pid = 0;
    std::string name;
    // Share of one processor (1: one processor busy all the time; a process
    // with several threads can pass 1).
    double cpuUsage = 0;
    // Share of physical memory, 0 to 1.
    double memoryUsage = 0;
    std::uint64_t residentSize = 0;  // bytes
};

class KVXProcessInstrument : public KVXSystemInstrument {
public:
    // The largest processes each list keeps, ascending: the menus show five
    // and never the first entry of a list.
    static constexpr std::size_t kListedProcesses = 6;

    // The installed process table and memory sources. Takes no sample.
    KVXProcessInstrument();
    KVXProcessInstrument(std::shared_ptr<KVXProcessTableSource> source,
                         std::shared_ptr<KVXMemoryStatisticsSource> memory);

    // Created on first use, never released.
    static std::shared_ptr<KVXProcessInstrument> sharedProcessInstrument();

    // The process table is readable.
    bool canReceiveProcessStatistics() const;

    // Forgets the previous reading, so that the next reading starts a new
    // measurement, and drops the busiest list until the reading after it. A
    // menu calls it as it opens: its list then covers the time it is open,
    // never the time since it was last open.
    void beginMeasurement();

    void collectNewSample() override;
    std::string description() const override;
    std::string_view className() const override { return "KVXProcessInstrument"; }

    // The kListedProcesses processes with the largest "CPUUsage" (or
    // "MemoryUsage"), ascending (the busiest last; equal shares: the lower
    // process id later); null before the first table, and the busiest list
    // also until a measurement has its second reading.
    std::shared_ptr<const KVXProcessDescriptionList> processDescriptionsSortedByCPUUsage() const {
        return processDescriptionsSortedByCPUUsage_;
    }
    std::shared_ptr<const KVXProcessDescriptionList> processDescriptionsSortedByMemoryUsage() const {
        return processDescriptionsSortedByMemoryUsage_;
    }
    // The number of processes in the last table (0 before the first).
    std::uint64_t numberOfProcesses() const { return numberOfProcesses_; }

    // Makes these processes the current table; false (the table kept) when
    // there is none. Shares that are not finite numbers count as 0.
    bool takeProcessTable(std::vector<KVXProcessRecord> records);

    static std::optional<std::string> processNameFromDescription(const KVXProcessDescription* description);
    static double cpuUsageFromDescription(const KVXProcessDescription* description);
    static double memoryUsageFromDescription(const KVXProcessDescription* description);
    static std::uint64_t realMemorySizeFromDescription(const KVXProcessDescription* description);

private:
    // What a process had used at the previous reading.
    struct PreviousUse {
        std::int64_t pid;
        double startTime;
        double processorTime;
    };

    // The records of the reading; false when it is the first of a
    // measurement (no processor shares).
    bool computeRecords();
    bool publish(std::vector<KVXProcessRecord>& records, bool withProcessorShares);

    std::shared_ptr<KVXProcessTableSource> source_;
    std::shared_ptr<KVXMemoryStatisticsSource> memory_;
    std::uint64_t physicalMemory_ = 0;
    KVXProcessTableReading reading_;
    std::vector<PreviousUse> previous_;  // by pid
    std::optional<double> previousTimeSinceBoot_;
    std::vector<KVXProcessRecord> records_;
    // The run-loop time of the last reading that gave a table.
    std::optional<double> lastProcessTableTime_;
    std::uint64_t numberOfProcesses_ = 0;
    std::shared_ptr<const KVXProcessDescriptionList> processDescriptionsSortedByCPUUsage_;
    std::shared_ptr<const KVXProcessDescriptionList> processDescriptionsSortedByMemoryUsage_;
};

}  // namespace vantrel
