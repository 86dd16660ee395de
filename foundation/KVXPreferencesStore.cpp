/*
 * Keeps every pair of domain and scope in one map of dictionaries, keyed by the domain name plus a
 * scope suffix, so the two scopes of a domain never share values.
 */
#include "foundation/KVXPreferencesStore.h"

namespace vantrel {

std::string KVXMemoryPreferencesStore::keyFor(std::string_view domain, KVXPreferencesScope scope) const {
    return std::string(domain) + (scope == KVXPreferencesScope::AnyHost ? "|any" : "|current");
}

KVXDictionary KVXMemoryPreferencesStore::copyDomain(std::string_view domain, KVXPreferencesScope scope) {
    auto it = domains_.find(keyFor(domain, scope));
    // Returns a copy, so changes made to it do not reach the store.
    return it == domains_.end() ? KVXDictionary{} : it->second;
}

bool KVXMemoryPreferencesStore::setValue(std::string_view domain, KVXPreferencesScope scope, std::string_view key,
                                         const std::optional<KVXValue>& value) {
    // operator[] creates an empty dictionary for a new domain, even when the call only removes a
    // key.
    auto& dict = domains_[keyFor(domain, scope)];
    if (!value || value->isNull()) {
        if (auto it = dict.find(key); it != dict.end()) dict.erase(it);
    } else {
        dict.insert_or_assign(std::string(key), *value);
    }
    // The memory store has no failure path, so it always reports success.
    return true;
}

}  // namespace vantrel
