#pragma once

// Processor tick counters from /proc/stat, processor counts from sysfs.
// /proc/stat `cpuN` lines map onto the four modes as user = user,
// system = system + irq + softirq, idle = idle + iowait, nice = nice; each sum
// is kept as a 32-bit wrapping counter.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instruments/KVXCPUTickSource.h"
#include "platform/linux/LinuxProcFile.h"

namespace vantrel {

class LinuxCPUTickSource : public KVXCPUTickSource {
public:
    explicit LinuxCPUTickSource(std::string root = "/");

    bool readTickCounters(std::vector<KVXCPUTickCounters>& counters) override;
    std::uint64_t numberOfActiveLogicalProcessors() override;
    std::uint64_t numberOfPhysicalProcessors() override;
    std::optional<std::int64_t> bootTimeInSeconds() override;

    // The `cpuN` lines of a /proc/stat text, one entry per line in file order.
    // False (counters emptied) when there is none or one is malformed.
    static bool parseTickCounters(std::string_view text, std::vector<KVXCPUTickCounters>& counters);
    // The `btime` value of a /proc/stat text.
    static std::optional<std::int64_t> parseBootTime(std::string_view text);
    // The number of processors in a sysfs CPU list such as "0-3,6,8-9"; nullopt when malformed.
    static std::optional<std::uint64_t> countOfCPUList(std::string_view text);

private:
    std::string root_;
    LinuxProcFile stat_;
};

}  // namespace vantrel
