/*
 * Reads named four-character keys from a sensor controller over the installed KVXSensorTransport
 * and decodes them by their type code. controller() keeps one shared instance per transport.
 * Building an instance first lists every key, using the "#KEY" count and one KeyAtIndex call per
 * index, and values are read only for listed keys. Each read is two exchanges: key information,
 * then read bytes. The bytes are decoded through the fixed-size table or the text, hex and
 * fixed-point families. The result is cached as a dictionary (Type, IsWriteOnly, Value,
 * LastAccess) and reused for one second of run-loop time. Writes follow the same
 * information-then-write order.
 */
#include "instruments/KVXSystemManagementController.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/KVXLog.h"
#include "foundation/KVXRunLoop.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXUTF8.h"
#include "instruments/KVXSources.h"

namespace vantrel {

namespace {

// The prefix of this file's log lines.
constexpr std::string_view kClassName = "KVXSystemManagementController";
// Seconds a decoded value is used without asking the controller again.
constexpr double kCacheLifetime = 1.0;
// The read buffer of a key; the record carries at most 32 of its bytes.
constexpr std::size_t kReadBufferSize = 255;
// More keys than any controller holds: a larger count is a broken answer,
// not a list to walk one transaction at a time.
constexpr std::uint32_t kMaximumKeyCount = 65536;

// The data bytes of a key read, with bounds-checked big-endian accessors.
class Bytes {
public:
    // Only a pointer is kept, so the buffer must outlive the Bytes.
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t size() const { return size_; }
    // Reads past the end give 0, so a short buffer decodes as if zero-padded. For example, u16(1)
    // on a 2-byte buffer gives byte 1 shifted left by 8.
    std::uint8_t u8(std::size_t at) const { return at < size_ ? data_[at] : 0; }
    std::int8_t i8(std::size_t at) const { return static_cast<std::int8_t>(u8(at)); }
    // Big-endian: the bytes 0x01 0x2C give 300.
    std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>((u8(at) << 8) | u8(at + 1)); }
    // The same two bytes reinterpreted as signed: 0xFF 0xFE gives -2.
    std::int16_t i16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
    std::uint32_t u32(std::size_t at) const {
        return (std::uint32_t{u8(at)} << 24) | (std::uint32_t{u8(at + 1)} << 16) | (std::uint32_t{u8(at + 2)} << 8) |
               std::uint32_t{u8(at + 3)};
    }
    bool flag(std::size_t at) const { return u8(at) != 0; }
    // The view is not zero-terminated and may hold zero bytes; its length is the size given at
    // construction.
    std::string_view text() const { return {reinterpret_cast<const char*>(data_), size_}; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// True only when the prefix that validUTF8Prefix accepts covers the whole text. A text that ends
// mid-character is therefore rejected.
bool isValidUTF8(std::string_view text) {
    bool incomplete = false;
    return validUTF8Prefix(text, incomplete) == text.size();
}

// Two lowercase hex digits per byte, each followed by the separator, so the result ends with one.
// The bytes 0x0A 0xFF with " " give "0a ff ".
std::string hexText(std::string_view bytes, std::string_view separator) {
    std::string out;
    for (unsigned char c : bytes) out += fmt::format("{:02x}{}", c, separator);
    return out;
}

// Widens every integer reading to the long long that KVXValue holds.
KVXValue number(std::int64_t value) { return KVXValue(static_cast<long long>(value)); }

// The fixed-size types of the decoding table: the size they need and their value.
struct FixedDecoder {
    // The exact data size required; decode compares it before calling the function.
    std::size_t size;
    // A null KVXValue from this function means the bytes could not be decoded; decode turns it
    // into no value.
    KVXValue (*decode)(const Bytes&);
};

const std::map<std::string, FixedDecoder, std::less<>>& fixedDecoders() {
    // The table is built once on first use and never deleted, so the returned reference stays
    // valid for the rest of the process. Its keys carry trailing blanks, the same padded form
    // stringFromSMCKey produces.
    static const auto* table = new std::map<std::string, FixedDecoder, std::less<>>{
        {"ui8 ", {1, [](const Bytes& b) { return number(b.u8(0)); }}},
        {"byte", {1, [](const Bytes& b) { return number(b.u8(0)); }}},
        {"{lsm", {1, [](const Bytes& b) { return number(b.u8(0)); }}},
        {"{lss", {1, [](const Bytes& b) { return number(b.u8(0)); }}},
        {"{msp", {1, [](const Bytes& b) { return number(b.u8(0)); }}},
        {"{mss", {1, [](const Bytes& b) { return number(b.u8(0)); }}},
        {"ui16", {2, [](const Bytes& b) { return number(b.u16(0)); }}},
        {"ui6 ", {2, [](const Bytes& b) { return number(b.u16(0)); }}},
        {"{pwm", {2, [](const Bytes& b) { return number(b.u16(0)); }}},
        {"ui32", {4, [](const Bytes& b) { return number(b.u32(0)); }}},
        {"si16", {2, [](const Bytes& b) { return number(b.i16(0)); }}},
        {"si8 ",
         {1,
          [](const Bytes& b) {
              // One character; a byte that is not a whole UTF-8 character gives none.
              if (b.u8(0) == 0) return KVXValue(std::string());
              // A null value here becomes the mismatch text in updateCacheForPropertyWithKey.
              if (b.u8(0) >= 0x80) return KVXValue();
              return KVXValue(std::string(1, static_cast<char>(b.u8(0))));
          }}},
        {"flag", {1, [](const Bytes& b) { return KVXValue(b.flag(0)); }}},
        {"char",
         {1,
          [](const Bytes& b) {
              // The byte as a character of the Latin-1 range; a zero byte is the empty text.
              if (b.u8(0) == 0) return KVXValue(std::string());
              return KVXValue(encodeUTF8(b.u8(0)));
          }}},
        {"flt ",
         {4,
          [](const Bytes& b) {
              // Host byte order, not swapped.
              float value;
              // The bytes are taken through u8 rather than the raw pointer; decode has already
              // required exactly four.
              std::array<std::uint8_t, 4> raw{b.u8(0), b.u8(1), b.u8(2), b.u8(3)};
              // memcpy reinterprets the four bytes as a float without reading through a cast
              // pointer.
              std::memcpy(&value, raw.data(), sizeof value);
              return KVXValue(static_cast<double>(value));
          }}},
        {"{rev",
         {6, [](const Bytes& b) { return KVXValue(fmt::format("{}.{}{:x}{}", b.u8(0), b.u8(1), b.u8(2), b.u16(4))); }}},
        {"{fds",
         {16,
          [](const Bytes& b) {
              std::string function;
              // The name comes from bytes 4 to 15 and stops at the first zero byte, so it holds at
              // most 12 characters.
              for (std::size_t i = 4; i < 16 && b.u8(i) != 0; ++i) function += static_cast<char>(b.u8(i));
              // A function name that is not UTF-8 counts as none, so the fan gets its number.
              if (!isValidUTF8(function)) function.clear();
              // Bytes 0 and 2 are read signed and byte 1 unsigned; bytes 3 to 15 are read only for
              // the function name.
              return KVXValue(KVXDictionary{{"SMCFanType", number(b.i8(0))},
                                            {"SMCFanZone", number(b.u8(1))},
                                            {"SMCFanLocation", number(b.i8(2))},
                                            {"SMCFanFunction", KVXValue(function)}});
          }}},
        {"{ala",
         {6,
          [](const Bytes& b) {
              return KVXValue(KVXDictionary{{"SMCAmbientLightLuxFunctionSlope", number(b.u16(0))},
                                            {"SMCAmbientLightLuxFunctionYIntercept", number(b.i16(2))},
                                            {"SMCAmbientLightLuxFunctionRegion", number(b.u16(4))}});
          }}},
        {"{alc",
         {16,
          [](const Bytes& b) {
              // Seven big-endian 16-bit fields fill bytes 0 to 13, then two single bytes fill 14
              // and 15.
              return KVXValue(KVXDictionary{{"SMCAmbientLightI2CTime", number(b.u16(0))},
                                            {"SMCAmbientLightADCTime", number(b.u16(2))},
                                            {"SMCAmbientLightPowerLightMax", number(b.u16(4))},
                                            {"SMCAmbientLightPowerLightMin", number(b.u16(6))},
                                            {"SMCAmbientLightLowRoomLux", number(b.u16(8))},
                                            {"SMCAmbientLightHighRoomLux", number(b.u16(10))},
                                            {"SMCAmbientLightBezelReflection", number(b.u16(12))},
                                            {"SMCAmbientLightSensorCount", number(b.u8(14))},
                                            {"SMCAmbientLightLidDelay", number(b.u8(15))}});
          }}},
        {"{ali",
         {3,
          [](const Bytes& b) {
              // Byte 0 is signed; bytes 1 and 2 are true when nonzero.
              return KVXValue(KVXDictionary{{"SMCAmbientLightSensorType", number(b.i8(0))},
                                            {"SMCAmbientLightSensorIsValidWhenLidClosed", KVXValue(b.flag(1))},
                                            {"SMCAmbientLightSensorIsControllingPowerLight", KVXValue(b.flag(2))}});
          }}},
        {"{alr",
         {10,
          [](const Bytes& b) {
              // The coefficient is the raw 16-bit value times 0.125, so a raw 40 gives 5.0. The
              // other fields are plain integers.
              return KVXValue(KVXDictionary{{"SMCAmbientLightTemperatureBaseline", number(b.i16(0))},
                                            {"SMCAmbientLightTemperatureCoefficient", KVXValue(b.u16(2) * 0.125)},
                                            {"SMCAmbientLightInflectionVoltage", number(b.u16(4))},
                                            {"SMCAmbientLightLowTempBoundary", number(b.i16(6))},
                                            {"SMCAmbientLightHighTempBoundary", number(b.i16(8))}});
          }}},
        {"{alt",
         {4,
          [](const Bytes& b) {
              return KVXValue(KVXDictionary{{"SMCAmbientLightLuxThresholdLowGain", number(b.u16(0))},
                                            {"SMCAmbientLightLuxThresholdHighGain", number(b.u16(2))}});
          }}},
        {"{alv",
         {12,
          [](const Bytes& b) {
              // Room lux is the 32-bit value at byte 8 times 2^-14, so a raw 65536 gives 4.0.
              // Bytes 6 and 7 are not read.
              return KVXValue(KVXDictionary{
                  {"SMCAmbientLightIsValid", KVXValue(b.flag(0))},
                  {"SMCAmbientLightIsHighGain", KVXValue(b.flag(1))},
                  {"SMCAmbientLightChannel0", number(b.u16(2))},
                  {"SMCAmbientLightChannel1", number(b.u16(4))},
                  {"SMCAmbientLightRoomLux", KVXValue(static_cast<double>(b.u32(8)) * std::ldexp(1.0, -14))}});
          }}},
        {"{lsc",
         {10,
          [](const Bytes& b) {
              // Scaling is the 16-bit value at byte 4 times 2^-15, so a raw 16384 gives 0.5.
              return KVXValue(KVXDictionary{
                  {"SMCPowerLightBreathePWM", number(b.u16(0))},
                  {"SMCPowerLightPWMChangePerTick", number(b.u16(2))},
                  {"SMCPowerLightScaling", KVXValue(static_cast<double>(b.u16(4)) * std::ldexp(1.0, -15))},
                  {"SMCPowerLightScaleMode", number(b.i8(6))},
                  {"SMCPowerLightRampDuration", number(b.u8(7))},
                  {"SMCPowerLightIsSwitchOverridingBrightness", KVXValue(b.flag(8))},
                  {"SMCPowerLightMinimumTicksToTarget", number(b.u8(9))}});
          }}},
        {"{lsd",
         {8,
          [](const Bytes& b) {
              return KVXValue(KVXDictionary{{"SMCPowerLightFadeConfigMidToStartRatio", number(b.u16(0))},
                                            {"SMCPowerLightFadeConfigMidToEndRatio", number(b.u16(2))},
                                            {"SMCPowerLightFadeConfigStartTicks", number(b.u16(4))},
                                            {"SMCPowerLightFadeConfigEndTicks", number(b.u16(6))}});
          }}},
        {"{lsf",
         {6,
          [](const Bytes& b) {
              return KVXValue(KVXDictionary{{"SMCPowerLightFlareConfigCeiling", number(b.u16(0))},
                                            {"SMCPowerLightFlareConfigMinChange", number(b.u16(2))},
                                            {"SMCPowerLightFlareConfigAdjust", number(b.u16(4))}});
          }}},
        {"{lso",
         {2,
          [](const Bytes& b) {
              // Byte 0 is a signed number and byte 1 a flag.
              return KVXValue(KVXDictionary{{"SMCPowerLightOverrideTargetBehavior", number(b.i8(0))},
                                            {"SMCPowerLightOverrideRamp", KVXValue(b.flag(1))}});
          }}},
    };
    return *table;
}

// The value of `bytes` read for type `type` (its "%-4s" text); none when the
// size does not fit the type.
std::optional<KVXValue> decode(const std::string& type, const Bytes& bytes) {
    // The fixed table is tried first, by exact match of the padded type text.
    const auto fixed = fixedDecoders().find(type);
    if (fixed != fixedDecoders().end()) {
        // The size must match exactly; a "ui16" with 4 bytes gives no value rather than reading
        // the first two.
        if (bytes.size() != fixed->second.size) return std::nullopt;
        KVXValue value = fixed->second.decode(bytes);
        if (value.isNull()) return std::nullopt;
        return value;
    }
    // Any length is accepted. Valid UTF-8 is kept as text; anything else becomes hex with no
    // separator.
    if (type == "ch8*") {
        if (isValidUTF8(bytes.text())) return KVXValue(std::string(bytes.text()));
        return KVXValue(hexText(bytes.text(), ""));
    }
    // Any length, shown as hex pairs separated by blanks.
    if (type == "hex_") return KVXValue(hexText(bytes.text(), " "));
    const std::string_view family = std::string_view(type).substr(0, 2);
    if (family == "fp" || family == "sp") {
        // The divisor comes from the code's last two characters. "sp78" gives 256, so the raw
        // bytes 0x19 0x00 (6400) decode to 25.0.
        const double divisor = KVXSystemManagementController::divisorForFloatingPointCode(type);
        // Exactly two bytes are required. Codes that are not listed give a divisor of -1 and so no
        // value.
        if (bytes.size() != 2 || divisor <= 0) return std::nullopt;
        const double raw = family == "fp" ? static_cast<double>(bytes.u16(0)) : static_cast<double>(bytes.i16(0));
        return KVXValue(raw / divisor);
    }
    // Unknown types give this marker text rather than no value, so the caller stores it instead of
    // the mismatch text.
    return KVXValue(KVXSystemManagementController::valueDecodingNotImplementedMarker());
}

// One exchange with the controller: the transport's error, else the result
// byte mapped onto `failure` (key not found has its own code).
std::uint32_t exchange(KVXSensorTransport* transport, const KVXSMCRecord& input, KVXSMCRecord& output,
                       std::uint32_t failure) {
    // With no transport nothing is called, and the error is kNoService.
    if (!transport) return KVXSMCError::kNoService;
    const std::uint32_t error = transport->call(input, output);
    if (error != KVXSMCError::kSuccess) return error;
    // Key-not-found keeps its own code; every other refusal becomes `failure`.
    // updateCacheForPropertyWithKey reads kReadFailure as a write-only key.
    if (output.result() == KVXSMCResult::kKeyNotFound) return KVXSMCError::kKeyNotFound;
    if (output.result() != KVXSMCResult::kSuccess) return failure;
    return KVXSMCError::kSuccess;
}

struct KeyRead {
    std::uint32_t error = KVXSMCError::kSuccess;
    // The four-character type code packed big-endian; stringFromSMCKey turns it into text.
    std::uint32_t type = 0;
    std::uint32_t dataSize = 0;  // as the controller declared it
    std::size_t copied = 0;      // bytes placed into the buffer
};

// Reads key `code` into `buffer` (at most `capacity` bytes, and never more
// than the record's 32 data bytes).
KeyRead readKey(KVXSensorTransport* transport, std::uint32_t code, std::uint8_t* buffer, std::size_t capacity) {
    KeyRead read;
    // A code of 0 is what smcKeyFromString returns for a key that is not four characters long.
    if (code == 0 || !buffer) {
        read.error = KVXSMCError::kBadArgument;
        return read;
    }
    // The buffer is zeroed before anything else, so it is all zeros when a read fails. After a
    // short read, the bytes past `copied` are zero.
    std::fill_n(buffer, capacity, std::uint8_t{0});

    KVXSMCRecord input;
    KVXSMCRecord output;
    input.setKey(code);
    // The first exchange only learns the type and declared size; the second needs that size to ask
    // for the bytes.
    input.setCommand(KVXSMCCommand::KeyInformation);
    read.error = exchange(transport, input, output, KVXSMCError::kReadFailure);
    if (read.error != KVXSMCError::kSuccess) return read;
    read.type = output.dataType();
    read.dataSize = output.dataSize();

    // A fresh record, so nothing from the information request rides along with the read request.
    input = KVXSMCRecord{};
    input.setKey(code);
    input.setDataSize(read.dataSize);
    input.setCommand(KVXSMCCommand::ReadBytes);
    read.error = exchange(transport, input, output, KVXSMCError::kReadFailure);
    if (read.error != KVXSMCError::kSuccess) return read;

    // The copy is bounded three ways. For example, a declared size of 2 into listKeys's 4-byte
    // buffer copies 2, and listKeys then rejects that.
    read.copied = std::min({capacity, static_cast<std::size_t>(read.dataSize), KVXSMCRecord::kDataCapacity});
    std::copy_n(output.data().begin(), read.copied, buffer);
    return read;
}

}  // namespace

std::shared_ptr<KVXSystemManagementController> KVXSystemManagementController::controller() {
    // Survives across calls and is replaced only when the installed transport changes or
    // construction fails.
    static std::shared_ptr<KVXSystemManagementController> shared;
    static bool failureReported = false;
    const std::shared_ptr<KVXSensorTransport>& transport = KVXSources::current().sensorTransport;
    // Built once per transport: a program installs its transport once, a test
    // that installs another gets a controller over it.
    if (shared && shared->transport_ == transport) return shared;
    // The old controller is dropped before building, so a failed build leaves nothing cached and
    // the next call retries.
    shared.reset();
    // Failure is logged only while no earlier construction in this process has failed.
    std::unique_ptr<KVXSystemManagementController> built = construct(transport, !failureReported);
    if (!built) {
        // Construction is tried again at the next call; its failure is reported once per process.
        failureReported = true;
        return nullptr;
    }
    shared = std::move(built);
    return shared;
}

std::uint32_t KVXSystemManagementController::smcKeyFromString(std::string_view key) {
    // Keys of any other length give 0, which readKey rejects as a bad argument.
    if (key.size() != 4) return 0;
    std::uint32_t code = 0;
    // Packs the characters big-endian: 'u' lands in the top byte and '2' in the bottom byte of
    // "ui32".
    for (char c : key) code = (code << 8) | static_cast<std::uint8_t>(c);
    return code;
}

std::string KVXSystemManagementController::stringFromSMCKey(std::uint32_t code) {
    // "%-4s": the characters up to the first zero byte, padded with blanks to four.
    std::string text;
    // Reads from the top byte down. A code of 0 stops at once and gives four blanks, which is the
    // type text of a failed read.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<char>((code >> shift) & 0xFF);
        if (c == '\0') break;
        text += c;
    }
    text.resize(4, ' ');
    return text;
}

// decode returns this text for type codes it has no rule for.
std::string KVXSystemManagementController::valueDecodingNotImplementedMarker() {
    return "<decoding is currently not implemented>";
}

double KVXSystemManagementController::divisorForFloatingPointCode(std::string_view typeCode) {
    // "flt " has its own rule and gives 1.0, so getSMCShortForDoubleUsingTypeCode accepts it.
    if (typeCode == "flt ") return 1.0;
    if (typeCode.size() != 4) return -1.0;
    const std::string_view family = typeCode.substr(0, 2);
    if (family != "fp" && family != "sp") return -1.0;
    auto hexDigit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    // The listed codes split 16 bits into integer and fraction bits: "fp1f"
    // to "fpf1" (at least one integer bit), and "sp0f" to "spf0" whose sign
    // takes one bit. The fraction bits give the divisor.
    const int integerBits = hexDigit(typeCode[2]);
    const int fractionBits = hexDigit(typeCode[3]);
    if (integerBits < 0 || fractionBits < 0) return -1.0;
    const bool isSigned = family == "sp";
    // Examples: "fp88" is 8 + 8 = 16, so the divisor is 2^8 = 256; "sp1e" is 1 + 14 = 15, so 2^14.
    // Uppercase digits and wrong totals give -1.
    if (integerBits + fractionBits != (isSigned ? 15 : 16) || (!isSigned && integerBits == 0)) return -1.0;
    return std::ldexp(1.0, fractionBits);
}

// The inverse of the fixed-point decoding: turns a double into the raw 16-bit value for a type
// code, or returns false leaving `output` untouched.
bool KVXSystemManagementController::getSMCShortForDoubleUsingTypeCode(std::uint16_t& output, double value,
                                                                      std::string_view typeCode) {
    if (typeCode.empty()) return false;
    const double divisor = divisorForFloatingPointCode(typeCode);
    if (divisor == -1.0) return false;
    // Truncates toward zero: 1.3 with "fp88" gives 332.8 and then 332; -1.3 with "sp78" gives
    // -332.
    const double scaled = std::trunc(divisor * value);
    // NaN is rejected here. Infinities fail the range check below.
    if (std::isnan(scaled)) return false;
    // The 16-bit reading of the code: signed for "sp", unsigned otherwise.
    const bool isSigned = typeCode.substr(0, 2) == "sp";
    const double lowest = isSigned ? std::numeric_limits<std::int16_t>::min() : 0.0;
    const double highest =
        isSigned ? std::numeric_limits<std::int16_t>::max() : std::numeric_limits<std::uint16_t>::max();
    // Out-of-range values are refused, not clamped: 256.0 with "fp88" scales to 65536, above
    // 65535.
    if (scaled < lowest || scaled > highest) return false;
    output =
        isSigned ? static_cast<std::uint16_t>(static_cast<std::int16_t>(scaled)) : static_cast<std::uint16_t>(scaled);
    return true;
}

KVXSystemManagementController::KVXSystemManagementController(std::shared_ptr<KVXSensorTransport> transport)
    : transport_(std::move(transport)) {}

// Unlike controller(), this always logs a failure and returns an instance that is not shared.
std::unique_ptr<KVXSystemManagementController> KVXSystemManagementController::init(
    std::shared_ptr<KVXSensorTransport> transport) {
    return construct(std::move(transport), true);
}

std::optional<std::set<std::string>> KVXSystemManagementController::listKeys(KVXSensorTransport* transport,
                                                                             bool reportFailure) {
    std::array<std::uint8_t, 4> countBytes{};
    const KeyRead read = readKey(transport, smcKeyFromString("#KEY"), countBytes.data(), countBytes.size());
    // The count is decoded even after a failed read; the zeroed buffer keeps it at 0, and the
    // check below rejects it.
    const std::uint32_t count = Bytes(countBytes.data(), countBytes.size()).u32(0);
    // A count that is not a whole "ui32" (or absurdly large) is no key list either.
    if (read.error != KVXSMCError::kSuccess || stringFromSMCKey(read.type) != "ui32" || read.copied != 4 ||
        count > kMaximumKeyCount) {
        if (reportFailure)
            KVXLog::write(fmt::format("{}: could not determine available keys on this platform\n", kClassName));
        return std::nullopt;
    }

    std::set<std::string> keys;
    // One exchange per index from 0 to count - 1. A single failure discards the whole list.
    for (std::uint32_t index = 0; index < count; ++index) {
        KVXSMCRecord input;
        KVXSMCRecord output;
        input.setCommand(KVXSMCCommand::KeyAtIndex);
        input.setArgument(index);
        // The transport is called directly, not through exchange, so any non-success result,
        // key-not-found included, fails the listing.
        const std::uint32_t error = transport ? transport->call(input, output) : KVXSMCError::kNoService;
        if (error != KVXSMCError::kSuccess || output.result() != KVXSMCResult::kSuccess) {
            if (reportFailure) KVXLog::write(fmt::format("{}: could not get key at index {}\n", kClassName, index));
            return std::nullopt;
        }
        // Stored in the padded form, so lookups must use the same four-character text. Repeated
        // keys collapse in the set.
        keys.insert(stringFromSMCKey(output.key()));
    }
    return keys;
}

std::unique_ptr<KVXSystemManagementController> KVXSystemManagementController::construct(
    std::shared_ptr<KVXSensorTransport> transport, bool reportFailure) {
    // The keys are listed before the object is made, so no instance exists without a key list.
    std::optional<std::set<std::string>> keys = listKeys(transport.get(), reportFailure);
    if (!keys) return nullptr;
    std::unique_ptr<KVXSystemManagementController> controller(new KVXSystemManagementController(std::move(transport)));
    controller->availableKeys_ = std::move(*keys);
    return controller;
}

bool KVXSystemManagementController::refreshAvailableKeys(bool rescan) {
    // Returns false without touching the cache when there is no transport or the transport
    // declines to refresh.
    if (!transport_ || !transport_->refreshKeys(rescan)) return false;
    // Values cached under a key may now belong to another sensor.
    propertyCache_.clear();
    lastAccessTimes_.clear();
    // Relisting logs through the rate-limited writer, not the per-process report.
    std::optional<std::set<std::string>> keys = listKeys(transport_.get(), false);
    if (!keys)
        KVXLog::writeLimited("KVXSystemManagementController relisting",
                             fmt::format("{}: could not list the keys again; none are available\n", kClassName));
    // Still returns true after a failed relisting. With an empty key set, every later read gives
    // no value until a refresh succeeds.
    availableKeys_ = keys ? std::move(*keys) : std::set<std::string>();
    return true;
}

std::optional<KVXValue> KVXSystemManagementController::valueForPropertyWithKey(const std::string& key) {
    // A key missing from the listing is never read or cached.
    if (!availableKeys_.contains(key)) return std::nullopt;
    auto cached = propertyCache_.find(key);
    if (cached != propertyCache_.end()) {
        auto accessed = lastAccessTimes_.find(key);
        const double now = KVXServices::current().runLoop->now();
        // Fresh for up to one second: a value read at run-loop time 10.0 is served from cache at
        // 11.0 and read again at 11.01.
        if (accessed != lastAccessTimes_.end() && now - accessed->second <= kCacheLifetime) {
            const KVXValue* value = KVXFind(cached->second, "Value");
            return value ? std::optional<KVXValue>(*value) : std::nullopt;
        }
    }
    // Expired or missing entries are read again, and the cache is replaced.
    std::optional<KVXDictionary> entry = updateCacheForPropertyWithKey(key);
    if (!entry) return std::nullopt;
    const KVXValue* value = KVXFind(*entry, "Value");
    return value ? std::optional<KVXValue>(*value) : std::nullopt;
}

// Ignores the one-second lifetime and reads only when no entry exists, so type and write-only
// answers can be older than values.
const KVXDictionary* KVXSystemManagementController::entryForKey(const std::string& key) {
    auto cached = propertyCache_.find(key);
    if (cached != propertyCache_.end()) return &cached->second;
    if (!updateCacheForPropertyWithKey(key)) return nullptr;
    cached = propertyCache_.find(key);
    // The pointer refers into propertyCache_, and refreshAvailableKeys clears it.
    return cached == propertyCache_.end() ? nullptr : &cached->second;
}

std::optional<std::string> KVXSystemManagementController::typeCodeOfPropertyWithKey(const std::string& key) {
    const KVXDictionary* entry = entryForKey(key);
    if (!entry) return std::nullopt;
    const KVXValue* type = KVXFind(*entry, "Type");
    return type && type->isString() ? std::optional<std::string>(type->stringValue()) : std::nullopt;
}

bool KVXSystemManagementController::isWriteOnlyPropertyWithKey(const std::string& key) {
    const KVXDictionary* entry = entryForKey(key);
    if (!entry) return false;
    const KVXValue* flag = KVXFind(*entry, "IsWriteOnly");
    return flag && flag->boolValue();
}

std::optional<KVXDictionary> KVXSystemManagementController::updateCacheForPropertyWithKey(const std::string& key) {
    if (key.empty() || !availableKeys_.contains(key)) return std::nullopt;

    // Left uninitialized here because readKey zeroes it before use.
    std::array<std::uint8_t, kReadBufferSize> buffer;
    const KeyRead read = readKey(transport_.get(), smcKeyFromString(key), buffer.data(), buffer.size());
    // On failure the type is 0, which gives four blanks.
    const std::string type = stringFromSMCKey(read.type);
    bool isWriteOnly = false;
    std::optional<KVXValue> value;
    // exchange maps every refusal other than key-not-found to kReadFailure, including a refusal of
    // the key-information step.
    if (read.error == KVXSMCError::kReadFailure) {
        // The controller lists the key but refuses to read it.
        isWriteOnly = true;
        value = KVXValue("<write-only property>");
    } else if (read.error != KVXSMCError::kSuccess) {
        KVXLog::writeLimited("KVXSystemManagementController key read",
                             fmt::format("{}: failed to get value for key '{}' (error {})\n", kClassName,
                                         KVXLog::excerpt(key), static_cast<std::int32_t>(read.error)));
        return std::nullopt;
    } else if (read.dataSize <= KVXSMCRecord::kDataCapacity) {
        // A declared size beyond the record's data bytes fits no type.
        value = decode(type, Bytes(buffer.data(), read.copied));
    }
    // For example, a "ui16" key that declares 4 bytes gives "<received 4 bytes for type 'ui16':
    // mismatch detected>".
    if (!value)
        value = KVXValue(fmt::format("<received {} bytes for type '{}': mismatch detected>", read.dataSize, type));

    // LastAccess records a calendar date for callers; expiry uses the run-loop time stored in
    // lastAccessTimes_.
    KVXDictionary entry{{"Type", KVXValue(type)},
                        {"IsWriteOnly", KVXValue(isWriteOnly)},
                        {"Value", std::move(*value)},
                        {"LastAccess", KVXValue(KVXDate::now())}};
    // Successful reads, write-only answers and mismatches are all cached; only transport and
    // key-not-found failures return before this.
    propertyCache_[key] = entry;
    lastAccessTimes_[key] = KVXServices::current().runLoop->now();
    return entry;
}

bool KVXSystemManagementController::writeRawBytesLengthToSMCKey(const std::uint8_t* bytes, std::size_t length,
                                                                std::string_view key) {
    // A null or empty input, or a key that is not four characters long, is refused before any
    // exchange.
    if (!bytes || length == 0 || key.size() != 4) return false;
    const std::uint32_t code = smcKeyFromString(key);
    if (code == 0) return false;

    KVXSMCRecord input;
    KVXSMCRecord output;
    input.setKey(code);
    input.setCommand(KVXSMCCommand::KeyInformation);
    std::uint32_t error = transport_ ? transport_->call(input, output) : KVXSMCError::kNoService;
    if (error != KVXSMCError::kSuccess) return false;
    const std::uint32_t dataSize = output.dataSize();
    // The length modulo 256 must equal the size the controller declared, so 2 bytes match a
    // declared size of 2.
    if (output.result() != KVXSMCResult::kSuccess || dataSize != length % 256) return false;

    input = KVXSMCRecord{};
    input.setKey(code);
    input.setDataSize(dataSize);
    input.setCommand(KVXSMCCommand::WriteBytes);
    // At most the record's data capacity is copied into the request.
    std::copy_n(bytes, std::min(length, KVXSMCRecord::kDataCapacity), input.data().begin());
    // transport_ is non-null here, since a missing transport already failed the information call.
    error = transport_->call(input, output);
    if (error != KVXSMCError::kSuccess) {
        // Splits the error into 6-bit system, 12-bit subsystem and 14-bit code fields: 0x04008005
        // logs system 0x1, subsystem 0x2, code 0x5.
        KVXLog::write(fmt::format("SMC write failure: system {:#x} subsystem {:#x} error code {:#x}.\n",
                                  (error >> 26) & 0x3F, (error >> 14) & 0xFFF, error & 0x3FFF));
    } else if (output.result() != KVXSMCResult::kSuccess) {
        // A controller refusal is not logged; the call just returns false.
        error = KVXSMCError::kWriteFailure;
    }
    return error == KVXSMCError::kSuccess;
}

std::string KVXSystemManagementController::softwareVersion() {
    // Goes through the one-second cache; "<?>" stands for a missing key or a value that is not
    // text.
    std::optional<KVXValue> version = valueForPropertyWithKey("REV ");
    return version && version->isString() ? version->stringValue() : "<?>";
}

std::string KVXSystemManagementController::softwareBranchAndBuildGeneration() {
    std::optional<KVXValue> branch = valueForPropertyWithKey("RBr ");
    std::optional<KVXValue> generation = valueForPropertyWithKey("RSvn");
    // Both keys must decode, as text and as a number; otherwise "<?>".
    if (!branch || !branch->isString() || !generation || !generation->isNumber()) return "<?>";
    // The generation is cast to 32 bits, so a branch "x" with generation 12 gives "x (12)".
    return fmt::format("{} ({})", branch->stringValue(), static_cast<std::uint32_t>(generation->integerValue()));
}

}  // namespace vantrel
