/*
 * Keeps the process-wide memory-statistics source. Until one is installed, and after null is
 * installed, a source answering 0 and an empty sample is in force, so installed() never returns
 * null.
 */
#include "instruments/KVXMemoryStatisticsSource.h"

namespace vantrel {

namespace {
class NoMemoryStatisticsSource : public KVXMemoryStatisticsSource {
public:
    std::uint64_t pageSize() override { return 0; }
    std::uint64_t physicalMemory() override { return 0; }
    std::uint64_t freePageTarget() override { return 0; }
    // Resets both records and their flags, so the instrument treats both as unread.
    void readSample(KVXMemorySample& sample) override { sample = {}; }
};

std::shared_ptr<KVXMemoryStatisticsSource>& slot() {
    static std::shared_ptr<KVXMemoryStatisticsSource> source = std::make_shared<NoMemoryStatisticsSource>();
    return source;
}
}  // namespace

std::shared_ptr<KVXMemoryStatisticsSource> KVXMemoryStatisticsSource::installed() { return slot(); }

void KVXMemoryStatisticsSource::install(std::shared_ptr<KVXMemoryStatisticsSource> source) {
    slot() = source ? std::move(source) : std::make_shared<NoMemoryStatisticsSource>();
}

}  // namespace vantrel
