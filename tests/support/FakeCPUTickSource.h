#pragma once

// A processor source whose readings a test sets.

#include <deque>
#include <optional>
#include <vector>

#include "instruments/KVXCPUTickSource.h"

namespace vantrel::test {

class FakeCPUTickSource : public KVXCPUTickSource {
public:
    // Each read takes the next queued entry (an empty one is a failed read);
    // with none left, it gives `counters`, and fails when those are empty.
    bool readTickCounters(std::vector<KVXCPUTickCounters>& out) override;
    std::uint64_t numberOfActiveLogicalProcessors() override { return logicalProcessors; }
    std::uint64_t numberOfPhysicalProcessors() override { return physicalProcessors; }
    std::optional<std::int64_t> bootTimeInSeconds() override { return bootTime; }

    std::deque<std::optional<std::vector<KVXCPUTickCounters>>> queued;
    std::vector<KVXCPUTickCounters> counters;
    std::uint64_t logicalProcessors = 0;
    std::uint64_t physicalProcessors = 0;
    std::optional<std::int64_t> bootTime;
};

}  // namespace vantrel::test
