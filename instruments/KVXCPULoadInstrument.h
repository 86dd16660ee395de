#pragma once

// How the time of each logical processor was spent since the previous sample,
// in four operation modes, plus the machine's processor counts and uptime.

#include <cstdint>
#include <memory>
#include <vector>

#include "instruments/KVXCPUTickSource.h"
#include "instruments/KVXSystemInstrument.h"

namespace vantrel {

class KVXCPULoadInstrument : public KVXSystemInstrument {
public:
    // Operation modes: array index and `mode` argument.
    enum : std::uint64_t { User = 0, System = 1, Idle = 2, Nice = 3 };

    // Samples the installed source once.
    KVXCPULoadInstrument();
    // Samples the given source once.
    explicit KVXCPULoadInstrument(std::shared_ptr<KVXCPUTickSource> source);

    // Created on first use, never released.
    static std::shared_ptr<KVXCPULoadInstrument> sharedCPULoadInstrument();

    static std::uint64_t numberOfActiveLogicalProcessors();
    // Physical cores; the logical count when unknown.
    static std::uint64_t numberOfPhysicalProcessors();

    void collectNewSample() override;
    std::string_view className() const override { return "KVXCPULoadInstrument"; }

    // Fraction of the last interval processor `index` spent in `mode`; 0 out of range.
    double loadForOperationModeForProcessorAtIndex(std::uint64_t mode, std::uint64_t index) const;
    // User + system + nice of one processor.
    double totalLoadForProcessorAtIndex(std::uint64_t index) const;
    // Mean of one mode over all processors.
    double totalLoadForOperationMode(std::uint64_t mode) const;
    // Mean busy fraction of the machine (idle excluded).
    double totalLoadForAllProcessors() const;
    // Whole seconds since boot; 0 when the boot time is unknown.
    double timeIntervalSinceSystemStart() const;

    std::uint64_t activeCPUCount() const { return activeCPUCount_; }

private:
    std::shared_ptr<KVXCPUTickSource> source_;
    std::uint64_t activeCPUCount_ = 0;
    std::vector<double> loadValues_;
    std::vector<KVXCPUTickCounters> lastLoadInfo_;
    std::vector<KVXCPUTickCounters> currentLoadInfo_;  // reused between samples
};

}  // namespace vantrel
