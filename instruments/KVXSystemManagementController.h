#pragma once

// The system management controller: named keys (four ASCII characters), each
// with a type code and a few data bytes. Lists the keys once at construction,
// reads and decodes a key's bytes by type into numbers, texts or small
// dictionaries, keeps each decoded value for one second on the run loop's
// monotonic clock, and writes raw bytes to a key. The keys are listed again
// when the transport says they changed (refreshAvailableKeys). Talks to the controller only
// through a KVXSensorTransport.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "foundation/KVXValue.h"
#include "instruments/KVXSensorTransport.h"

namespace vantrel {

class KVXSystemManagementController {
public:
    // The shared controller over the installed sources' sensor transport,
    // created on the first call (and again after another transport was
    // installed); null when there is no transport or the keys cannot be
    // listed, and then the next call tries again. The failure's log line is
    // written once per process.
    static std::shared_ptr<KVXSystemManagementController> controller();

    // The key code of a text of exactly four characters; 0 otherwise.
    static std::uint32_t smcKeyFromString(std::string_view key);
    // The four characters of a code, "%-4s".
    static std::string stringFromSMCKey(std::uint32_t code);
    // "<decoding is currently not implemented>"
    static std::string valueDecodingNotImplementedMarker();
    // 2^n for the fixed-point codes "fp1f" to "fpf1" and "sp0f" to "spf0"
    // (n their last hexadecimal digit), 1 for "flt ", else -1.
    static double divisorForFloatingPointCode(std::string_view typeCode);
    // Stores divisor × value, truncated toward zero, in 16 bits. False for an
    // empty type, a divisor of -1, NaN, or a result outside the code's 16-bit
    // range (signed for "sp" codes, unsigned for the others).
    static bool getSMCShortForDoubleUsingTypeCode(std::uint16_t& output, double value, std::string_view typeCode);

    // Lists the controller's keys through `transport`; null (with its log
    // line) when the list cannot be had.
    static std::unique_ptr<KVXSystemManagementController> init(std::shared_ptr<KVXSensorTransport> transport);

    const std::set<std::string>& availableKeys() const { return availableKeys_; }
    // Has the transport look at its sensors again (KVXSensorTransport::
    // refreshKeys) and, when its keys changed, lists them again and forgets
    // every cached value. True when the keys changed (a list that cannot be
    // had any more leaves none, with a log line).
    bool refreshAvailableKeys(bool rescan);
    // Decoded entries by key: {"Type", "IsWriteOnly", "Value", "LastAccess"}.
    const std::map<std::string, KVXDictionary>& propertyCache() const { return propertyCache_; }

    // The decoded value; null for a key not listed or a failed read. Uses the
    // cached entry while it is at most one second old.
    std::optional<KVXValue> valueForPropertyWithKey(const std::string& key);
    // The cached entry's type (read when there is none), whatever its age.
    std::optional<std::string> typeCodeOfPropertyWithKey(const std::string& key);
    bool isWriteOnlyPropertyWithKey(const std::string& key);
    // Reads and decodes the key, replaces its cache entry and returns it.
    std::optional<KVXDictionary> updateCacheForPropertyWithKey(const std::string& key);

    bool writeRawBytesLengthToSMCKey(const std::uint8_t* bytes, std::size_t length, std::string_view key);

    // The text of "REV ", else "<?>".
    std::string softwareVersion();
    // "%@ (%u)" of "RBr " and "RSvn", else "<?>".
    std::string softwareBranchAndBuildGeneration();

private:
    explicit KVXSystemManagementController(std::shared_ptr<KVXSensorTransport> transport);

    // The keys the transport lists; none (with a log line when
    // `reportFailure`) when the list cannot be had.
    static std::optional<std::set<std::string>> listKeys(KVXSensorTransport* transport, bool reportFailure);
    // init(), writing the failure's log line only when `reportFailure`.
    static std::unique_ptr<KVXSystemManagementController> construct(std::shared_ptr<KVXSensorTransport> transport,
                                                                    bool reportFailure);
    // The cached entry whatever its age; read when there is none.
    const KVXDictionary* entryForKey(const std::string& key);

    std::shared_ptr<KVXSensorTransport> transport_;
    std::set<std::string> availableKeys_;
    std::map<std::string, KVXDictionary> propertyCache_;
    // When each entry was read, in seconds on the run loop's monotonic clock
    // ("LastAccess" holds the wall-clock date for display).
    std::map<std::string, double> lastAccessTimes_;
};

}  // namespace vantrel
