/*
 * Turns successive samples of per-processor tick counters from a KVXCPUTickSource into the
 * fraction of each interval spent in user, system, idle and nice mode. collectNewSample reads raw
 * counters into currentLoadInfo_, takes differences against lastLoadInfo_, stores four fractions
 * per processor in loadValues_ at index p*4+mode, and then makes the current counters the last
 * ones. The query methods only read loadValues_ and return 0 for arguments out of range or before
 * any successful sample. The constructors sample once, so every fraction reads 0 until a second
 * sample spans a real interval.
 */
#include "instruments/KVXCPULoadInstrument.h"

#include <ctime>

#include "instruments/KVXSources.h"

namespace vantrel {

// Takes the tick source of the sources current at construction and keeps it.
KVXCPULoadInstrument::KVXCPULoadInstrument() : KVXCPULoadInstrument(KVXSources::current().cpuTicks) {}

KVXCPULoadInstrument::KVXCPULoadInstrument(std::shared_ptr<KVXCPUTickSource> source) : source_(std::move(source)) {
    collectNewSample();
}

std::shared_ptr<KVXCPULoadInstrument> KVXCPULoadInstrument::sharedCPULoadInstrument() {
    // A function-local static is initialized once even with concurrent callers; the heap pointer
    // is never deleted, so the instance outlives static destruction.
    static auto* instance = new std::shared_ptr<KVXCPULoadInstrument>(std::make_shared<KVXCPULoadInstrument>());
    return *instance;
}

std::uint64_t KVXCPULoadInstrument::numberOfActiveLogicalProcessors() {
    // Asks the current sources, not this instance's source_.
    return KVXSources::current().cpuTicks->numberOfActiveLogicalProcessors();
}

std::uint64_t KVXCPULoadInstrument::numberOfPhysicalProcessors() {
    std::uint64_t physical = KVXSources::current().cpuTicks->numberOfPhysicalProcessors();
    // A source answering 0 falls back to the logical count.
    return physical ? physical : numberOfActiveLogicalProcessors();
}

void KVXCPULoadInstrument::collectNewSample() {
    // A failed read leaves the previous fractions untouched.
    if (!source_ || !source_->readTickCounters(currentLoadInfo_)) return;
    const std::size_t count = currentLoadInfo_.size();
    if (count != activeCPUCount_) {
        // A new processor count: rebuild both arrays; this sample yields zero differences.
        activeCPUCount_ = count;
        // Four values per processor, all reset to 0.
        loadValues_.assign(count * 4, 0.0);
        lastLoadInfo_ = currentLoadInfo_;
    }
    for (std::size_t p = 0; p < count; ++p) {
        std::uint64_t delta[4];
        std::uint64_t total = 0;
        for (std::size_t m = 0; m < 4; ++m) {
            // 32-bit difference: a counter that wrapped still gives the true increment.
            delta[m] = static_cast<std::uint32_t>(currentLoadInfo_[p][m] - lastLoadInfo_[p][m]);
            total += delta[m];
        }
        for (std::size_t m = 0; m < 4; ++m) {
            // Deltas 30, 10, 60 and 0 give 0.3, 0.1, 0.6 and 0; a total of 0 makes every fraction
            // 0 rather than dividing by zero.
            loadValues_[p * 4 + m] = total ? static_cast<double>(delta[m]) / static_cast<double>(total) : 0.0;
            lastLoadInfo_[p][m] = currentLoadInfo_[p][m];
        }
    }
}

double KVXCPULoadInstrument::loadForOperationModeForProcessorAtIndex(std::uint64_t mode, std::uint64_t index) const {
    if (mode > 3 || index >= activeCPUCount_) return 0.0;
    return loadValues_[index * 4 + mode];
}

double KVXCPULoadInstrument::totalLoadForProcessorAtIndex(std::uint64_t index) const {
    if (index >= activeCPUCount_) return 0.0;
    // Idle is left out: with the fractions above the result is 0.4.
    return loadValues_[index * 4 + User] + loadValues_[index * 4 + System] + loadValues_[index * 4 + Nice];
}

double KVXCPULoadInstrument::totalLoadForOperationMode(std::uint64_t mode) const {
    if (mode > 3 || activeCPUCount_ == 0) return 0.0;
    double sum = 0.0;
    for (std::uint64_t p = 0; p < activeCPUCount_; ++p) sum += loadValues_[p * 4 + mode];
    // Dividing by the count keeps the result in 0..1 however many processors there are.
    return sum / static_cast<double>(activeCPUCount_);
}

double KVXCPULoadInstrument::totalLoadForAllProcessors() const {
    return totalLoadForOperationMode(User) + totalLoadForOperationMode(System) + totalLoadForOperationMode(Nice);
}

double KVXCPULoadInstrument::timeIntervalSinceSystemStart() const {
    if (!source_) return 0.0;
    auto boot = source_->bootTimeInSeconds();
    if (!boot) return 0.0;
    // The current time minus the boot time, both in whole seconds.
    return static_cast<double>(static_cast<std::int64_t>(std::time(nullptr)) - *boot);
}

}  // namespace vantrel
