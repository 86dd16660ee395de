/*
 * Each read takes the oldest queued entry, where an empty entry is a failed read, and then falls
 * back to the standing `counters`.
 */
#include "tests/support/FakeCPUTickSource.h"

namespace vantrel::test {

bool FakeCPUTickSource::readTickCounters(std::vector<KVXCPUTickCounters>& out) {
    if (queued.empty()) {
        if (counters.empty()) return false;
        out = counters;
        return true;
    }
    std::optional<std::vector<KVXCPUTickCounters>> next = std::move(queued.front());
    queued.pop_front();
    if (!next) return false;
    out = std::move(*next);
    return true;
}

}  // namespace vantrel::test
