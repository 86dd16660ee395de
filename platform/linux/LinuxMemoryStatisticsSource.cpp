#include "platform/linux/LinuxMemoryStatisticsSource.h"

#include <charconv>
#include <limits>
#include <unistd.h>

#include "foundation/KVXFileUtilities.h"

namespace vantrel {

namespace {
constexpr std::size_t kMaximumSize = 1024 * 1024;

std::string_view nextLine(std::string_view& text) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return line;
}

// "Name:   1234 kB" or "name 1234": the name, and the number after blanks.
bool splitLine(std::string_view line, char separator, std::string_view& name, std::uint64_t& value) {
    auto at = line.find(separator);
    if (at == std::string_view::npos || at == 0) return false;
    name = line.substr(0, at);
    std::string_view rest = line.substr(at + 1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc() || end == rest.data()) return false;
    return end == rest.data() + rest.size() || *end == ' ';
}

std::uint32_t pagesOfKilobytes(std::uint64_t kilobytes, std::uint64_t pageSize) {
    if (pageSize == 0) return 0;
    constexpr std::uint64_t max32 = std::numeric_limits<std::uint32_t>::max();
    if (kilobytes > std::numeric_limits<std::uint64_t>::max() / 1024) return static_cast<std::uint32_t>(max32);
    const std::uint64_t pages = kilobytes * 1024 / pageSize;
    return static_cast<std::uint32_t>(pages > max32 ? max32 : pages);
}

std::uint64_t bytesOfKilobytes(std::uint64_t kilobytes) {
    return kilobytes > std::numeric_limits<std::uint64_t>::max() / 1024 ? std::numeric_limits<std::uint64_t>::max()
                                                                        : kilobytes * 1024;
}

std::uint32_t clampedPages(std::uint64_t pages) {
    return pages > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(pages);
}
}  // namespace

LinuxMemoryStatisticsSource::LinuxMemoryStatisticsSource(std::string root)
    : root_(std::move(root)),
      pageSize_(static_cast<std::uint64_t>(std::max(::sysconf(_SC_PAGESIZE), 0L))),
      meminfo_(linuxPathUnderRoot(root_, "/proc/meminfo"), 4096, kMaximumSize),
      vmstat_(linuxPathUnderRoot(root_, "/proc/vmstat"), 8192, kMaximumSize) {}

void LinuxMemoryStatisticsSource::parseMeminfo(std::string_view text, std::uint64_t pageSize, KVXMemorySample& sample) {
    KVXVMStatistics& vm = sample.vmStatistics;
    bool hasFree = false, hasSwapTotal = false, hasSwapFree = false;
    std::uint64_t wired = 0, swapTotal = 0, swapFree = 0;
    while (!text.empty()) {
        std::string_view name;
        std::uint64_t kilobytes = 0;
        if (!splitLine(nextLine(text), ':', name, kilobytes)) continue;
        if (name == "MemFree") {
            vm.free_count = pagesOfKilobytes(kilobytes, pageSize);
            hasFree = true;
        } else if (name == "Active") {
            vm.active_count = pagesOfKilobytes(kilobytes, pageSize);
        } else if (name == "Inactive") {
            vm.inactive_count = pagesOfKilobytes(kilobytes, pageSize);
        } else if (name == "Unevictable" || name == "SUnreclaim" || name == "KernelStack" || name == "PageTables") {
            wired += kilobytes > std::numeric_limits<std::uint64_t>::max() - wired ? 0 : kilobytes;
        } else if (name == "Zswap") {
            vm.compressor_page_count = pagesOfKilobytes(kilobytes, pageSize);
        } else if (name == "Zswapped") {
            vm.total_uncompressed_pages_in_compressor = pagesOfKilobytes(kilobytes, pageSize);
        } else if (name == "SwapTotal") {
            swapTotal = bytesOfKilobytes(kilobytes);
            hasSwapTotal = true;
        } else if (name == "SwapFree") {
            swapFree = bytesOfKilobytes(kilobytes);
            hasSwapFree = true;
        }
    }
    vm.wire_count = pagesOfKilobytes(wired, pageSize);
    sample.hasVMStatistics = hasFree;
    sample.hasSwapUsage = hasSwapTotal && hasSwapFree;
    if (sample.hasSwapUsage) {
        sample.swapUsage.xsu_total = swapTotal;
        sample.swapUsage.xsu_avail = swapFree;
        sample.swapUsage.xsu_used = swapTotal > swapFree ? swapTotal - swapFree : 0;
        sample.swapUsage.xsu_pagesize = static_cast<std::uint32_t>(pageSize);
        sample.swapUsage.xsu_encrypted = 0;
    }
}

void LinuxMemoryStatisticsSource::parseVmstat(std::string_view text, KVXVMStatistics& vm) {
    while (!text.empty()) {
        std::string_view name;
        std::uint64_t value = 0;
        if (!splitLine(nextLine(text), ' ', name, value)) continue;
        if (name == "nr_anon_pages")
            vm.internal_page_count = clampedPages(value);
        else if (name == "nr_file_pages")
            vm.external_page_count = clampedPages(value);
        else if (name == "pswpin")
            vm.swapins = value;
        else if (name == "pswpout")
            vm.swapouts = value;
        else if (name == "pgmajfault")
            vm.pageins = value;
        else if (name == "pgfault")
            vm.faults = value;
        else if (name == "zswpout")
            vm.compressions = value;
        else if (name == "zswpin")
            vm.decompressions = value;
    }
}

std::uint64_t LinuxMemoryStatisticsSource::parseMemTotal(std::string_view text) {
    while (!text.empty()) {
        std::string_view name;
        std::uint64_t kilobytes = 0;
        if (splitLine(nextLine(text), ':', name, kilobytes) && name == "MemTotal") return bytesOfKilobytes(kilobytes);
    }
    return 0;
}

std::uint64_t LinuxMemoryStatisticsSource::parseZoneHighWatermarks(std::string_view text) {
    std::uint64_t sum = 0;
    while (!text.empty()) {
        std::string_view line = nextLine(text);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        std::string_view name;
        std::uint64_t pages = 0;
        // Zone watermarks read "high 1234"; the per-processor "high:" lines are something else.
        if (!splitLine(line, ' ', name, pages) || name != "high") continue;
        if (pages > std::numeric_limits<std::uint64_t>::max() - sum) return 0;
        sum += pages;
    }
    return sum;
}

std::uint64_t LinuxMemoryStatisticsSource::physicalMemory() {
    auto text = meminfo_.read();
    return text ? parseMemTotal(*text) : 0;
}

std::uint64_t LinuxMemoryStatisticsSource::freePageTarget() {
    std::string text;
    if (KVXFileUtilities::readFile(linuxPathUnderRoot(root_, "/proc/zoneinfo"), text, 4 * kMaximumSize) !=
        KVXFileUtilities::ReadResult::Ok)
        return 0;
    return parseZoneHighWatermarks(text);
}

void LinuxMemoryStatisticsSource::readSample(KVXMemorySample& sample) {
    sample = {};
    auto meminfo = meminfo_.read();
    if (!meminfo) return;
    parseMeminfo(*meminfo, pageSize_, sample);
    if (!sample.hasVMStatistics) return;
    if (auto vmstat = vmstat_.read()) parseVmstat(*vmstat, sample.vmStatistics);
}

}  // namespace vantrel
