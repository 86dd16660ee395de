/*
 * Reads per-processor tick counters and the boot time from one /proc/stat reader kept in stat_ and
 * reused on every call, and counts processors from the sysfs CPU folders, with every path taken
 * under root_. The static parse functions hold all the text handling, so the read methods only
 * fetch a text and pass it on. The active-processor count falls back to sysconf only when root_ is
 * "/".
 */
#include "platform/linux/LinuxCPUTickSource.h"

#include <dirent.h>
#include <set>
#include <unistd.h>
#include <utility>

#include "foundation/KVXFileUtilities.h"
#include "platform/linux/LinuxTextScanner.h"

namespace vantrel {

namespace {
// Passed to the /proc/stat reader as its size limit, 4 MiB.
constexpr std::size_t kMaximumStatSize = 4 * 1024 * 1024;

using Scan = LinuxTextScanner;

// "cpuN ...", one processor's line; the "cpu " line is the sum of them all.
bool isProcessorLine(std::string_view line) {
    // The digit at index 3 tells "cpu0" from the summed "cpu " line; the size check keeps that
    // index in range.
    return line.size() >= 4 && line.starts_with("cpu") && Scan::isDigit(line[3]);
}
}  // namespace

LinuxCPUTickSource::LinuxCPUTickSource(std::string root)
    : root_(std::move(root)), stat_(linuxPathUnderRoot(root_, "/proc/stat"), 8192, kMaximumStatSize) {}

// Lines before the first cpuN line are skipped, and reading stops at the first other line after
// the block. Example: "cpu0 10 2 30 400 5 6 7" gives user 10, system 30+6+7=43, idle 400+5=405,
// nice 2.
bool LinuxCPUTickSource::parseTickCounters(std::string_view text, std::vector<KVXCPUTickCounters>& counters) {
    counters.clear();
    bool seenProcessorLines = false;
    while (!text.empty()) {
        std::string_view line = Scan::nextLine(text);
        if (!isProcessorLine(line)) {
            // The processor lines come as one block; stop after it.
            if (seenProcessorLines) break;
            continue;
        }
        seenProcessorLines = true;
        const std::string_view name = Scan::nextField(line);
        // user nice system idle [iowait irq softirq ...]; at least the first four.
        std::uint64_t field[7] = {};
        int count = 0;
        for (; count < 7; ++count) {
            auto value = Scan::parseDecimal(Scan::nextField(line));
            if (!value) break;
            field[count] = *value;
        }
        // The name must be "cpu" followed by digits only; fewer than four numbers or a name such
        // as "cpu0x" makes the whole text invalid.
        if (count < 4 || !Scan::isDigits(name.substr(3))) {
            counters.clear();
            return false;
        }
        const std::uint64_t user = field[0], nice = field[1], system = field[2], idle = field[3];
        const std::uint64_t iowait = field[4], irq = field[5], softirq = field[6];
        // Each cast keeps only the low 32 bits, so a sum past 2^32 wraps.
        counters.push_back({static_cast<std::uint32_t>(user), static_cast<std::uint32_t>(system + irq + softirq),
                            static_cast<std::uint32_t>(idle + iowait), static_cast<std::uint32_t>(nice)});
    }
    return !counters.empty();
}

std::optional<std::int64_t> LinuxCPUTickSource::parseBootTime(std::string_view text) {
    while (!text.empty()) {
        std::string_view line = Scan::nextLine(text);
        if (!line.starts_with("btime ")) continue;
        line.remove_prefix(5);
        auto value = Scan::parseDecimal(Scan::nextField(line));
        // A value above INT64_MAX is rejected rather than turned negative by the cast.
        if (!value || *value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(*value);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> LinuxCPUTickSource::countOfCPUList(std::string_view text) {
    text = Scan::trim(text);
    if (text.empty()) return std::nullopt;
    std::uint64_t count = 0;
    while (!text.empty()) {
        // "N" or "FIRST-LAST".
        const std::string_view range = Scan::nextPart(text, ',');
        // A part without '-' counts as the range N..N. Example: "0-3,6,8-9" gives 4+1+2 = 7.
        const auto bounds = Scan::splitAt(range, '-').value_or(std::pair{range, range});
        const auto first = Scan::parseDecimal(bounds.first), last = Scan::parseDecimal(bounds.second);
        if (!first || !last || *last < *first) return std::nullopt;
        if (*last - *first >= 1u << 20) return std::nullopt;  // no machine has that many
        count += *last - *first + 1;
    }
    return count;
}

bool LinuxCPUTickSource::readTickCounters(std::vector<KVXCPUTickCounters>& counters) {
    auto text = stat_.read();
    if (!text) return false;
    return parseTickCounters(*text, counters);
}

// A missing or malformed online list falls back to sysconf, which describes the running system, so
// this happens only for root "/"; any other root then gives 0.
std::uint64_t LinuxCPUTickSource::numberOfActiveLogicalProcessors() {
    std::string text;
    if (KVXFileUtilities::readFile(linuxPathUnderRoot(root_, "/sys/devices/system/cpu/online"), text, 64 * 1024) ==
        KVXFileUtilities::ReadResult::Ok) {
        if (auto count = countOfCPUList(text)) return *count;
    }
    if (root_ == "/") {
        long count = ::sysconf(_SC_NPROCESSORS_ONLN);
        return count > 0 ? static_cast<std::uint64_t>(count) : 0;
    }
    return 0;
}

// Counts distinct (package, core) pairs over the cpuN folders, so logical processors sharing a
// core count once. A processor whose topology files cannot be read is left out, and an unopenable
// folder gives 0.
std::uint64_t LinuxCPUTickSource::numberOfPhysicalProcessors() {
    const std::string cpuFolder = linuxPathUnderRoot(root_, "/sys/devices/system/cpu");
    DIR* dir = ::opendir(cpuFolder.c_str());
    if (!dir) return 0;
    std::set<std::pair<std::string, std::string>> cores;
    std::string text;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (!name.starts_with("cpu") || !Scan::isDigits(name.substr(3))) continue;
        const std::string base = cpuFolder + "/" + std::string(name);
        // Only an "online" file reading "0" skips a processor; one without a readable "online"
        // file is counted.
        if (KVXFileUtilities::readFile(base + "/online", text, 64) == KVXFileUtilities::ReadResult::Ok &&
            Scan::trim(text) == "0")
            continue;
        std::string package, core;
        if (KVXFileUtilities::readFile(base + "/topology/physical_package_id", package, 64) !=
                KVXFileUtilities::ReadResult::Ok ||
            KVXFileUtilities::readFile(base + "/topology/core_id", core, 64) != KVXFileUtilities::ReadResult::Ok)
            continue;
        cores.emplace(Scan::trim(package), Scan::trim(core));
    }
    ::closedir(dir);
    return cores.size();
}

// Each call reads /proc/stat again.
std::optional<std::int64_t> LinuxCPUTickSource::bootTimeInSeconds() {
    auto text = stat_.read();
    if (!text) return std::nullopt;
    return parseBootTime(*text);
}

}  // namespace vantrel
