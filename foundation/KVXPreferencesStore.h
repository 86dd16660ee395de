#pragma once

// Per-user preference domains with a current-host and an any-host scope.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/KVXValue.h"

namespace vantrel {

enum class KVXPreferencesScope { AnyHost, CurrentHost };

class KVXPreferencesStore {
public:
    virtual ~KVXPreferencesStore() = default;

    // Every key and value stored in the domain for the scope; empty when the
    // domain has none or cannot be read.
    virtual KVXDictionary copyDomain(std::string_view domain, KVXPreferencesScope scope) = 0;

    // Stores the value under the key; nullopt or a null value removes the key.
    // Returns false (with a log line) when the value could not be stored.
    virtual bool setValue(std::string_view domain, KVXPreferencesScope scope, std::string_view key,
                          const std::optional<KVXValue>& value) = 0;

    // Makes everything written so far durable. Returns false on failure.
    virtual bool synchronize(std::string_view domain, KVXPreferencesScope scope) = 0;
};

// A store held in memory, for tests and for running without a writable
// configuration folder.
class KVXMemoryPreferencesStore : public KVXPreferencesStore {
public:
    KVXDictionary copyDomain(std::string_view domain, KVXPreferencesScope scope) override;
    bool setValue(std::string_view domain, KVXPreferencesScope scope, std::string_view key,
                  const std::optional<KVXValue>& value) override;
    bool synchronize(std::string_view, KVXPreferencesScope) override { return true; }

private:
    std::string keyFor(std::string_view domain, KVXPreferencesScope scope) const;
    std::map<std::string, KVXDictionary, std::less<>> domains_;
};

}  // namespace vantrel
