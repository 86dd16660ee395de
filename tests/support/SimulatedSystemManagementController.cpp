/*
 * Stands in for the controller transport. Keys live in keys_, and order_ holds their names in
 * first-insertion order. call counts each request per command and per key, then answers KeyAtIndex
 * from order_, KeyInformation and ReadBytes from the stored key, and WriteBytes by replacing the
 * stored bytes. Tests steer failures through injections_, keyed by name and command, and through
 * an enumeration cutoff index. An injection can return a transport error before any answer is
 * built, or override the result afterwards.
 */
#include "tests/support/SimulatedSystemManagementController.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantrel::test {

namespace {

// Result code put into replies to commands the switch does not handle.
constexpr std::uint8_t kFailure = 1;

// Up to four characters, the first in the most significant byte; a shorter
// text leaves zero bytes at the end (so "ui8" is the code with a zero fourth byte).
std::uint32_t codeOf(std::string_view text) {
    // Each character shifts in from the right, so after four rounds the first character sits in
    // the top byte. For example, "ab" becomes 0x61620000. nameOf reverses this and always gives
    // four characters.
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto c = i < text.size() ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{0};
        code = (code << 8) | c;
    }
    return code;
}

std::string nameOf(std::uint32_t code) {
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8) name += static_cast<char>((code >> shift) & 0xFF);
    return name;
}

std::vector<std::uint8_t> bigEndian16(std::uint16_t value) {
    return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF)};
}

}  // namespace

void SimulatedSystemManagementController::setKey(std::string_view name, std::string_view type,
                                                 std::vector<std::uint8_t> bytes,
                                                 std::optional<std::uint32_t> declaredSize) {
    Key k;
    k.type = std::string(type);
    // The declared size defaults to the byte count before truncation, so a test can declare a size
    // that differs from the bytes stored. Bytes beyond the record's capacity are dropped.
    k.declaredSize = declaredSize.value_or(static_cast<std::uint32_t>(bytes.size()));
    if (bytes.size() > KVXSMCRecord::kDataCapacity) bytes.resize(KVXSMCRecord::kDataCapacity);
    k.bytes = std::move(bytes);
    auto it = keys_.find(name);
    // A name joins order_ only on first insertion, so replacing a key keeps its enumeration index.
    if (it == keys_.end()) {
        keys_.emplace(std::string(name), std::move(k));
        order_.emplace_back(name);
    } else {
        it->second = std::move(k);
    }
}

void SimulatedSystemManagementController::removeKey(std::string_view name) {
    auto it = keys_.find(name);
    if (it == keys_.end()) return;
    keys_.erase(it);
    order_.erase(std::find(order_.begin(), order_.end(), name));
}

const SimulatedSystemManagementController::Key* SimulatedSystemManagementController::key(std::string_view name) const {
    auto it = keys_.find(name);
    return it == keys_.end() ? nullptr : &it->second;
}

void SimulatedSystemManagementController::addUI8(std::string_view name, std::uint8_t value) {
    setKey(name, "ui8 ", {value});
}

void SimulatedSystemManagementController::addUI32(std::string_view name, std::uint32_t value) {
    setKey(name, "ui32",
           {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

void SimulatedSystemManagementController::addFlt(std::string_view name, float value) {
    std::vector<std::uint8_t> bytes(4);
    // Copies the float's in-memory bytes unchanged, so their order follows the host, unlike the
    // big-endian integer encoders.
    std::memcpy(bytes.data(), &value, 4);
    setKey(name, "flt ", std::move(bytes));
}

void SimulatedSystemManagementController::addSP78(std::string_view name, double value) {
    // Signed value with 8 fraction bits: 45.5 becomes 11648, stored as 0x2D 0x80. A negative value
    // passes through int16_t so its two's-complement bits are kept.
    const auto raw = static_cast<std::int16_t>(std::lround(value * 256.0));
    setKey(name, "sp78", bigEndian16(static_cast<std::uint16_t>(raw)));
}

void SimulatedSystemManagementController::addFP88(std::string_view name, double value) {
    // Same scaling without the signed step: 1.5 becomes 384, stored as 0x01 0x80.
    setKey(name, "fp88", bigEndian16(static_cast<std::uint16_t>(std::lround(value * 256.0))));
}

void SimulatedSystemManagementController::addFanDescriptor(std::string_view name, std::string_view function,
                                                           std::uint8_t type, std::uint8_t zone,
                                                           std::uint8_t location) {
    // A 16-byte record: type, zone and location in bytes 0 to 2, byte 3 zero, then up to 12
    // characters of function from byte 4, zero-padded.
    std::vector<std::uint8_t> bytes(16, 0);
    bytes[0] = type;
    bytes[1] = zone;
    bytes[2] = location;
    std::copy_n(function.begin(), std::min<std::size_t>(function.size(), 12), bytes.begin() + 4);
    setKey(name, "{fds", std::move(bytes));
}

void SimulatedSystemManagementController::addText(std::string_view name, std::string_view text) {
    setKey(name, "ch8*", std::vector<std::uint8_t>(text.begin(), text.end()));
}

void SimulatedSystemManagementController::failTransport(std::string_view name, KVXSMCCommand command,
                                                        std::uint32_t error) {
    // operator[] creates the entry on demand, so a transport error and a result can be set
    // separately for the same name and command.
    injections_[{std::string(name), static_cast<std::uint8_t>(command)}].transportError = error;
}

void SimulatedSystemManagementController::answerResult(std::string_view name, KVXSMCCommand command,
                                                       std::uint8_t result) {
    injections_[{std::string(name), static_cast<std::uint8_t>(command)}].result = result;
}

void SimulatedSystemManagementController::clearInjections() {
    injections_.clear();
    enumerationFailureIndex_.reset();
}

void SimulatedSystemManagementController::failEnumerationAt(std::uint32_t index, std::uint32_t transportError,
                                                            std::uint8_t result) {
    enumerationFailureIndex_ = index;
    enumerationTransportError_ = transportError;
    enumerationResult_ = result;
}

std::size_t SimulatedSystemManagementController::transactions(KVXSMCCommand command) const {
    auto it = perCommand_.find(static_cast<std::uint8_t>(command));
    return it == perCommand_.end() ? 0 : it->second;
}

std::size_t SimulatedSystemManagementController::transactions(KVXSMCCommand command, std::string_view name) const {
    auto it = perKey_.find({std::string(name), static_cast<std::uint8_t>(command)});
    return it == perKey_.end() ? 0 : it->second;
}

void SimulatedSystemManagementController::resetCounters() {
    perCommand_.clear();
    perKey_.clear();
    total_ = 0;
}

const SimulatedSystemManagementController::Key* SimulatedSystemManagementController::lookup(std::uint32_t code,
                                                                                            Key& scratch) const {
    // A stored key wins over the synthetic one, so a test can define #KEY itself.
    const std::string name = nameOf(code);
    if (const Key* k = key(name)) return k;
    if (name != "#KEY") return nullptr;
    // Otherwise #KEY is answered in the caller-owned scratch key, holding the current key count as
    // a big-endian ui32.
    const auto count = static_cast<std::uint32_t>(order_.size());
    scratch.type = "ui32";
    scratch.bytes = {static_cast<std::uint8_t>(count >> 24), static_cast<std::uint8_t>(count >> 16),
                     static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
    scratch.declaredSize = 4;
    return &scratch;
}

bool SimulatedSystemManagementController::refreshKeys(bool rescan) {
    refreshes.push_back(rescan);
    // True when the key list differs from the one copied at the last #KEY query; replacing a key's
    // value does not change it. Every call is logged in refreshes.
    return order_ != listedOrder_;
}

std::uint32_t SimulatedSystemManagementController::call(const KVXSMCRecord& input, KVXSMCRecord& output) {
    const std::uint8_t command = input.command();
    // KeyAtIndex requests are counted and matched against injections under the empty name, not the
    // key field's text.
    const std::string name = command == static_cast<std::uint8_t>(KVXSMCCommand::KeyAtIndex) ? "" : nameOf(input.key());
    ++total_;
    ++perCommand_[command];
    ++perKey_[{name, command}];

    // The reply starts blank, so an injected transport error returns with nothing filled in.
    output = KVXSMCRecord{};
    auto injected = injections_.find({name, command});
    if (injected != injections_.end() && injected->second.transportError) return *injected->second.transportError;

    output.setKey(input.key());
    output.bytes[42] = command;
    Key scratch;
    switch (static_cast<KVXSMCCommand>(command)) {
        case KVXSMCCommand::KeyAtIndex: {
            const std::uint32_t index = input.argument();
            output.setArgument(index);
            // Every index at or past the cutoff fails, with the transport error when one was set,
            // otherwise with the chosen result. Past the last key, kKeyNotFound ends enumeration:
            // with three keys, index 3 gets it.
            if (enumerationFailureIndex_ && index >= *enumerationFailureIndex_) {
                if (enumerationTransportError_) return enumerationTransportError_;
                output.setResult(enumerationResult_);
            } else if (index < order_.size()) {
                output.setKey(codeOf(order_[index]));
            } else {
                output.setResult(KVXSMCResult::kKeyNotFound);
            }
            break;
        }
        case KVXSMCCommand::KeyInformation:
        case KVXSMCCommand::ReadBytes: {
            const Key* k = lookup(input.key(), scratch);
            // Any query of #KEY, stored or synthetic, takes the snapshot of order_ that
            // refreshKeys compares against.
            if (name == "#KEY") listedOrder_ = order_;
            if (!k) {
                output.setResult(KVXSMCResult::kKeyNotFound);
                break;
            }
            output.setDataSize(k->declaredSize);
            output.setDataType(codeOf(k->type));
            if (static_cast<KVXSMCCommand>(command) == KVXSMCCommand::ReadBytes)
                std::copy(k->bytes.begin(), k->bytes.end(), output.data().begin());
            break;
        }
        case KVXSMCCommand::WriteBytes: {
            auto it = keys_.find(name);
            if (it == keys_.end()) {
                output.setResult(KVXSMCResult::kKeyNotFound);
                break;
            }
            // A controller that answers a failure keeps the bytes it had.
            const bool refused = injected != injections_.end() && injected->second.result.value_or(0) != 0;
            if (refused) break;
            // At most the record's capacity is copied, whatever dataSize claims. The key's
            // declared size and type stay as setKey left them.
            const std::size_t length = std::min<std::size_t>(input.dataSize(), KVXSMCRecord::kDataCapacity);
            it->second.bytes.assign(input.data().begin(), input.data().begin() + static_cast<std::ptrdiff_t>(length));
            output.setDataSize(it->second.declaredSize);
            output.setDataType(codeOf(it->second.type));
            break;
        }
        default:
            output.setResult(kFailure);
            break;
    }
    // An injected result overrides whatever the switch set, success included, while the transport
    // still reports kSuccess.
    if (injected != injections_.end() && injected->second.result) output.setResult(*injected->second.result);
    return KVXSMCError::kSuccess;
}

}  // namespace vantrel::test
