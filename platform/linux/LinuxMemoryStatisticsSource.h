#pragma once

// Virtual-memory statistics and swap usage from /proc/meminfo and /proc/vmstat:
// free = MemFree, active = Active, inactive = Inactive,
// wired = Unevictable + SUnreclaim + KernelStack + PageTables,
// internal = nr_anon_pages, external = nr_file_pages, compressor = Zswap,
// uncompressed in compressor = Zswapped, swapins/outs = pswpin/pswpout,
// pageins = pgmajfault, faults = pgfault, compressions = zswpout,
// decompressions = zswpin; swap from SwapTotal and SwapFree. Every other
// field reads 0.

#include <cstdint>
#include <string>
#include <string_view>

#include "instruments/KVXMemoryStatisticsSource.h"
#include "platform/linux/LinuxProcFile.h"

namespace vantrel {

class LinuxMemoryStatisticsSource : public KVXMemoryStatisticsSource {
public:
    explicit LinuxMemoryStatisticsSource(std::string root = "/");

    std::uint64_t pageSize() override { return pageSize_; }
    // MemTotal.
    std::uint64_t physicalMemory() override;
    // The sum of the zones' high watermarks in /proc/zoneinfo.
    std::uint64_t freePageTarget() override;
    void readSample(KVXMemorySample& sample) override;

    // Fills the page counts and the swap record from a /proc/meminfo text
    // (sizes in kB); flags a record only when its fields are present.
    static void parseMeminfo(std::string_view text, std::uint64_t pageSize, KVXMemorySample& sample);
    // Fills the event totals and the anonymous and file page counts from a /proc/vmstat text.
    static void parseVmstat(std::string_view text, KVXVMStatistics& statistics);
    // MemTotal in bytes; 0 when absent.
    static std::uint64_t parseMemTotal(std::string_view text);
    // The sum of the zones' "high" watermarks (pages) of a /proc/zoneinfo text.
    static std::uint64_t parseZoneHighWatermarks(std::string_view text);

private:
    std::string root_;
    std::uint64_t pageSize_;
    LinuxProcFile meminfo_;
    LinuxProcFile vmstat_;
};

}  // namespace vantrel
