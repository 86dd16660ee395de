/*
 * Turns the text of /proc/meminfo and /proc/vmstat into a KVXMemorySample through one table,
 * kFields, which names each wanted line, its file, its unit and the member it fills. parseMeminfo
 * looks each line up in that table. It converts kB to pages for the statistics record and to bytes
 * for the swap record, and it sums the wired rows. Once every line is read, it flags each record
 * only when all of that record's required rows were seen. readSample resets the sample, parses
 * meminfo first and reads vmstat only when the statistics record was flagged, so vmstat's event
 * totals never appear without meminfo's page counts.
 */
#include "platform/linux/LinuxMemoryStatisticsSource.h"

#include <unistd.h>

#include <bitset>
#include <iterator>
#include <limits>
#include <variant>

#include "foundation/KVXFileUtilities.h"
#include "platform/linux/LinuxTextScanner.h"

namespace vantrel {

namespace {
// Upper bound on the size of each proc file read here; freePageTarget allows four times this for
// /proc/zoneinfo.
constexpr std::size_t kMaximumSize = 1024 * 1024;

using Scan = LinuxTextScanner;

// Converts kB to whole pages, rounding down, and clamps the result to 32 bits: 8 kB with 4096-byte
// pages gives 8*1024/4096 = 2. A page size of 0 gives 0 instead of dividing by zero, and a size
// whose byte count would overflow 64 bits gives the 32-bit maximum.
std::uint32_t pagesOfKilobytes(std::uint64_t kilobytes, std::uint64_t pageSize) {
    if (pageSize == 0) return 0;
    constexpr std::uint64_t max32 = std::numeric_limits<std::uint32_t>::max();
    if (kilobytes > std::numeric_limits<std::uint64_t>::max() / 1024) return static_cast<std::uint32_t>(max32);
    const std::uint64_t pages = kilobytes * 1024 / pageSize;
    return static_cast<std::uint32_t>(pages > max32 ? max32 : pages);
}

// kB to bytes, saturating at the 64-bit maximum instead of wrapping.
std::uint64_t bytesOfKilobytes(std::uint64_t kilobytes) {
    return kilobytes > std::numeric_limits<std::uint64_t>::max() / 1024 ? std::numeric_limits<std::uint64_t>::max()
                                                                        : kilobytes * 1024;
}

std::uint32_t clampedPages(std::uint64_t pages) {
    return pages > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(pages);
}

// Tells the two files apart, so a name in one file can never match a row meant for the other.
enum class File { Meminfo, Vmstat };
// What the file gives: a size in kB, a number of pages or a number of events.
enum class Unit { Kilobytes, Pages, Count };
// A size added to the wired total, which becomes wire_count once every line is read.
struct WiredPart {};

// One named value of /proc/meminfo or /proc/vmstat and where it goes. A
// record is flagged as read only when every `required` row of it was found.
struct Field {
    File file;
    std::string_view name;
    std::variant<std::uint32_t KVXVMStatistics::*, std::uint64_t KVXVMStatistics::*, std::uint64_t KVXSwapUsage::*,
                 WiredPart>
        target;
    Unit unit;
    bool required = false;
};

// Row order fixes the bit each row uses in parseMeminfo's found set. The required rows are
// MemFree, which gates the statistics record, and SwapTotal and SwapFree, which gate the swap
// record.
constexpr Field kFields[] = {
    {File::Meminfo, "MemFree", &KVXVMStatistics::free_count, Unit::Kilobytes, true},
    {File::Meminfo, "Active", &KVXVMStatistics::active_count, Unit::Kilobytes},
    {File::Meminfo, "Inactive", &KVXVMStatistics::inactive_count, Unit::Kilobytes},
    {File::Meminfo, "Unevictable", WiredPart{}, Unit::Kilobytes},
    {File::Meminfo, "SUnreclaim", WiredPart{}, Unit::Kilobytes},
    {File::Meminfo, "KernelStack", WiredPart{}, Unit::Kilobytes},
    {File::Meminfo, "PageTables", WiredPart{}, Unit::Kilobytes},
    {File::Meminfo, "Zswap", &KVXVMStatistics::compressor_page_count, Unit::Kilobytes},
    {File::Meminfo, "Zswapped", &KVXVMStatistics::total_uncompressed_pages_in_compressor, Unit::Kilobytes},
    {File::Meminfo, "SwapTotal", &KVXSwapUsage::xsu_total, Unit::Kilobytes, true},
    {File::Meminfo, "SwapFree", &KVXSwapUsage::xsu_avail, Unit::Kilobytes, true},
    {File::Vmstat, "nr_anon_pages", &KVXVMStatistics::internal_page_count, Unit::Pages},
    {File::Vmstat, "nr_file_pages", &KVXVMStatistics::external_page_count, Unit::Pages},
    {File::Vmstat, "pswpin", &KVXVMStatistics::swapins, Unit::Count},
    {File::Vmstat, "pswpout", &KVXVMStatistics::swapouts, Unit::Count},
    {File::Vmstat, "pgmajfault", &KVXVMStatistics::pageins, Unit::Count},
    {File::Vmstat, "pgfault", &KVXVMStatistics::faults, Unit::Count},
    {File::Vmstat, "zswpout", &KVXVMStatistics::compressions, Unit::Count},
    {File::Vmstat, "zswpin", &KVXVMStatistics::decompressions, Unit::Count},
};
constexpr std::size_t kFieldCount = std::size(kFields);

// The row for a line of FILE; kFieldCount when none.
std::size_t fieldIndex(File file, std::string_view name) {
    // Linear scan; the first row matching both file and name wins.
    for (std::size_t i = 0; i < kFieldCount; ++i)
        if (kFields[i].file == file && kFields[i].name == name) return i;
    return kFieldCount;
}

// A row is a swap row exactly when its target is a KVXSwapUsage member; parseMeminfo uses this to
// pick which flag a missing required row clears.
bool isSwapField(const Field& field) { return std::holds_alternative<std::uint64_t KVXSwapUsage::*>(field.target); }

// The value a statistics member gets: sizes become page counts, page
// counts are clamped to 32 bits, event counts are kept whole.
std::uint64_t recordValue(std::uint64_t value, Unit unit, std::uint64_t pageSize) {
    // Only Kilobytes needs the page size; Pages and Count ignore it, which lets parseVmstat pass
    // 0.
    switch (unit) {
        case Unit::Kilobytes:
            return pagesOfKilobytes(value, pageSize);
        case Unit::Pages:
            return clampedPages(value);
        case Unit::Count:
            break;
    }
    return value;
}

// Stores a value whose row targets the statistics record; false for other rows.
bool storeInStatistics(KVXVMStatistics& vm, const Field& field, std::uint64_t value, std::uint64_t pageSize) {
    // The unit conversion runs before the target type is known. A 32-bit member clamps again, so a
    // count stored there saturates instead of wrapping, while a 64-bit member takes the converted
    // value as is.
    const std::uint64_t converted = recordValue(value, field.unit, pageSize);
    if (auto member = std::get_if<std::uint32_t KVXVMStatistics::*>(&field.target)) {
        vm.*(*member) = clampedPages(converted);
        return true;
    }
    if (auto member = std::get_if<std::uint64_t KVXVMStatistics::*>(&field.target)) {
        vm.*(*member) = converted;
        return true;
    }
    // Swap rows and WiredPart rows come back false, and the caller handles them itself.
    return false;
}
}  // namespace

// A negative sysconf result becomes page size 0, which makes every kB-to-page conversion yield 0.
LinuxMemoryStatisticsSource::LinuxMemoryStatisticsSource(std::string root)
    : root_(std::move(root)),
      pageSize_(static_cast<std::uint64_t>(std::max(::sysconf(_SC_PAGESIZE), 0L))),
      meminfo_(linuxPathUnderRoot(root_, "/proc/meminfo"), 4096, kMaximumSize),
      vmstat_(linuxPathUnderRoot(root_, "/proc/vmstat"), 8192, kMaximumSize) {}

void LinuxMemoryStatisticsSource::parseMeminfo(std::string_view text, std::uint64_t pageSize, KVXMemorySample& sample) {
    KVXVMStatistics& vm = sample.vmStatistics;
    // Kept local, so sample.swapUsage is only written when the swap rows are complete.
    KVXSwapUsage swap;
    // Raw kB of the WiredPart rows, converted once after the loop so rounding down applies to the
    // sum: 3 kB + 3 kB with 4096-byte pages gives 1 page, not 0 + 0.
    std::uint64_t wiredKilobytes = 0;
    std::bitset<kFieldCount> found;
    while (!text.empty()) {
        // A line parseNamedNumber rejects, or one whose name is not in the table, is skipped and
        // the loop moves to the next line.
        auto line = Scan::parseNamedNumber(Scan::nextLine(text), ':');
        if (!line) continue;
        const std::size_t index = fieldIndex(File::Meminfo, line->name);
        if (index == kFieldCount) continue;
        // A repeated name sets the same bit; a later statistics or swap value overwrites the
        // earlier one, while a repeated wired row adds again.
        found.set(index);
        const Field& field = kFields[index];
        const std::uint64_t kilobytes = line->value;
        if (storeInStatistics(vm, field, kilobytes, pageSize)) continue;
        // Swap rows become bytes. Any other row reaching here is a WiredPart, whose kB join the
        // sum unless the addition would overflow, in which case that part is dropped.
        if (auto member = std::get_if<std::uint64_t KVXSwapUsage::*>(&field.target))
            swap.*(*member) = bytesOfKilobytes(kilobytes);
        else
            wiredKilobytes += kilobytes > std::numeric_limits<std::uint64_t>::max() - wiredKilobytes ? 0 : kilobytes;
    }
    // Written even when no wired row appeared, giving 0.
    vm.wire_count = pagesOfKilobytes(wiredKilobytes, pageSize);
    // Both flags start true, and the loop clears only the record whose required row is missing:
    // without MemFree the swap record still stands, and without SwapFree the statistics still
    // stand.
    sample.hasVMStatistics = sample.hasSwapUsage = true;
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        if (kFields[i].required && !found.test(i))
            (isSwapField(kFields[i]) ? sample.hasSwapUsage : sample.hasVMStatistics) = false;
    }
    if (sample.hasSwapUsage) {
        // Used swap is total minus free, floored at 0. For example, SwapTotal 2048 kB and SwapFree
        // 512 kB give 2097152 and 524288 bytes, so 1572864 used.
        swap.xsu_used = swap.xsu_total > swap.xsu_avail ? swap.xsu_total - swap.xsu_avail : 0;
        // The page size is narrowed to 32 bits for the swap record.
        swap.xsu_pagesize = static_cast<std::uint32_t>(pageSize);
        sample.swapUsage = swap;
    }
}

void LinuxMemoryStatisticsSource::parseVmstat(std::string_view text, KVXVMStatistics& vm) {
    while (!text.empty()) {
        // vmstat separates name and number with a blank instead of a colon; page size 0 suffices
        // since its rows are Pages or Count.
        auto line = Scan::parseNamedNumber(Scan::nextLine(text), ' ');
        if (!line) continue;
        const std::size_t index = fieldIndex(File::Vmstat, line->name);
        // No presence flags are kept here, so a missing vmstat line leaves its member at whatever
        // readSample's reset gave it.
        if (index != kFieldCount) storeInStatistics(vm, kFields[index], line->value, 0);
    }
}

std::uint64_t LinuxMemoryStatisticsSource::parseMemTotal(std::string_view text) {
    while (!text.empty()) {
        auto line = Scan::parseNamedNumber(Scan::nextLine(text), ':');
        // The first MemTotal line wins, returned in bytes.
        if (line && line->name == "MemTotal") return bytesOfKilobytes(line->value);
    }
    return 0;
}

std::uint64_t LinuxMemoryStatisticsSource::parseZoneHighWatermarks(std::string_view text) {
    std::uint64_t sum = 0;
    while (!text.empty()) {
        // Zone watermarks read "high 1234"; the per-processor "high:" lines are something else.
        auto line = Scan::parseNamedNumber(Scan::trim(Scan::nextLine(text)), ' ');
        if (!line || line->name != "high") continue;
        // If the sum would overflow, the whole result is 0, not a wrapped or partial sum.
        if (line->value > std::numeric_limits<std::uint64_t>::max() - sum) return 0;
        sum += line->value;
    }
    return sum;
}

std::uint64_t LinuxMemoryStatisticsSource::physicalMemory() {
    auto text = meminfo_.read();
    // An unreadable file yields 0, the same as a missing MemTotal.
    return text ? parseMemTotal(*text) : 0;
}

std::uint64_t LinuxMemoryStatisticsSource::freePageTarget() {
    std::string text;
    // zoneinfo is read afresh into a local buffer on each call, with four times the usual limit;
    // any read failure yields 0.
    if (KVXFileUtilities::readFile(linuxPathUnderRoot(root_, "/proc/zoneinfo"), text, 4 * kMaximumSize) !=
        KVXFileUtilities::ReadResult::Ok)
        return 0;
    return parseZoneHighWatermarks(text);
}

void LinuxMemoryStatisticsSource::readSample(KVXMemorySample& sample) {
    // Reset first, so every early return leaves a sample holding only default values and the flags
    // parseMeminfo set.
    sample = {};
    auto meminfo = meminfo_.read();
    if (!meminfo) return;
    parseMeminfo(*meminfo, pageSize_, sample);
    // vmstat is not read when MemFree was missing.
    if (!sample.hasVMStatistics) return;
    if (auto vmstat = vmstat_.read()) parseVmstat(*vmstat, sample.vmStatistics);
}

}  // namespace vantrel
