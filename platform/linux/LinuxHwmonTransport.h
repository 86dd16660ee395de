#pragma once

// The system management controller's record protocol answered from the
// kernel's hardware monitoring chips (LinuxHwmonScanner). The keys:
//
//   "#KEY" ui32  the number of keys (big-endian)
//   "FNum" ui8   the number of fans
//   "F%cAc" flt  a fan's current speed (fanN_input), one per fan
//   "F%cMx" flt  its maximum speed (fanN_max), where the chip has one
//   "F%cMn" flt  its minimum speed (fanN_min), where the chip has one
//   "F%cID" {fds its descriptor: fanN_label in the function bytes, or N
//               without a label ("4" for fan4), so that the fan keeps the
//               number its chip gives it
//   "TC0P" sp78  the processor temperature, where a sensor stands for it
//
// Fans are listed at most 36 (index characters 0-9, then A-Z). An unlabelled
// fan of a board's monitoring chip (a header that may have nothing plugged
// in) is listed once it has been seen turning since the transport was made;
// every other fan is listed from the start, also at 0 (a laptop's fan at
// rest, a graphics card's in its quiet mode).
//
// The chips are scanned at construction and again by refreshKeys(true) (the
// kernel announced a hardware monitor that came or went); refreshKeys(false)
// only looks whether a held-back header began to turn. Either changes the
// keys when the fans to list changed.
//
// Speeds are host-order single-precision floats (any speed fits). Each read
// of a speed or a temperature reads its file once, into a buffer kept for
// every read; a file that cannot be read or parsed answers a controller
// failure, not "key not found", and logs nothing. Writes are refused: sysfs
// is never written. Without any chip there are no keys at all.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "instruments/KVXSensorTransport.h"
#include "platform/linux/LinuxHwmonScanner.h"

namespace vantrel {

class LinuxHwmonTransport : public KVXSensorTransport {
public:
    // The result byte of a transaction the controller could not carry out.
    static constexpr std::uint8_t kControllerFailure = 0x82;
    // Fans listed at most (index characters 0-9, then A-Z).
    static constexpr std::size_t kMaximumFans = 36;

    explicit LinuxHwmonTransport(const std::string& root = "/");

    std::uint32_t call(const KVXSMCRecord& input, KVXSMCRecord& output) override;
    bool refreshKeys(bool rescan) override;

    // The "sp78" value of millidegrees Celsius: degrees × 256, rounded and
    // kept within 16 bits.
    static std::int16_t sp78FromMillidegrees(std::int64_t millidegrees);
    // The code of a four-character name, first character most significant.
    static std::uint32_t codeOf(std::string_view name);

private:
    enum class Source { Constant, FanSpeed, Temperature };
    struct Key {
        std::uint32_t code = 0;
        std::uint32_t type = 0;
        std::uint32_t size = 0;
        Source source = Source::Constant;
        // The bytes of a constant key.
        std::array<std::uint8_t, KVXSMCRecord::kDataCapacity> bytes{};
        // The file of a speed or a temperature.
        std::string path;

        bool operator==(const Key&) const = default;
    };

    // The keys of the scanned sensors, sorted by code; none without chips.
    std::vector<Key> keysOfSensors() const;
    // Whether the fan is listed: not a board's header, or seen turning.
    bool isListed(const LinuxHwmonScanner::Fan& fan) const;
    // Scans the chips; the fans turning now are remembered as turning.
    void scan();
    const Key* find(std::uint32_t code) const;
    bool readValue(const Key& key, KVXSMCRecord& output);
    // The text of FILE read once; none when it cannot be read or does not fit the buffer.
    std::optional<std::string_view> readFile(const std::string& path);

    std::string root_;
    LinuxHwmonScanner::Sensors sensors_;
    // The input files of board headers seen turning since construction.
    std::set<std::string> turned_;
    std::vector<Key> keys_;
    std::array<char, 64> buffer_{};
};

}  // namespace vantrel
