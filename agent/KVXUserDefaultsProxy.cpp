/*
 * Keeps an in-memory copy of one settings domain and updates it from change announcements on the
 * distributed centre. The constructor reads the domain, then registers an observer that feeds
 * distributedDefaultIsChanging. That method writes the new value into the cache before passing the
 * key and value to the delegate. setDomainName rereads and replaces the whole cache. The read
 * methods only consult the cache, never the store.
 */
#include "agent/KVXUserDefaultsProxy.h"

#include <fmt/format.h>

#include "foundation/KVXMessages.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXServices.h"

namespace vantrel {

// domainName_ must be set before readDefaultsFromDomain, which reads the domain it names.
KVXUserDefaultsProxy::KVXUserDefaultsProxy() {
    auto& services = KVXServices::current();
    domainName_ = services.identifier();
    readDefaultsFromDomain();
    center_ = services.distributedNotifications;
    // The callback captures this; the destructor removes it through token_, so both must outlive
    // every announcement.
    token_ = center_->addObserver(
        KVXMessages::kDefaultIsChanging,
        [this](const std::string&, const KVXDictionary& userInfo) { distributedDefaultIsChanging(userInfo); });
}

KVXUserDefaultsProxy::~KVXUserDefaultsProxy() { center_->removeObserver(token_); }

KVXUserDefaultsProxy& KVXUserDefaultsProxy::sharedProxy() {
    // Never deleted, so its observer stays registered for the rest of the process.
    static auto* proxy = new KVXUserDefaultsProxy();  // lives until the process ends
    return *proxy;
}

void KVXUserDefaultsProxy::setDomainName(std::string_view domainName) {
    domainName_ = std::string(domainName);
    readDefaultsFromDomain();
}

void KVXUserDefaultsProxy::readDefaultsFromDomain() {
    auto& store = *KVXServices::current().preferences;
    // Assigning replaces the whole cache, so keys no longer in the store drop out.
    userDefaults_ = store.copyDomain(domainName_, KVXPreferencesScope::CurrentHost);
    // A value stored for any host replaces the current-host value of the same key.
    for (auto& [key, value] : store.copyDomain(domainName_, KVXPreferencesScope::AnyHost))
        userDefaults_.insert_or_assign(key, std::move(value));
}

bool KVXUserDefaultsProxy::boolForKey(std::string_view key) const {
    const KVXValue* value = objectForKey(key);
    // An absent key reads as false, the same as a stored false.
    return value && value->boolValue();
}

std::int64_t KVXUserDefaultsProxy::integerForKey(std::string_view key) const {
    const KVXValue* value = objectForKey(key);
    return value ? value->integerValue() : 0;
}

const KVXValue* KVXUserDefaultsProxy::objectForKey(std::string_view key) const {
    auto it = userDefaults_.find(key);
    return it == userDefaults_.end() ? nullptr : &it->second;
}

void KVXUserDefaultsProxy::distributedDefaultIsChanging(const KVXDictionary& userInfo) {
    auto field = [&userInfo](const char* name) -> const KVXValue* {
        auto it = userInfo.find(name);
        return it == userInfo.end() ? nullptr : &it->second;
    };
    const KVXValue* domain = field(KVXMessages::kDomainKey);
    const KVXValue* key = field(KVXMessages::kKeyKey);
    const KVXValue* value = field(KVXMessages::kValueKey);
    // Announcements for other domains are dropped silently; only malformed ones for this domain
    // are logged.
    if (!domain || !domain->isString() || domain->stringValue() != domainName_) return;
    if (!key || !key->isString() || key->stringValue().empty() || !value) {
        KVXLog::writeLimited("KVXUserDefaultsProxy: ignoring malformed change announcement",
                             fmt::format("KVXUserDefaultsProxy: ignoring malformed change announcement {}.\n",
                                         KVXLog::excerpt(KVXValue(userInfo).description())));
        return;
    }
    const std::string& k = key->stringValue();
    // The cache is updated first, so a delegate that calls objectForKey already sees the new
    // value.
    userDefaults_.insert_or_assign(k, *value);
    if (delegate_) delegate_->userDefaultForKeyDidChangeToValue(k, *value);
}

}  // namespace vantrel
