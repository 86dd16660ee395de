/*
 * Stores host-specific settings under the running program's identifier through the preferences
 * service. It posts a change notification through the distributed centre only while a process-wide
 * flag, off until set, asks for it. The bool and integer setters funnel into setObjectForKey.
 */
#include "foundation/KVXHostUserDefaults.h"

#include "foundation/KVXMessages.h"
#include "foundation/KVXDistributedNotificationCenter.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXServices.h"

namespace vantrel {

namespace {
bool& sendingFlag() {
    // A function-local static, created on first use and shared by every caller in the process.
    static bool sending = false;
    return sending;
}
}  // namespace

void KVXHostUserDefaults::setBoolForKey(bool value, std::string_view key) { setObjectForKey(KVXValue(value), key); }

void KVXHostUserDefaults::setIntegerForKey(std::int64_t value, std::string_view key) {
    // Widened to long long so that the value is built by KVXValue's constructor for that type.
    setObjectForKey(KVXValue(static_cast<long long>(value)), key);
}

void KVXHostUserDefaults::setObjectForKey(const std::optional<KVXValue>& value, std::string_view key) {
    // An empty key is ignored: nothing is stored or announced.
    if (key.empty()) return;
    auto& services = KVXServices::current();
    std::string domain = services.identifier();
    services.preferences->setValue(domain, KVXPreferencesScope::CurrentHost, key, value);
    // Posted after storing, naming the same domain the value was written to.
    if (sendingFlag()) sendDistributedChangeNotificationForKeyValueDomainName(key, value, domain);
}

bool KVXHostUserDefaults::synchronize() {
    auto& services = KVXServices::current();
    return services.preferences->synchronize(services.identifier(), KVXPreferencesScope::CurrentHost);
}

void KVXHostUserDefaults::sendDistributedChangeNotificationForKeyValueDomainName(std::string_view key,
                                                                                 const std::optional<KVXValue>& value,
                                                                                 std::string_view domainName) {
    if (key.empty()) return;
    KVXDictionary userInfo{
        {KVXMessages::kKeyKey, KVXValue(key)},
        {KVXMessages::kValueKey, value.value_or(KVXValue())},
        {KVXMessages::kDomainKey, KVXValue(domainName)},
    };
    KVXServices::current().distributedNotifications->postNotification(KVXMessages::kDefaultIsChanging, userInfo);
}

void KVXHostUserDefaults::setIsSendingDistributedChangeNotifications(bool sending) { sendingFlag() = sending; }

bool KVXHostUserDefaults::isSendingDistributedChangeNotifications() { return sendingFlag(); }

}  // namespace vantrel
