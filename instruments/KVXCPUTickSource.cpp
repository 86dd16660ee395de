/*
 * Keeps the process-wide tick source in one function-local static slot, which starts as a source
 * that reports nothing: no counters, zero processor counts, unknown boot time. install replaces
 * it, and installing null puts a fresh empty source back, so installed never returns null.
 */
#include "instruments/KVXCPUTickSource.h"

namespace vantrel {

namespace {
class NoCPUTickSource : public KVXCPUTickSource {
public:
    bool readTickCounters(std::vector<KVXCPUTickCounters>&) override { return false; }
    std::uint64_t numberOfActiveLogicalProcessors() override { return 0; }
    std::uint64_t numberOfPhysicalProcessors() override { return 0; }
    std::optional<std::int64_t> bootTimeInSeconds() override { return std::nullopt; }
};

std::shared_ptr<KVXCPUTickSource>& slot() {
    static std::shared_ptr<KVXCPUTickSource> source = std::make_shared<NoCPUTickSource>();
    return source;
}
}  // namespace

std::shared_ptr<KVXCPUTickSource> KVXCPUTickSource::installed() { return slot(); }

void KVXCPUTickSource::install(std::shared_ptr<KVXCPUTickSource> source) {
    slot() = source ? std::move(source) : std::make_shared<NoCPUTickSource>();
}

}  // namespace vantrel
