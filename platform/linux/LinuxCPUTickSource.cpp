#include "platform/linux/LinuxCPUTickSource.h"

#include <charconv>
#include <dirent.h>
#include <set>
#include <unistd.h>
#include <utility>

#include "foundation/KVXFileUtilities.h"

namespace vantrel {

namespace {
constexpr std::size_t kMaximumStatSize = 4 * 1024 * 1024;

std::string_view nextLine(std::string_view& text) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return line;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one unsigned decimal field after blanks; false at the end of the line or on anything else.
bool nextNumber(std::string_view& line, std::uint64_t& value) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size() || !isDigit(line[i])) return false;
    auto [end, error] = std::from_chars(line.data() + i, line.data() + line.size(), value);
    if (error != std::errc()) return false;
    line.remove_prefix(static_cast<std::size_t>(end - line.data()));
    return line.empty() || line.front() == ' ' || line.front() == '\t';
}

std::string trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}
}  // namespace

LinuxCPUTickSource::LinuxCPUTickSource(std::string root)
    : root_(std::move(root)), stat_(linuxPathUnderRoot(root_, "/proc/stat"), 8192, kMaximumStatSize) {}

bool LinuxCPUTickSource::parseTickCounters(std::string_view text, std::vector<KVXCPUTickCounters>& counters) {
    counters.clear();
    bool seenProcessorLines = false;
    while (!text.empty()) {
        std::string_view line = nextLine(text);
        if (line.size() < 4 || line.substr(0, 3) != "cpu" || !isDigit(line[3])) {
            // The processor lines come as one block; stop after it.
            if (seenProcessorLines) break;
            continue;
        }
        seenProcessorLines = true;
        std::size_t nameEnd = 3;
        while (nameEnd < line.size() && isDigit(line[nameEnd])) ++nameEnd;
        line.remove_prefix(nameEnd);
        // user nice system idle [iowait irq softirq ...]; at least the first four.
        std::uint64_t field[7] = {};
        for (int i = 0; i < 7; ++i) {
            if (nextNumber(line, field[i])) continue;
            if (i < 4) {
                counters.clear();
                return false;
            }
            break;
        }
        const std::uint64_t user = field[0], nice = field[1], system = field[2], idle = field[3];
        const std::uint64_t iowait = field[4], irq = field[5], softirq = field[6];
        counters.push_back({static_cast<std::uint32_t>(user), static_cast<std::uint32_t>(system + irq + softirq),
                            static_cast<std::uint32_t>(idle + iowait), static_cast<std::uint32_t>(nice)});
    }
    return !counters.empty();
}

std::optional<std::int64_t> LinuxCPUTickSource::parseBootTime(std::string_view text) {
    while (!text.empty()) {
        std::string_view line = nextLine(text);
        if (line.substr(0, 6) != "btime ") continue;
        line.remove_prefix(5);
        std::uint64_t value = 0;
        if (!nextNumber(line, value) || value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> LinuxCPUTickSource::countOfCPUList(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t count = 0;
    while (!text.empty()) {
        auto comma = text.find(',');
        std::string_view range = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        std::uint64_t first = 0, last = 0;
        auto dash = range.find('-');
        std::string_view a = range.substr(0, dash);
        auto r1 = std::from_chars(a.data(), a.data() + a.size(), first);
        if (a.empty() || r1.ec != std::errc() || r1.ptr != a.data() + a.size()) return std::nullopt;
        last = first;
        if (dash != std::string_view::npos) {
            std::string_view b = range.substr(dash + 1);
            auto r2 = std::from_chars(b.data(), b.data() + b.size(), last);
            if (b.empty() || r2.ec != std::errc() || r2.ptr != b.data() + b.size() || last < first) return std::nullopt;
        }
        if (last - first >= 1u << 20) return std::nullopt;  // no machine has that many
        count += last - first + 1;
    }
    return count;
}

bool LinuxCPUTickSource::readTickCounters(std::vector<KVXCPUTickCounters>& counters) {
    auto text = stat_.read();
    if (!text) return false;
    return parseTickCounters(*text, counters);
}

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

std::uint64_t LinuxCPUTickSource::numberOfPhysicalProcessors() {
    const std::string cpuFolder = linuxPathUnderRoot(root_, "/sys/devices/system/cpu");
    DIR* dir = ::opendir(cpuFolder.c_str());
    if (!dir) return 0;
    std::set<std::pair<std::string, std::string>> cores;
    std::string text;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.size() < 4 || name.substr(0, 3) != "cpu") continue;
        bool numbered = true;
        for (char c : name.substr(3)) numbered = numbered && isDigit(c);
        if (!numbered) continue;
        const std::string base = cpuFolder + "/" + std::string(name);
        if (KVXFileUtilities::readFile(base + "/online", text, 64) == KVXFileUtilities::ReadResult::Ok &&
            trim(text) == "0")
            continue;
        std::string package, core;
        if (KVXFileUtilities::readFile(base + "/topology/physical_package_id", package, 64) !=
                KVXFileUtilities::ReadResult::Ok ||
            KVXFileUtilities::readFile(base + "/topology/core_id", core, 64) != KVXFileUtilities::ReadResult::Ok)
            continue;
        cores.emplace(trim(package), trim(core));
    }
    ::closedir(dir);
    return cores.size();
}

std::optional<std::int64_t> LinuxCPUTickSource::bootTimeInSeconds() {
    auto text = stat_.read();
    if (!text) return std::nullopt;
    return parseBootTime(*text);
}

}  // namespace vantrel
