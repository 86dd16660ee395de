#pragma once

// One look at the kernel's hardware monitoring chips (/sys/class/hwmon/hwmonN
// below a root folder): every fan whose speed reads, and the file of the one
// temperature that best stands for the main processor. Which fans to show is
// the caller's choice (LinuxHwmonTransport): a fan on a header of the main
// board may have nothing plugged in.
//
// Chips are taken in the order of their name, then of their device path,
// since the hwmonN numbers change between boots. A chip's attributes sit in
// hwmonN or, with older drivers, in its device/ folder.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class LinuxHwmonScanner {
public:
    // Fans a scan takes at most, shown or not.
    static constexpr std::size_t kMaximumFans = 256;
    // Attribute files longer than this are refused.
    static constexpr std::size_t kMaximumValueBytes = 64;

    struct Fan {
        std::string inputPath;
        // Empty when the chip has no readable fanN_max / fanN_min.
        std::string maximumPath;
        std::string minimumPath;
        // fanN_label on one line, trimmed; empty without one.
        std::string label;
        // N of fanN, the chip's own number for the fan.
        std::uint64_t channel = 0;
        // The speed read at the scan.
        std::uint64_t speed = 0;
        // An unlabelled fan of a board's monitoring chip: a header that may
        // have nothing plugged in.
        bool isBoardHeader = false;
    };

    struct Sensors {
        // False when there is no hwmonN chip at all.
        bool hasChips = false;
        std::vector<Fan> fans;
        // The processor temperature's tempN_input; empty when no sensor qualifies.
        std::string temperaturePath;
    };

    // Paths in the result are real paths below ROOT.
    static Sensors scan(const std::string& root = "/");

    // A fan speed file's text: a whole decimal number of revolutions per minute.
    static std::optional<std::uint64_t> parseFanSpeed(std::string_view text);
    // A temperature file's text: whole (possibly negative) millidegrees Celsius.
    static std::optional<std::int64_t> parseMillidegrees(std::string_view text);
    // A label made fit for one line: white space at the ends dropped, control
    // characters inside shown as blanks, bytes that are not UTF-8 as U+FFFD.
    static std::string cleanLabel(std::string_view text);

    // Chips whose temperatures never stand for the processor: graphics,
    // disks, wireless adapters and batteries.
    static bool isGraphicsChip(std::string_view name);
    // The monitoring chips of main boards (super I/O and the like), whose fan
    // inputs are headers where a fan may or may not be plugged in. Laptops'
    // embedded controllers, graphics cards and fan controllers name fans that
    // exist, whether or not they turn.
    static bool isBoardChip(std::string_view name);
    static bool isExcludedTemperatureChip(std::string_view name);
};

}  // namespace vantrel
