/*
 * Answers controller record transactions from a table of keys built from the scanned hardware
 * monitoring chips. Construction scans the chips and builds keys_, sorted by code. call finds keys
 * by binary search; for a read, readValue copies a constant or reads a sysfs file through readFile
 * into the shared buffer_. The fans seen turning are held in turned_, which scan and refreshKeys
 * only ever add to, and isListed consults it, so keysOfSensors must run after those insertions.
 * refreshKeys rebuilds the table only after a rescan or a newly turning header, and reports true
 * only when the rebuilt keys differ.
 */
#include "platform/linux/LinuxHwmonTransport.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

#include "platform/linux/LinuxHwmonScanner.h"
#include "platform/linux/LinuxProcFile.h"

namespace vantrel {

namespace {
// The fan descriptor's function text: bytes 4 to 15.
constexpr std::size_t kFunctionOffset = 4;
constexpr std::size_t kFunctionBytes = 12;

// Indexes 0-9 give '0'-'9' and 10-35 give 'A'-'Z', so index 11 gives 'B'; keysOfSensors caps fans
// at kMaximumFans, which keeps indexes within 35.
char fanIndexCharacter(std::size_t index) { return static_cast<char>(index < 10 ? '0' + index : 'A' + (index - 10)); }

// Builds a four-character name such as "F0Ac", or "FBID" for fan 11, which codeOf then packs into
// a key code.
std::string fanKey(std::size_t index, std::string_view suffix) {
    return "F" + std::string(1, fanIndexCharacter(index)) + std::string(suffix);
}

// LABEL's first bytes up to LIMIT, not cutting a UTF-8 sequence.
std::string_view cutOnCharacterBoundary(std::string_view label, std::size_t limit) {
    if (label.size() <= limit) return label;
    // Walks back from byte `limit` while it is a UTF-8 continuation byte (10xxxxxx), so the cut
    // falls before the lead byte of a straddling character; a two-byte character at bytes 11-12
    // with limit 12 gives length 11.
    std::size_t length = limit;
    while (length > 0 && (static_cast<unsigned char>(label[length]) & 0xC0) == 0x80) --length;
    return label.substr(0, length);
}

// Most significant byte first: a count of 9 is stored as 00 00 00 09 in data[0..3].
void storeBigEndian32(std::uint32_t value, std::span<std::uint8_t, KVXSMCRecord::kDataCapacity> data) {
    for (int i = 0; i < 4; ++i) data[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}
}  // namespace

std::uint32_t LinuxHwmonTransport::codeOf(std::string_view name) {
    std::uint32_t code = 0;
    // Short names are padded with spaces and only the first four characters count: "ab" gives
    // 0x61622020.
    for (std::size_t i = 0; i < 4; ++i)
        code = (code << 8) | (i < name.size() ? static_cast<std::uint8_t>(name[i]) : static_cast<std::uint8_t>(' '));
    return code;
}

std::int16_t LinuxHwmonTransport::sp78FromMillidegrees(std::int64_t millidegrees) {
    // Scales to 1/256 degree: 45500 millidegrees gives round(45500 × 256 / 1000) = 11648. Clamping
    // before the cast holds readings beyond ±128 degrees at the limits instead of wrapping.
    const double scaled = std::round(static_cast<double>(millidegrees) * 256.0 / 1000.0);
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

LinuxHwmonTransport::LinuxHwmonTransport(const std::string& root) : root_(root) {
    // scan must come first so that turned_ already holds the headers turning at construction.
    scan();
    keys_ = keysOfSensors();
}

void LinuxHwmonTransport::scan() {
    sensors_ = LinuxHwmonScanner::scan(root_);
    // Only a positive speed marks a header as turned; a path once inserted stays in turned_ even
    // after its fan stops.
    for (const LinuxHwmonScanner::Fan& fan : sensors_.fans)
        if (fan.speed > 0) turned_.insert(fan.inputPath);
}

bool LinuxHwmonTransport::isListed(const LinuxHwmonScanner::Fan& fan) const {
    return !fan.isBoardHeader || turned_.contains(fan.inputPath);
}

bool LinuxHwmonTransport::refreshKeys(bool rescan) {
    // A rescan may change the chips, so it always forces a rebuild; without one, only a newly
    // turning header does.
    bool mayChange = rescan;
    if (rescan) scan();
    for (const LinuxHwmonScanner::Fan& fan : sensors_.fans) {
        // Fans already listed are skipped; only held-back headers are read here.
        if (isListed(fan)) continue;
        auto text = readFile(fan.inputPath);
        // A read or parse failure counts as not turning.
        const auto speed = text ? LinuxHwmonScanner::parseFanSpeed(*text) : std::nullopt;
        if (speed && *speed > 0) {
            turned_.insert(fan.inputPath);
            mayChange = true;
        }
    }
    if (!mayChange) return false;
    std::vector<Key> keys = keysOfSensors();
    // Keys compare field by field, paths and constant bytes included, so callers are told only of
    // a real difference.
    if (keys == keys_) return false;
    keys_ = std::move(keys);
    return true;
}

std::vector<LinuxHwmonTransport::Key> LinuxHwmonTransport::keysOfSensors() const {
    std::vector<Key> keys;
    // Without chips not even "#KEY" or "FNum" exists, so every lookup answers key not found.
    if (!sensors_.hasChips) return keys;
    const std::uint32_t flt = codeOf("flt ");
    const auto addFile = [&](const std::string& name, std::uint32_t type, std::uint32_t size, Source source,
                             const std::string& path) {
        Key key;
        key.code = codeOf(name);
        key.type = type;
        key.size = size;
        key.source = source;
        key.path = path;
        keys.push_back(std::move(key));
    };

    std::vector<const LinuxHwmonScanner::Fan*> fans;
    // Fans keep scan order; those past kMaximumFans are dropped.
    for (const LinuxHwmonScanner::Fan& fan : sensors_.fans)
        if (isListed(fan) && fans.size() < kMaximumFans) fans.push_back(&fan);

    Key fanCount;
    fanCount.code = codeOf("FNum");
    fanCount.type = codeOf("ui8 ");
    fanCount.size = 1;
    // At most 36 listed fans, so the count fits one byte.
    fanCount.bytes[0] = static_cast<std::uint8_t>(fans.size());
    keys.push_back(fanCount);
    for (std::size_t i = 0; i < fans.size(); ++i) {
        const LinuxHwmonScanner::Fan& fan = *fans[i];
        // Maximum and minimum keys exist only where the scanner found their files, so a fan has
        // one to three speed keys besides its descriptor.
        addFile(fanKey(i, "Ac"), flt, 4, Source::FanSpeed, fan.inputPath);
        if (!fan.maximumPath.empty()) addFile(fanKey(i, "Mx"), flt, 4, Source::FanSpeed, fan.maximumPath);
        if (!fan.minimumPath.empty()) addFile(fanKey(i, "Mn"), flt, 4, Source::FanSpeed, fan.minimumPath);
        Key descriptor;
        descriptor.code = codeOf(fanKey(i, "ID"));
        descriptor.type = codeOf("{fds");
        descriptor.size = 16;
        // Without a label the chip's number names the fan: fan4 is "4"
        // whatever the fans before it.
        const std::string number = std::to_string(fan.channel);
        const std::string_view function =
            cutOnCharacterBoundary(fan.label.empty() ? std::string_view(number) : fan.label, kFunctionBytes);
        // The label lands at byte 4 onward; bytes 0-3 and those after the label stay zero from the
        // value-initialised array.
        std::copy(function.begin(), function.end(), descriptor.bytes.begin() + kFunctionOffset);
        keys.push_back(descriptor);
    }
    if (!sensors_.temperaturePath.empty())
        addFile("TC0P", codeOf("sp78"), 2, Source::Temperature, sensors_.temperaturePath);

    Key keyCount;
    keyCount.code = codeOf("#KEY");
    keyCount.type = codeOf("ui32");
    keyCount.size = 4;
    keys.push_back(keyCount);
    // The count is taken after "#KEY" itself is pushed, so it includes itself: two fans with only
    // current speeds plus a temperature give FNum, 2 × (Ac, ID), TC0P and #KEY, which is 7.
    storeBigEndian32(static_cast<std::uint32_t>(keys.size()), keys.back().bytes);
    // Sorting by code is what lets find binary-search and fixes the order KeyAtIndex walks.
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.code < b.code; });
    return keys;
}

const LinuxHwmonTransport::Key* LinuxHwmonTransport::find(std::uint32_t code) const {
    // Relies on keys_ being sorted by code; the result is null when the code is absent.
    const auto it = std::lower_bound(keys_.begin(), keys_.end(), code,
                                     [](const Key& key, std::uint32_t wanted) { return key.code < wanted; });
    return it != keys_.end() && it->code == code ? &*it : nullptr;
}

std::optional<std::string_view> LinuxHwmonTransport::readFile(const std::string& path) {
    const std::optional<std::size_t> n = readFileOnceInto(path, buffer_);
    // A full buffer means a text longer than any value.
    if (!n || *n >= buffer_.size()) return std::nullopt;
    return std::string_view(buffer_.data(), *n);
}

bool LinuxHwmonTransport::readValue(const Key& key, KVXSMCRecord& output) {
    auto data = output.data();
    switch (key.source) {
        case Source::Constant:
            // Copies the whole data capacity; the key's size tells the caller how many bytes
            // count.
            std::copy(key.bytes.begin(), key.bytes.end(), data.begin());
            return true;
        case Source::FanSpeed: {
            auto text = readFile(key.path);
            const auto speed = text ? LinuxHwmonScanner::parseFanSpeed(*text) : std::nullopt;
            if (!speed) return false;
            // The float's bytes go out in host order, unlike the big-endian integer keys.
            const auto bits = std::bit_cast<std::array<std::uint8_t, 4>>(static_cast<float>(*speed));
            std::copy(bits.begin(), bits.end(), data.begin());
            return true;
        }
        case Source::Temperature: {
            auto text = readFile(key.path);
            const auto millidegrees = text ? LinuxHwmonScanner::parseMillidegrees(*text) : std::nullopt;
            if (!millidegrees) return false;
            // Stored big-endian; a negative value keeps its two's-complement bits through the
            // unsigned cast, so -256 becomes FF 00.
            const auto value = static_cast<std::uint16_t>(sp78FromMillidegrees(*millidegrees));
            data[0] = static_cast<std::uint8_t>(value >> 8);
            data[1] = static_cast<std::uint8_t>(value & 0xFF);
            return true;
        }
    }
    return false;
}

std::uint32_t LinuxHwmonTransport::call(const KVXSMCRecord& input, KVXSMCRecord& output) {
    // The reply starts zeroed and echoes the key and, at byte 42, the command.
    output = KVXSMCRecord{};
    output.setKey(input.key());
    output.bytes[42] = input.command();
    switch (static_cast<KVXSMCCommand>(input.command())) {
        case KVXSMCCommand::KeyInformation:
        case KVXSMCCommand::ReadBytes: {
            // Key information and reads share the lookup; only ReadBytes reads a value, so key
            // information never touches sysfs.
            const Key* key = find(input.key());
            if (!key) {
                output.setResult(KVXSMCResult::kKeyNotFound);
                break;
            }
            output.setDataSize(key->size);
            output.setDataType(key->type);
            // A failed read leaves size and type set but answers kControllerFailure.
            if (input.command() == static_cast<std::uint8_t>(KVXSMCCommand::ReadBytes) && !readValue(*key, output))
                output.setResult(kControllerFailure);
            break;
        }
        case KVXSMCCommand::KeyAtIndex:
            // The argument is a zero-based index into the code-sorted table.
            if (input.argument() < keys_.size())
                output.setKey(keys_[input.argument()].code);
            else
                output.setResult(KVXSMCResult::kKeyNotFound);
            break;
        case KVXSMCCommand::WriteBytes:
        default:
            // The fans and sensors are only watched here, never driven.
            output.setResult(kControllerFailure);
            break;
    }
    // Protocol results travel in the record; the call itself always reports success.
    return KVXSMCError::kSuccess;
}

}  // namespace vantrel
