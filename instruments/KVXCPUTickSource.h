#pragma once

// Where the processor instrument gets its per-processor tick counters and the
// machine's processor counts and boot time. Each platform provides its own
// through KVXSources.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantrel {

// Ticks spent in user, system, idle and nice mode since boot, in that order;
// 32-bit counters that wrap.
using KVXCPUTickCounters = std::array<std::uint32_t, 4>;

class KVXCPUTickSource {
public:
    virtual ~KVXCPUTickSource() = default;

    // Replaces the contents of `counters` with one entry per processor (keeping
    // its capacity). False when the counters cannot be read.
    virtual bool readTickCounters(std::vector<KVXCPUTickCounters>& counters) = 0;

    // Processors available to run work; 0 when unknown.
    virtual std::uint64_t numberOfActiveLogicalProcessors() = 0;

    // Physical cores; 0 when unknown.
    virtual std::uint64_t numberOfPhysicalProcessors() = 0;

    // Boot time in whole seconds since 1970; nullopt when unknown.
    virtual std::optional<std::int64_t> bootTimeInSeconds() = 0;
};

}  // namespace vantrel
