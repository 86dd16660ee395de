#pragma once

// The process table from /proc: per /proc/PID, processor time = utime + stime, start = starttime
// (clock ticks), resident = rss pages; name = the task name, or cmdline's command when the kernel cut it.
// The time of the reading is the first field of /proc/uptime. A process that vanishes while the
// table is read is left out; each file is read up to 64 KiB.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instruments/KVXProcessTableSource.h"

namespace vantrel {

class LinuxProcessTableSource : public KVXProcessTableSource {
public:
    // The longest task name the kernel keeps; longer names are cut to this.
    static constexpr std::size_t kTaskNameLength = 15;
    // The most read of any one file; the rest is cut.
    static constexpr std::size_t kMaximumFileSize = 64 * 1024;

    explicit LinuxProcessTableSource(std::string root = "/");

    // ROOT/proc can be listed and ROOT/proc/uptime gives the time since boot.
    bool canReadProcessTable() override;
    bool readProcessTable(KVXProcessTableReading& reading) override;

    // The fields of a /proc/PID/stat line the table needs.
    struct Stat {
        std::int64_t pid = 0;
        std::string_view taskName;         // a view into the parsed text
        std::uint64_t processorTicks = 0;  // utime + stime
        std::uint64_t startTicks = 0;      // starttime, after boot
        std::uint64_t residentPages = 0;   // rss
    };
    // A /proc/PID/stat line. The task name runs from the '(' after the pid to
    // the LAST ')', since the name itself may hold ')' and blanks. Nullopt when
    // a field is missing, not a number of its kind, or too large.
    static std::optional<Stat> parseProcessStat(std::string_view text);

    // The first field of a /proc/uptime text: seconds since boot.
    static std::optional<double> parseUptime(std::string_view text);

    // The name to show: the task name; but where the kernel cut it (exactly
    // kTaskNameLength bytes) or it is empty, the file name of the command
    // line's first word when that begins with the task name. `commandLine` is
    // /proc/PID/cmdline: the arguments, each ended by a NUL.
    static std::string processName(std::string_view taskName, std::string_view commandLine);

private:
    // Reads ROOT/proc/RELATIVE into `buffer`, at most kMaximumFileSize bytes;
    // nullopt when it cannot be opened or read.
    std::optional<std::string_view> readProcFile(int procFolder, const char* relativePath, std::vector<char>& buffer);

    std::string procPath_;
    double ticksPerSecond_;
    std::uint64_t pageSize_;
    std::vector<char> statBuffer_;
    std::vector<char> commandLineBuffer_;
};

}  // namespace vantrel
