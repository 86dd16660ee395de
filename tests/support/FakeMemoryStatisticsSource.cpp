/*
 * Memory readings come from public fields, with queued samples used up front first before the
 * standing `sample`.
 */
#include "tests/support/FakeMemoryStatisticsSource.h"

namespace vantrel::test {

void FakeMemoryStatisticsSource::readSample(KVXMemorySample& out) {
    if (queued.empty()) {
        out = sample;
        return;
    }
    out = queued.front();
    queued.pop_front();
}

}  // namespace vantrel::test
