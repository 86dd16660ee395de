// Kernel text (/proc, /sys) of arbitrary bytes through the Linux parsers. The
// first byte picks the parser (its value modulo the number of entries of
// kParsers, in their order); the rest is the text. Besides not crashing, each
// parser keeps promises that hold for any text, checked here with a reading of
// the text of their own: a record or figure is filled only when the text holds
// the line or fields it comes from, numbers read back are the numbers written,
// views point into the text and scanning always moves on.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/LinuxCPUTickSource.h"
#include "platform/linux/LinuxMemoryStatisticsSource.h"
#include "platform/linux/LinuxProcessTableSource.h"
#include "platform/linux/LinuxTextScanner.h"

using namespace vantrel;
using Scan = LinuxTextScanner;

namespace {

// Hands each input to one of twelve check routines, each of which calls a single parser or scanner
// function and then works out on its own what that call may return, using the small readers below
// (lines, split, number, hasLineStartingWith, inside). Any broken promise goes through check to
// failure, which prints its message and aborts, so the fuzzer keeps the input that caused it. The
// routines share no state and each runs alone on its input, so no call order between them matters.
// The tables of meminfo and vmstat lines let one loop check every figure against the line it must
// come from.
[[noreturn]] void failure(const char* what) {
    std::fprintf(stderr, "proc parsers: %s\n", what);
    std::abort();
}

void check(bool condition, const char* what) {
    if (!condition) failure(what);
}

// The lines of a text as the kernel ends them, split at each '\n'.
std::vector<std::string_view> lines(std::string_view text) {
    // An empty text gives no lines, and a final '\n' ends the last line without adding an empty
    // one: "a\n\nb\n" gives "a", "" and "b".
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        out.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return out;
}

// Tests the prefix against each line's start, so a prefix in the middle of a line never counts.
bool hasLineStartingWith(std::string_view text, std::string_view prefix) {
    for (std::string_view line : lines(text))
        if (line.starts_with(prefix)) return true;
    return false;
}

// The fields of a line between runs of the given separators.
std::vector<std::string_view> split(std::string_view line, std::string_view separators) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    // Runs of separators count as one and separators at either end give no empty field: split("
    // cpu0 1 ", " ") is {"cpu0", "1"}.
    while ((at = line.find_first_not_of(separators, at)) != std::string_view::npos) {
        // std::min turns npos, a field running to the end of the line, into the line's size.
        const std::size_t end = std::min(line.find_first_of(separators, at), line.size());
        out.push_back(line.substr(at, end - at));
        at = end;
    }
    return out;
}

// A field that is wholly a decimal number.
std::optional<std::uint64_t> number(std::string_view field) {
    std::uint64_t value = 0;
    const char* end = field.data() + field.size();
    // For an unsigned value from_chars takes no sign and no blank, and reports a number too big
    // for 64 bits as an error, so each of these gives nullopt.
    auto [stop, error] = std::from_chars(field.data(), end, value);
    // stop != end refuses trailing characters: "12a" is not a number, while "12" gives 12.
    if (field.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

bool isBlankOrLineEnd(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool inside(std::string_view part, std::string_view text) {
    // True only when the view's bytes lie wholly within the text's bytes, which is how the checks
    // tell a view into the text from a copy.
    return part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size();
}

void tickCounters(std::string_view text) {
    // Starting with three entries shows whether the parser replaces the vector's contents: the
    // checks below find any entry that was left over.
    std::vector<KVXCPUTickCounters> counters(3);  // a reading replaces what was there
    const bool read = LinuxCPUTickSource::parseTickCounters(text, counters);
    // The return value must be true exactly when at least one counter came back.
    check(read == !counters.empty(), "tick counters: the result disagrees with the counters");
    // Counter i comes from the i-th "cpuN" line: user and nice are its first and second numbers.
    std::size_t index = 0;
    for (std::string_view line : lines(text)) {
        if (index == counters.size()) break;
        // A 'c', 'p', 'u' and then a digit are needed, so the summed "cpu " line is skipped and
        // only per-processor lines count.
        if (line.size() < 4 || !line.starts_with("cpu") || !Scan::isDigit(line[3])) continue;
        const auto fields = split(line, " \t");
        // Five fields are the "cpuN" name and at least four numbers.
        check(fields.size() >= 5, "tick counters: read from a line with fewer than four numbers");
        const auto user = number(fields[1]), nice = number(fields[2]);
        check(user && nice, "tick counters: read from a line whose first numbers are not numbers");
        // The counters hold 32-bit values, so the text's number is cut to 32 bits the same way
        // before the two are compared.
        check(counters[index][0] == static_cast<std::uint32_t>(*user), "tick counters: user ticks differ");
        check(counters[index][3] == static_cast<std::uint32_t>(*nice), "tick counters: nice ticks differ");
        ++index;
    }
    // Every counter must have its own processor line. Processor lines beyond the counters are
    // ignored by the break above.
    check(index == counters.size(), "tick counters: more counters than processor lines");
}

void bootTime(std::string_view text) {
    const auto seconds = LinuxCPUTickSource::parseBootTime(text);
    if (!seconds) return;
    check(*seconds >= 0, "boot time: negative");
    // Only the first "btime " line is compared, since the loop returns after it. Later btime lines
    // do not matter.
    for (std::string_view line : lines(text)) {
        if (!line.starts_with("btime ")) continue;
        const auto fields = split(line, " \t");
        check(fields.size() >= 2 && number(fields[1]) == static_cast<std::uint64_t>(*seconds),
              "boot time: differs from the first btime line");
        return;
    }
    failure("boot time: read from a text without a btime line");
}

void cpuList(std::string_view text) {
    const auto count = LinuxCPUTickSource::countOfCPUList(text);
    if (!count) return;
    std::string_view list = text;
    while (!list.empty() && isBlankOrLineEnd(list.front())) list.remove_prefix(1);
    while (!list.empty() && isBlankOrLineEnd(list.back())) list.remove_suffix(1);
    check(list.find_first_not_of("0123456789,-") == std::string_view::npos,
          "CPU list: counted a list holding other characters");
    // A list with n commas has n + 1 ranges: "0-3,8" has two.
    const auto ranges = static_cast<std::uint64_t>(std::count(list.begin(), list.end(), ',')) + 1;
    // The count must be at least one and at most 2^20 per range, so "0-3,8" may count at most 2 ×
    // 1048576 processors.
    check(*count >= 1 && *count <= ranges << 20, "CPU list: count out of the range of its ranges");
}

// The meminfo lines that feed a page count of the statistics.
struct MeminfoLine {
    std::string_view prefix;
    // A pointer to the member of the statistics that the line's figure lands in, read with .* in
    // meminfo.
    std::uint32_t KVXVMStatistics::*member;
};
constexpr MeminfoLine kMeminfoLines[] = {
    {"MemFree:", &KVXVMStatistics::free_count},
    {"Active:", &KVXVMStatistics::active_count},
    {"Inactive:", &KVXVMStatistics::inactive_count},
    {"Zswap:", &KVXVMStatistics::compressor_page_count},
};

bool isKilobytesInBytes(std::uint64_t bytes) {
    // Kilobyte figures in bytes are multiples of 1024. The largest 64-bit value, which is no
    // multiple of 1024, also passes, so a figure held at the top of the range is accepted.
    return bytes % 1024 == 0 || bytes == std::numeric_limits<std::uint64_t>::max();
}

void meminfo(std::string_view text) {
    // The page size is fixed here so that the swap page size can be compared with it below.
    constexpr std::uint64_t kPageSize = 4096;
    KVXMemorySample sample;
    LinuxMemoryStatisticsSource::parseMeminfo(text, kPageSize, sample);
    const KVXVMStatistics& vm = sample.vmStatistics;
    check(!sample.hasVMStatistics || hasLineStartingWith(text, "MemFree:"), "meminfo: statistics without MemFree");
    check(!sample.hasSwapUsage || (hasLineStartingWith(text, "SwapTotal:") && hasLineStartingWith(text, "SwapFree:")),
          "meminfo: swap usage without SwapTotal and SwapFree");
    for (const MeminfoLine& line : kMeminfoLines)
        check(vm.*line.member == 0 || hasLineStartingWith(text, line.prefix), "meminfo: a page count without its line");
    check(vm.total_uncompressed_pages_in_compressor == 0 || hasLineStartingWith(text, "Zswapped:"),
          "meminfo: compressed pages without Zswapped");
    // Wired pages may come from any one of four lines, so any of them is enough.
    const bool wiredLine = hasLineStartingWith(text, "Unevictable:") || hasLineStartingWith(text, "SUnreclaim:") ||
                           hasLineStartingWith(text, "KernelStack:") || hasLineStartingWith(text, "PageTables:");
    check(vm.wire_count == 0 || wiredLine, "meminfo: wired pages without a line they come from");
    // With every figure that meminfo may fill set to zero, the copy must equal a default-built
    // statistics, which shows that nothing else was touched.
    KVXVMStatistics others = vm;
    others.free_count = others.active_count = others.inactive_count = others.wire_count = 0;
    others.compressor_page_count = 0;
    others.total_uncompressed_pages_in_compressor = 0;
    check(others == KVXVMStatistics(), "meminfo: a figure it never reads was set");
    if (!sample.hasSwapUsage) return;
    const KVXSwapUsage& swap = sample.swapUsage;
    check(isKilobytesInBytes(swap.xsu_total) && isKilobytesInBytes(swap.xsu_avail), "meminfo: swap not in kilobytes");
    // Used swap is total less available, held at zero: a total of 2048 with 3072 available gives
    // 0.
    check(swap.xsu_used == (swap.xsu_total > swap.xsu_avail ? swap.xsu_total - swap.xsu_avail : 0),
          "meminfo: used swap is not total less free");
    check(swap.xsu_pagesize == kPageSize, "meminfo: swap page size differs");
}

// The vmstat lines and the statistics they feed.
struct VmstatLine {
    std::string_view prefix;
    // A plain function pointer, so the capture-free lambdas in the table convert to it and the
    // table can be constexpr.
    std::uint64_t (*get)(const KVXVMStatistics&);
};
constexpr VmstatLine kVmstatLines[] = {
    {"nr_anon_pages ", [](const KVXVMStatistics& vm) -> std::uint64_t { return vm.internal_page_count; }},
    {"nr_file_pages ", [](const KVXVMStatistics& vm) -> std::uint64_t { return vm.external_page_count; }},
    {"pswpin ", [](const KVXVMStatistics& vm) { return vm.swapins; }},
    {"pswpout ", [](const KVXVMStatistics& vm) { return vm.swapouts; }},
    {"pgmajfault ", [](const KVXVMStatistics& vm) { return vm.pageins; }},
    {"pgfault ", [](const KVXVMStatistics& vm) { return vm.faults; }},
    {"zswpout ", [](const KVXVMStatistics& vm) { return vm.compressions; }},
    {"zswpin ", [](const KVXVMStatistics& vm) { return vm.decompressions; }},
};

void vmstat(std::string_view text) {
    KVXVMStatistics vm;
    LinuxMemoryStatisticsSource::parseVmstat(text, vm);
    for (const VmstatLine& line : kVmstatLines)
        check(line.get(vm) == 0 || hasLineStartingWith(text, line.prefix), "vmstat: a figure without its line");
    KVXVMStatistics others = vm;
    others.internal_page_count = others.external_page_count = 0;
    others.swapins = others.swapouts = others.pageins = others.faults = others.compressions = others.decompressions = 0;
    check(others == KVXVMStatistics(), "vmstat: a figure it never reads was set");
}

void memTotal(std::string_view text) {
    const std::uint64_t bytes = LinuxMemoryStatisticsSource::parseMemTotal(text);
    check(bytes == 0 || hasLineStartingWith(text, "MemTotal:"), "MemTotal: read from a text without its line");
    check(isKilobytesInBytes(bytes), "MemTotal: not in kilobytes");
}

void zoneWatermarks(std::string_view text) {
    // A zero sum needs no line. A nonzero sum needs a line whose first two fields are "high" and a
    // number, with '\r' counted as a blank.
    if (LinuxMemoryStatisticsSource::parseZoneHighWatermarks(text) == 0) return;
    for (std::string_view line : lines(text)) {
        const auto fields = split(line, " \t\r");
        if (fields.size() >= 2 && fields[0] == "high" && number(fields[1])) return;
    }
    failure("zoneinfo: a watermark sum without a high line");
}

void processStat(std::string_view text) {
    const auto stat = LinuxProcessTableSource::parseProcessStat(text);
    if (!stat) return;
    check(stat->pid > 0, "stat: pid not positive");
    const std::string_view name = stat->taskName;
    check(inside(name, text), "stat: the task name is not a view into the text");
    const auto start = static_cast<std::size_t>(name.data() - text.data());
    check(start >= 2 && text.substr(start - 2, 2) == " (", "stat: the task name does not follow \" (\"");
    // Everything before " (" must be a decimal number alone, so a leading blank or sign makes this
    // check fail.
    check(number(text.substr(0, start - 2)) == static_cast<std::uint64_t>(stat->pid), "stat: pid differs");
    const std::string_view after = text.substr(start + name.size());
    // No ')' may follow the one that ends the name anywhere in the rest of the text, so the name
    // ends at the last ')'.
    check(after.starts_with(')') && after.find(')', 1) == std::string_view::npos,
          "stat: the task name does not end at the last ')'");
    // Fields 3 ... 24 follow the name on its line.
    const auto fields = split(after.substr(1, after.find('\n') - 1), " ");
    check(fields.size() >= 22, "stat: read from a line with too few fields");
    const auto user = number(fields[11]), system = number(fields[12]);
    check(user && system && *user + *system == stat->processorTicks, "stat: processor ticks differ");
    check(number(fields[19]) == stat->startTicks, "stat: start ticks differ");
    check(number(fields[21]) == stat->residentPages, "stat: resident pages differ");
}

// The task name up to the first line feed, the command line after it.
void processName(std::string_view text) {
    const auto end = text.find('\n');
    const std::string_view taskName = text.substr(0, end);
    const std::string_view commandLine = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::string name = LinuxProcessTableSource::processName(taskName, commandLine);
    // An unchanged task name needs no check. Any other name must come from the command line, under
    // the checks below.
    if (name == taskName) return;
    // Only an empty task name, or one as long as kTaskNameLength, may be replaced.
    check(taskName.empty() || taskName.size() == LinuxProcessTableSource::kTaskNameLength,
          "process name: a whole task name was replaced");
    check(name.size() > taskName.size() && name.starts_with(taskName), "process name: does not extend the task name");
    check(name.find('/') == std::string::npos, "process name: holds a folder");
    // The command is the command line's first argument, the bytes before its first NUL, and the
    // name must occur in it.
    const std::string_view command = commandLine.substr(0, commandLine.find('\0'));
    check(command.find(name) != std::string_view::npos, "process name: not taken from the command");
}

void uptime(std::string_view text) {
    const auto seconds = LinuxProcessTableSource::parseUptime(text);
    if (!seconds) return;
    // A value that was read must be finite and not negative, and the text's first space-separated
    // field must start with a digit.
    check(std::isfinite(*seconds) && *seconds >= 0, "uptime: not a finite count of seconds");
    const auto fields = split(text, " ");
    check(!fields.empty() && Scan::isDigit(fields[0].front()), "uptime: read from a text not starting with a number");
}

// A number written back without leading zeros, in the given base.
std::string digitsOf(std::uint64_t value, int base) {
    // 24 bytes are enough, since a 64-bit value takes at most 20 decimal or 16 hexadecimal digits.
    // to_chars writes no leading zeros and uses lowercase letters.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, base);
    return std::string(buffer, result.ptr);
}

std::string withoutLeadingZeros(std::string_view digits) {
    const auto first = digits.find_first_not_of('0');
    // Digits that are all zeros, or none at all, read back as "0".
    return first == std::string_view::npos ? std::string("0") : std::string(digits.substr(first));
}

void scannerNumbers(std::string_view text) {
    // A field that is wholly a number reads as that number; one that fits is
    // never refused (19 decimal or 16 hexadecimal digits always fit).
    const std::string significant = withoutLeadingZeros(text);
    const auto decimal = Scan::parseDecimal(text);
    // Twenty decimal digits may go beyond 2^64 − 1, so only digits with more than 19 significant
    // digits may be refused. Any other digit string must be accepted, and nothing else may be.
    check(decimal.has_value() == Scan::isDigits(text) || (Scan::isDigits(text) && significant.size() > 19),
          "decimal: accepted other than digits, or refused digits that fit");
    if (decimal) check(digitsOf(*decimal, 10) == significant, "decimal: reads another number");
    const auto hex = Scan::parseHex(text);
    check(hex.has_value() == Scan::isHexDigits(text) || (Scan::isHexDigits(text) && significant.size() > 16),
          "hex: accepted other than hex digits, or refused hex digits that fit");
    if (hex) {
        // Lowercased to match to_chars: "00FF" keeps "FF", which becomes "ff", which is
        // digitsOf(255, 16).
        std::string lower = significant;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) -> char { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        check(digitsOf(*hex, 16) == lower, "hex: reads another number");
    }
    for (std::string_view line : lines(text)) {
        for (char separator : {':', ' '}) {
            // Both separators are tried on each line. For "MemFree:   12 kB" with ':' the name
            // must be "MemFree", everything before the first ':', and the value 12, the first
            // field after it.
            const auto named = Scan::parseNamedNumber(line, separator);
            if (!named) continue;
            check(
                named->name.data() == line.data() && !named->name.empty() && named->name.size() == line.find(separator),
                "named number: the name is not all before the separator");
            const auto fields = split(line.substr(named->name.size() + 1), " \t");
            check(!fields.empty() && number(fields[0]) == named->value, "named number: reads another number");
        }
    }
}

void scannerParts(std::string_view text) {
    // The lines, joined again, give the text.
    std::string joined;
    std::string_view rest = text;
    bool first = true;
    while (!rest.empty()) {
        const std::size_t before = rest.size();
        const std::string_view line = Scan::nextLine(rest);
        // Each call must shorten the rest, or the loop would never end.
        check(rest.size() < before, "nextLine: did not move on");
        check(line.find('\n') == std::string_view::npos, "nextLine: a line holds a line feed");
        // Lines are joined with '\n' and a final '\n' of the text is added back after the loop.
        // For "a\n\nb\n" the lines "a", "" and "b" give "a\n\nb", and then the final "\n".
        if (!first) joined += '\n';
        joined += line;
        first = false;

        // The fields of the line are its blank-free runs, in order.
        const auto expected = split(line, " \t");
        std::string_view fieldsLeft = line;
        for (std::string_view wanted : expected) {
            check(Scan::nextField(fieldsLeft) == wanted, "nextField: a field differs");
        }
        // Once the expected fields are used up, nextField must give an empty view.
        check(Scan::nextField(fieldsLeft).empty(), "nextField: a field after the last");

        const std::string_view trimmed = Scan::trim(line);
        check(inside(trimmed, line), "trim: not a part of the text");
        check(trimmed.empty() || (!isBlankOrLineEnd(trimmed.front()) && !isBlankOrLineEnd(trimmed.back())),
              "trim: left a blank at an end");
        const auto dropped = [](std::string_view part) {
            return std::all_of(part.begin(), part.end(), isBlankOrLineEnd);
        };
        // The trimmed view's offset in the line splits the line into what was dropped before it
        // and what was dropped after it.
        const auto start = static_cast<std::size_t>(trimmed.data() - line.data());
        check(dropped(line.substr(0, start)) && dropped(line.substr(start + trimmed.size())),
              "trim: dropped more than blanks");
    }
    if (text.ends_with('\n')) joined += '\n';
    check(joined == text, "nextLine: the lines do not make up the text");

    const auto halves = Scan::splitAt(text, ':');
    // The split must happen at the first ':': "a:b:c" gives "a" and "b:c", and the two halves
    // joined with ':' give the text again.
    check(halves.has_value() == (text.find(':') != std::string_view::npos), "splitAt: found another separator");
    if (halves)
        check(halves->first.find(':') == std::string_view::npos &&
                  std::string(halves->first) + ':' + std::string(halves->second) == text,
              "splitAt: the halves do not make up the text");
}

// The parsers, numbered as the selector byte picks them.
constexpr void (*kParsers[])(std::string_view) = {
    tickCounters,    // 0: /proc/stat processor lines
    bootTime,        // 1: /proc/stat btime
    cpuList,         // 2: a sysfs processor list
    meminfo,         // 3: /proc/meminfo
    vmstat,          // 4: /proc/vmstat
    memTotal,        // 5: /proc/meminfo MemTotal
    zoneWatermarks,  // 6: /proc/zoneinfo
    processStat,     // 7: /proc/PID/stat
    processName,     // 8: task name, line feed, /proc/PID/cmdline
    uptime,          // 9: /proc/uptime
    scannerNumbers,  // 10: numbers and named numbers
    scannerParts,    // 11: lines, fields, trimming, splitting
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty input has no selector byte, so it is skipped.
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // The selector byte is the first input byte modulo the twelve entries: 13 picks entry 1,
    // bootTime. The parser gets the text after that byte.
    kParsers[data[0] % std::size(kParsers)](text);
    return 0;
}
