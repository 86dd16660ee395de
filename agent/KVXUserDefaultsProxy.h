#pragma once

// Reads a whole settings domain into a cache and keeps it current from the
// change announcements, handing each change to a delegate.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/KVXDistributedNotificationCenter.h"
#include "foundation/KVXValue.h"

namespace vantrel {

class KVXUserDefaultsProxyDelegate {
public:
    virtual ~KVXUserDefaultsProxyDelegate() = default;
    virtual void userDefaultForKeyDidChangeToValue(const std::string& key, const KVXValue& value) = 0;
};

class KVXUserDefaultsProxy {
public:
    // Domain = the running program's identifier; reads it and starts observing.
    KVXUserDefaultsProxy();
    ~KVXUserDefaultsProxy();
    KVXUserDefaultsProxy(const KVXUserDefaultsProxy&) = delete;
    KVXUserDefaultsProxy& operator=(const KVXUserDefaultsProxy&) = delete;

    static KVXUserDefaultsProxy& sharedProxy();

    const std::string& domainName() const { return domainName_; }
    void setDomainName(std::string_view domainName);
    void readDefaultsFromDomain();

    // Cached values; absent keys (and the null marker) give false, 0 or null.
    bool boolForKey(std::string_view key) const;
    std::int64_t integerForKey(std::string_view key) const;
    const KVXValue* objectForKey(std::string_view key) const;
    const KVXDictionary& dictionaryRepresentation() const { return userDefaults_; }

    // Not owned.
    void setDelegate(KVXUserDefaultsProxyDelegate* delegate) { delegate_ = delegate; }
    KVXUserDefaultsProxyDelegate* delegate() const { return delegate_; }

    // Handles one "HostBasedUserDefaultIsChanging" announcement.
    void distributedDefaultIsChanging(const KVXDictionary& userInfo);

private:
    std::string domainName_;
    KVXUserDefaultsProxyDelegate* delegate_ = nullptr;
    KVXDictionary userDefaults_;
    std::shared_ptr<KVXDistributedNotificationCenter> center_;
    KVXDistributedNotificationCenter::Token token_ = 0;
};

}  // namespace vantrel
