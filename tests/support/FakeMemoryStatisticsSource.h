#pragma once

// A memory source whose readings a test sets.

#include <deque>

#include "instruments/KVXMemoryStatisticsSource.h"

namespace vantrel::test {

class FakeMemoryStatisticsSource : public KVXMemoryStatisticsSource {
public:
    std::uint64_t pageSize() override { return pageBytes; }
    std::uint64_t physicalMemory() override { return physicalBytes; }
    std::uint64_t freePageTarget() override { return freePages; }
    // Each read takes the next queued sample; with none left, it gives `sample`.
    void readSample(KVXMemorySample& out) override;

    std::uint64_t pageBytes = 0;
    std::uint64_t physicalBytes = 0;
    std::uint64_t freePages = 0;
    std::deque<KVXMemorySample> queued;
    KVXMemorySample sample;
};

}  // namespace vantrel::test
