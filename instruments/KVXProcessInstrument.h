#pragma once

// The process table from the process-status utility, one small description
// per process ("Name", "CPUUsage", "MemoryUsage", "ResidentSize"), kept sorted
// by processor share and by memory share. The utility runs at most once per
// second (on the run loop's monotonic clock) however often the instrument is
// asked.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KVXValue.h"
#include "instruments/KVXSystemInstrument.h"
#include "instruments/KVXTaskExecutor.h"

namespace vantrel {

using KVXProcessDescription = KVXDictionary;
using KVXProcessDescriptionList = std::vector<KVXProcessDescription>;

class KVXProcessInstrument : public KVXSystemInstrument, public KVXTaskExecutorDelegate {
public:
    // Takes no sample. `utilityPath` is the process-status utility to run.
    explicit KVXProcessInstrument(std::string utilityPath = "/bin/ps");

    // Created on first use, never released.
    static std::shared_ptr<KVXProcessInstrument> sharedProcessInstrument();

    // The utility's file and folder cannot have been replaced by an unprivileged user.
    bool canReceiveProcessStatistics() const;

    void collectNewSample() override;
    std::string_view className() const override { return "KVXProcessInstrument"; }

    void receiveTaskOutputIsError(std::string_view data, bool isError) override;

    // One description per line after the header; lines that do not hold the
    // four fields are skipped.
    static KVXProcessDescriptionList processDescriptionsForProcessStatus(std::string_view text);

    // Ascending by "CPUUsage" (busiest last) and by "MemoryUsage"; null before the first table.
    std::shared_ptr<const KVXProcessDescriptionList> processDescriptionsSortedByCPUUsage() const {
        return processDescriptionsSortedByCPUUsage_;
    }
    std::shared_ptr<const KVXProcessDescriptionList> processDescriptionsSortedByMemoryUsage() const {
        return processDescriptionsSortedByMemoryUsage_;
    }
    std::uint64_t numberOfProcesses() const;

    // Makes the utility's output the current table; false (the table kept)
    // when it holds no process.
    bool takeProcessTable(std::string_view output);

    // The utility's standard output of the run in progress (or the last run).
    const std::string& currentStatisticsInput() const { return currentStatisticsInput_; }

    static std::optional<std::string> processNameFromDescription(const KVXProcessDescription* description);
    static double cpuUsageFromDescription(const KVXProcessDescription* description);
    static double memoryUsageFromDescription(const KVXProcessDescription* description);
    static std::uint64_t realMemorySizeFromDescription(const KVXProcessDescription* description);

private:
    std::string utilityPath_;
    std::string currentStatisticsInput_;
    std::string pendingBytes_;  // an incomplete UTF-8 sequence at the end of the last block
    bool encodingProblem_ = false;
    std::shared_ptr<const KVXProcessDescriptionList> processDescriptionsSortedByCPUUsage_;
    std::shared_ptr<const KVXProcessDescriptionList> processDescriptionsSortedByMemoryUsage_;
};

}  // namespace vantrel
