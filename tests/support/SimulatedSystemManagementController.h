#pragma once

// A system management controller answering the record protocol from a key
// table, for tests. Each key has a type code text and up to 32 data bytes; its
// declared data size may differ from the bytes it holds, to simulate answers
// that do not fit their type. Results can be injected per key and command,
// and every transaction is counted.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "instruments/KVXSensorTransport.h"

namespace vantrel::test {

class SimulatedSystemManagementController : public KVXSensorTransport {
public:
    struct Key {
        std::string type;                 // the type code text ("ui8 ", "sp78"...)
        std::vector<std::uint8_t> bytes;  // at most 32 are kept
        std::uint32_t declaredSize = 0;   // the data size the controller reports
    };

    // Adds a key (listed after the keys added before) or replaces its type and
    // bytes in place. The declared size defaults to the number of bytes given,
    // even beyond the 32 that are kept.
    void setKey(std::string_view name, std::string_view type, std::vector<std::uint8_t> bytes,
                std::optional<std::uint32_t> declaredSize = std::nullopt);
    // Removes a key from the table and from the listing.
    void removeKey(std::string_view name);
    const Key* key(std::string_view name) const;
    // The keys in listing order.
    const std::vector<std::string>& keyNames() const { return order_; }

    // Typed keys, encoded as the controller stores them.
    void addUI8(std::string_view name, std::uint8_t value);
    void addUI32(std::string_view name, std::uint32_t value);  // big-endian
    void addFlt(std::string_view name, float value);           // host byte order
    void addSP78(std::string_view name, double value);         // signed 8.8, big-endian
    void addFP88(std::string_view name, double value);         // unsigned 8.8, big-endian
    void addFanDescriptor(std::string_view name, std::string_view function, std::uint8_t type = 0,
                          std::uint8_t zone = 0, std::uint8_t location = 0);  // "{fds", 16 bytes
    void addText(std::string_view name, std::string_view text);               // "ch8*"

    // "#KEY" answers the number of keys in the table as "ui32" unless the
    // table holds a "#KEY" of its own (then that one answers, and is listed).

    // Injections. A transport error makes call() return it without an answer;
    // a result byte is the controller's verdict in the answered record.
    void failTransport(std::string_view name, KVXSMCCommand command, std::uint32_t error);
    void answerResult(std::string_view name, KVXSMCCommand command, std::uint8_t result);
    void clearInjections();
    // Listing the key at `index` (and every later index) fails: with the
    // transport error when it is non-zero, else with the result byte.
    void failEnumerationAt(std::uint32_t index, std::uint32_t transportError = 0, std::uint8_t result = 1);

    // Transactions carried, per command, and per command and key.
    std::size_t transactions(KVXSMCCommand command) const;
    std::size_t transactions(KVXSMCCommand command, std::string_view name) const;
    std::size_t totalTransactions() const { return total_; }
    void resetCounters();

    std::uint32_t call(const KVXSMCRecord& input, KVXSMCRecord& output) override;
    // True when keys were added or removed since a client last read "#KEY"
    // (the start of a listing). Each call is recorded in `refreshes`.
    bool refreshKeys(bool rescan) override;
    std::vector<bool> refreshes;

private:
    struct Injection {
        std::optional<std::uint32_t> transportError;
        std::optional<std::uint8_t> result;
    };
    using InjectionKey = std::pair<std::string, std::uint8_t>;

    const Key* lookup(std::uint32_t code, Key& scratch) const;

    std::map<std::string, Key, std::less<>> keys_;
    std::vector<std::string> order_;
    std::vector<std::string> listedOrder_;  // order_ when "#KEY" was last read
    std::map<InjectionKey, Injection> injections_;
    std::optional<std::uint32_t> enumerationFailureIndex_;
    std::uint32_t enumerationTransportError_ = 0;
    std::uint8_t enumerationResult_ = 1;
    std::map<std::uint8_t, std::size_t> perCommand_;
    std::map<InjectionKey, std::size_t> perKey_;
    std::size_t total_ = 0;
};

}  // namespace vantrel::test
