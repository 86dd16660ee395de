#pragma once

// Where the memory instrument gets its virtual-memory statistics and swap
// usage. The records keep the field names and widths the figures are defined
// on; a platform fills what it has and leaves the rest 0. Each platform
// provides its source through KVXSources.

#include <cstdint>

namespace vantrel {

struct KVXVMStatistics {
    // Page counts.
    std::uint32_t free_count = 0;
    std::uint32_t active_count = 0;
    std::uint32_t inactive_count = 0;
    std::uint32_t wire_count = 0;
    std::uint32_t purgeable_count = 0;
    std::uint32_t speculative_count = 0;
    std::uint32_t compressor_page_count = 0;
    std::uint32_t throttled_count = 0;
    std::uint32_t external_page_count = 0;
    std::uint32_t internal_page_count = 0;
    // Event and page totals since boot.
    std::uint64_t zero_fill_count = 0;
    std::uint64_t reactivations = 0;
    std::uint64_t pageins = 0;
    std::uint64_t pageouts = 0;
    std::uint64_t faults = 0;
    std::uint64_t cow_faults = 0;
    std::uint64_t lookups = 0;
    std::uint64_t hits = 0;
    std::uint64_t purges = 0;
    std::uint64_t decompressions = 0;
    std::uint64_t compressions = 0;
    std::uint64_t swapins = 0;
    std::uint64_t swapouts = 0;
    std::uint64_t total_uncompressed_pages_in_compressor = 0;

    friend bool operator==(const KVXVMStatistics&, const KVXVMStatistics&) = default;
};

struct KVXSwapUsage {
    std::uint64_t xsu_total = 0;  // bytes
    std::uint64_t xsu_avail = 0;  // bytes
    std::uint64_t xsu_used = 0;   // bytes
    std::uint32_t xsu_pagesize = 0;
    std::uint32_t xsu_encrypted = 0;

    friend bool operator==(const KVXSwapUsage&, const KVXSwapUsage&) = default;
};

// One reading of both records; a record that could not be read is flagged.
struct KVXMemorySample {
    bool hasVMStatistics = false;
    KVXVMStatistics vmStatistics;
    bool hasSwapUsage = false;
    KVXSwapUsage swapUsage;
};

class KVXMemoryStatisticsSource {
public:
    virtual ~KVXMemoryStatisticsSource() = default;

    // Bytes per virtual-memory page; 0 when unknown.
    virtual std::uint64_t pageSize() = 0;
    // Installed memory in bytes; 0 when unknown.
    virtual std::uint64_t physicalMemory() = 0;
    // Pages the kernel tries to keep free; 0 when unknown.
    virtual std::uint64_t freePageTarget() = 0;

    // Reads both records.
    virtual void readSample(KVXMemorySample& sample) = 0;
};

}  // namespace vantrel
