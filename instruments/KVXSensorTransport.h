#pragma once

// The channel to a system management controller: one call carries an 80-byte
// transaction record to the controller and brings its answered record back.
// The platform provides a transport over its sensors (on Linux: hwmon); tests
// use a simulated controller.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace vantrel {

// Result codes of transactions and controller operations (0 is success).
namespace KVXSMCError {
inline constexpr std::uint32_t kSuccess = 0;
inline constexpr std::uint32_t kNoService = 0xE00002BC;     // no controller service found
inline constexpr std::uint32_t kBadArgument = 0xE00002DE;   // invalid argument, or a write of the wrong length
inline constexpr std::uint32_t kKeyNotFound = 0xE00002F0;   // the key does not exist
inline constexpr std::uint32_t kReadFailure = 0xE00002C9;   // the controller failed while reading
inline constexpr std::uint32_t kWriteFailure = 0xE00002CA;  // the controller failed while writing
}  // namespace KVXSMCError

// The controller's own result byte in an answered record.
namespace KVXSMCResult {
inline constexpr std::uint8_t kSuccess = 0;
inline constexpr std::uint8_t kKeyNotFound = 0x84;
}  // namespace KVXSMCResult

enum class KVXSMCCommand : std::uint8_t {
    ReadBytes = 5,
    WriteBytes = 6,
    KeyAtIndex = 8,
    KeyInformation = 9,
};

// The 80-byte transaction record. Multi-byte fields are host-order unsigned
// 32-bit numbers; key and type codes carry their first character in the most
// significant byte ("ui32" is 0x75693332). All other bytes are zero.
//
//   offset  size  field
//        0     4  key code
//        4    24  version and power-limit data (zero)
//       28     4  data size in bytes
//       32     4  data type code
//       36     1  data attributes (then three bytes of alignment)
//       40     1  result: 0 success, 0x84 key not found, else failure
//       41     1  status
//       42     1  command (KVXSMCCommand)
//       43     1  alignment
//       44     4  argument: the index for KeyAtIndex
//       48    32  data bytes
struct KVXSMCRecord {
    static constexpr std::size_t kSize = 80;
    static constexpr std::size_t kDataCapacity = 32;

    std::array<std::uint8_t, kSize> bytes{};

    std::uint32_t key() const { return word(0); }
    void setKey(std::uint32_t code) { setWord(0, code); }
    std::uint32_t dataSize() const { return word(28); }
    void setDataSize(std::uint32_t size) { setWord(28, size); }
    std::uint32_t dataType() const { return word(32); }
    void setDataType(std::uint32_t code) { setWord(32, code); }
    std::uint8_t dataAttributes() const { return bytes[36]; }
    void setDataAttributes(std::uint8_t attributes) { bytes[36] = attributes; }
    std::uint8_t result() const { return bytes[40]; }
    void setResult(std::uint8_t result) { bytes[40] = result; }
    std::uint8_t status() const { return bytes[41]; }
    void setStatus(std::uint8_t status) { bytes[41] = status; }
    std::uint8_t command() const { return bytes[42]; }
    void setCommand(KVXSMCCommand command) { bytes[42] = static_cast<std::uint8_t>(command); }
    std::uint32_t argument() const { return word(44); }
    void setArgument(std::uint32_t argument) { setWord(44, argument); }
    std::span<std::uint8_t, kDataCapacity> data() { return std::span<std::uint8_t, kDataCapacity>(&bytes[48], 32); }
    std::span<const std::uint8_t, kDataCapacity> data() const {
        return std::span<const std::uint8_t, kDataCapacity>(&bytes[48], 32);
    }

private:
    std::uint32_t word(std::size_t offset) const {
        std::uint32_t value;
        std::memcpy(&value, &bytes[offset], sizeof value);
        return value;
    }
    void setWord(std::size_t offset, std::uint32_t value) { std::memcpy(&bytes[offset], &value, sizeof value); }
};

class KVXSensorTransport {
public:
    virtual ~KVXSensorTransport() = default;

    // One transaction: `output` receives the controller's answer. The return
    // value is the transport's own error (KVXSMCError, 0 when the record was
    // carried); the controller's verdict is output.result().
    virtual std::uint32_t call(const KVXSMCRecord& input, KVXSMCRecord& output) = 0;

    // Looks at the sensors again: with `rescan`, their whole list (sensor
    // devices came or went); in any case, whether a sensor held back until
    // it shows a reading (a fan header that never turned) now shows one.
    // True when the keys changed, so that a client lists them again. A
    // controller whose keys never change answers false.
    virtual bool refreshKeys(bool rescan) {
        (void)rescan;
        return false;
    }
};

}  // namespace vantrel
