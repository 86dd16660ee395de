/*
 * Builds the process table by listing the numeric entries of ROOT/proc and reading each one's stat
 * file, plus cmdline when the task name may be cut. Clock ticks become seconds and pages become
 * bytes, using the values sysconf gave at construction. readProcFile reads into one of two member
 * buffers reused across calls, and each view it returns lives only until the next read into the
 * same buffer. Entries in the reading are overwritten in place and the list is cut to the
 * processes found.
 */
#include "platform/linux/LinuxProcessTableSource.h"

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

#include "platform/linux/LinuxProcFile.h"

namespace vantrel {

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The next field after blanks; empty at the end of the line.
std::string_view nextField(std::string_view& line) {
    // Only spaces separate fields and a line end also ends one; the consumed text, leading blanks
    // included, is removed from LINE.
    std::size_t start = 0;
    while (start < line.size() && line[start] == ' ') ++start;
    std::size_t end = start;
    while (end < line.size() && line[end] != ' ' && line[end] != '\n') ++end;
    std::string_view field = line.substr(start, end - start);
    line.remove_prefix(end);
    return field;
}

// A field made of decimal digits only, within the range of the type.
template <typename Number>
bool wholeNumber(std::string_view field, Number& value) {
    // The digit check rejects signs and empty text; from_chars fails on out-of-range values and
    // the end check on trailing text, so "12a" fails.
    if (field.empty() || !isDigit(field.front())) return false;
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return error == std::errc() && end == field.data() + field.size();
}

std::string_view fileName(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool extends(std::string_view candidate, std::string_view taskName) {
    // True only when CANDIDATE is strictly longer than the task name and begins with it.
    return candidate.size() > taskName.size() && candidate.substr(0, taskName.size()) == taskName;
}
}  // namespace

LinuxProcessTableSource::LinuxProcessTableSource(std::string root) : procPath_(linuxPathUnderRoot(root, "/proc")) {
    const long ticks = ::sysconf(_SC_CLK_TCK);
    // Fallbacks of 100 ticks and 4096-byte pages apply when sysconf reports no value.
    ticksPerSecond_ = ticks > 0 ? static_cast<double>(ticks) : 100.0;
    const long page = ::sysconf(_SC_PAGESIZE);
    pageSize_ = page > 0 ? static_cast<std::uint64_t>(page) : 4096;
}

std::optional<LinuxProcessTableSource::Stat> LinuxProcessTableSource::parseProcessStat(std::string_view text) {
    // "PID (NAME) STATE PPID ..." with the fields numbered from 1 as in proc(5).
    Stat stat;
    // The first " (" follows the pid, which holds no blank; the name then runs to the last ')'.
    // Example: "42 (a) b) S 1 ..." gives pid 42 and task name "a) b".
    const auto open = text.find(" (");
    if (open == std::string_view::npos || !wholeNumber(text.substr(0, open), stat.pid) || stat.pid <= 0)
        return std::nullopt;
    const auto close = text.rfind(')');
    // A last ')' before the name's start fails the line; "()" gives an empty name.
    if (close == std::string_view::npos || close < open + 2) return std::nullopt;
    stat.taskName = text.substr(open + 2, close - open - 2);
    std::string_view rest = text.substr(close + 1);
    std::uint64_t userTicks = 0, systemTicks = 0;
    std::int64_t residentPages = 0;
    // Field 3 (the state) is the first after the name; 24 (rss) the last needed.
    for (int number = 3; number <= 24; ++number) {
        const std::string_view field = nextField(rest);
        if (field.empty()) return std::nullopt;
        bool valid = true;
        switch (number) {
            case 14:
                valid = wholeNumber(field, userTicks);
                break;
            case 15:
                valid = wholeNumber(field, systemTicks);
                break;
            case 22:
                valid = wholeNumber(field, stat.startTicks);
                break;
            case 24:
                valid = wholeNumber(field, residentPages);
                break;
            default:
                break;
        }
        if (!valid) return std::nullopt;
    }
    // Rejects a sum that would wrap past 64 bits.
    if (userTicks > std::numeric_limits<std::uint64_t>::max() - systemTicks) return std::nullopt;
    stat.processorTicks = userTicks + systemTicks;
    // rss passed the digit check, so it is not negative and the cast keeps its value.
    stat.residentPages = static_cast<std::uint64_t>(residentPages);
    return stat;
}

std::optional<double> LinuxProcessTableSource::parseUptime(std::string_view text) {
    std::string_view field = nextField(text);
    // Example: "12345.67 54321.00" gives 12345.67; the digit check rejects signs, and a value that
    // is not finite fails.
    if (field.empty() || !isDigit(field.front())) return std::nullopt;
    double seconds = 0;
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), seconds);
    if (error != std::errc() || end != field.data() + field.size() || !std::isfinite(seconds)) return std::nullopt;
    return seconds;
}

std::string LinuxProcessTableSource::processName(std::string_view taskName, std::string_view commandLine) {
    // A non-empty name whose length is not 15 is taken whole; only an empty or exactly 15-byte
    // name is looked up in the command line.
    if (!taskName.empty() && taskName.size() != kTaskNameLength) return std::string(taskName);
    // The first NUL ends the first argument; without a NUL the whole text counts.
    const std::string_view firstWord = commandLine.substr(0, commandLine.find('\0'));
    // The command as a path that may hold blanks, then (for programs that
    // rewrite their command line into one text) up to the first blank.
    const std::string_view candidates[] = {fileName(firstWord), fileName(firstWord.substr(0, firstWord.find(' ')))};
    // Example: task name longprogramname (15 bytes) and cmdline /usr/bin/longprogramname-helper
    // give longprogramname-helper; with an empty task name any non-empty candidate extends it.
    for (std::string_view candidate : candidates)
        if (extends(candidate, taskName)) return std::string(candidate);
    return std::string(taskName);
}

std::optional<std::string_view> LinuxProcessTableSource::readProcFile(int procFolder, const char* relativePath,
                                                                      std::vector<char>& buffer) {
    const int fd = ::openat(procFolder, relativePath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // The buffer grows once to the limit and keeps that size, so later reads allocate nothing.
    if (buffer.size() < kMaximumFileSize) buffer.resize(kMaximumFileSize);
    std::size_t length = 0;
    // Reads until end of file or the limit; text beyond 64 KiB is dropped.
    while (length < kMaximumFileSize) {
        const ssize_t n = ::read(fd, buffer.data() + length, kMaximumFileSize - length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // A process that ended after the open reads ESRCH.
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        length += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return std::string_view(buffer.data(), length);
}

bool LinuxProcessTableSource::canReadProcessTable() {
    DIR* folder = ::opendir(procPath_.c_str());
    if (!folder) return false;
    const auto uptime = readProcFile(::dirfd(folder), "uptime", statBuffer_);
    ::closedir(folder);
    // True only when the uptime file was read and its first field parses.
    return uptime && parseUptime(*uptime);
}

bool LinuxProcessTableSource::readProcessTable(KVXProcessTableReading& reading) {
    DIR* folder = ::opendir(procPath_.c_str());
    if (!folder) {
        reading.processes.clear();
        return false;
    }
    const int procFolder = ::dirfd(folder);
    const auto uptimeText = readProcFile(procFolder, "uptime", statBuffer_);
    const std::optional<double> uptime = uptimeText ? parseUptime(*uptimeText) : std::nullopt;
    // Without an uptime the reading has no time base, so the list is emptied and false returned.
    if (!uptime) {
        ::closedir(folder);
        reading.processes.clear();
        return false;
    }
    reading.timeSinceBoot = *uptime;

    std::size_t count = 0;
    char path[300];
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        std::int64_t pid = 0;
        // Only names of decimal digits with a positive value are processes; the 20-byte cap keeps
        // "%s/cmdline" well inside path.
        if (!wholeNumber(name, pid) || pid <= 0 || name.size() > 20) continue;
        std::snprintf(path, sizeof path, "%s/stat", entry->d_name);
        const auto text = readProcFile(procFolder, path, statBuffer_);
        if (!text) continue;  // gone since the folder was listed
        const std::optional<Stat> stat = parseProcessStat(*text);
        // A stat that fails to parse or names another pid than its folder is skipped.
        if (!stat || stat->pid != pid) continue;
        // Skipped when rss times the page size would overflow 64 bits.
        if (stat->residentPages > std::numeric_limits<std::uint64_t>::max() / pageSize_) continue;

        // Entries (and their name buffers) are reused from the previous reading.
        if (count == reading.processes.size()) reading.processes.emplace_back();
        KVXProcessTableEntry& process = reading.processes[count];
        // Same test as processName, so only an empty or possibly cut name costs a cmdline read.
        if (stat->taskName.size() == kTaskNameLength || stat->taskName.empty()) {
            std::snprintf(path, sizeof path, "%s/cmdline", entry->d_name);
            // cmdline uses its own buffer because stat->taskName is a view into statBuffer_, which
            // must stay intact until the name is built.
            const auto commandLine = readProcFile(procFolder, path, commandLineBuffer_);
            // An unreadable cmdline counts as empty, which leaves the task name as the result.
            process.name = processName(stat->taskName, commandLine.value_or(std::string_view()));
        } else {
            process.name.assign(stat->taskName);
        }
        process.pid = pid;
        // Example: 250 ticks at 100 per second give 2.5 seconds; start time is in seconds after
        // boot, like timeSinceBoot.
        process.processorTime = static_cast<double>(stat->processorTicks) / ticksPerSecond_;
        process.startTime = static_cast<double>(stat->startTicks) / ticksPerSecond_;
        process.residentBytes = stat->residentPages * pageSize_;
        ++count;
    }
    ::closedir(folder);
    // Drops entries left from a previous, longer reading.
    reading.processes.resize(count);
    return true;
}

}  // namespace vantrel
