#pragma once

// The system management controller's record protocol answered from the
// kernel's hardware monitoring chips. The chips are scanned once, at
// construction (LinuxHwmonScanner); the keys are then fixed:
//
//   "#KEY" ui32  the number of keys (big-endian)
//   "FNum" ui8   the number of fans
//   "F%cAc" flt  a fan's current speed (fanN_input), one per fan
//   "F%cMx" flt  its maximum speed (fanN_max), where the chip has one
//   "F%cMn" flt  its minimum speed (fanN_min), where the chip has one
//   "F%cID" {fds its descriptor: fanN_label in the function bytes, empty without
//               one so that the client numbers the fan
//   "TC0P" sp78  the processor temperature, where a sensor stands for it
//
// Speeds are host-order single-precision floats (any speed fits). Each read
// of a speed or a temperature reads its file once, into a buffer kept for
// every read; a file that cannot be read or parsed answers a controller
// failure, not "key not found", and logs nothing. Writes are refused: sysfs
// is never written. Without any chip there are no keys at all.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instruments/KVXSensorTransport.h"

namespace vantrel {

class LinuxHwmonTransport : public KVXSensorTransport {
public:
    // The result byte of a transaction the controller could not carry out.
    static constexpr std::uint8_t kControllerFailure = 0x82;

    explicit LinuxHwmonTransport(const std::string& root = "/");

    std::uint32_t call(const KVXSMCRecord& input, KVXSMCRecord& output) override;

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
    };

    const Key* find(std::uint32_t code) const;
    bool readValue(const Key& key, KVXSMCRecord& output);
    // The text of FILE read once; none when it cannot be read or does not fit the buffer.
    std::optional<std::string_view> readFile(const std::string& path);

    std::vector<Key> keys_;
    std::array<char, 64> buffer_{};
};

}  // namespace vantrel
