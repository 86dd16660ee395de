#pragma once

// Writes settings into the running program's own domain for the current user
// and host, and announces each change system-wide.

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/KVXValue.h"

namespace vantrel {

class KVXHostUserDefaults {
public:
    static void setBoolForKey(bool value, std::string_view key);
    static void setIntegerForKey(std::int64_t value, std::string_view key);
    static void setObjectForKey(const std::optional<KVXValue>& value, std::string_view key);

    // Flushes the domain (current user, current host) to disk.
    static bool synchronize();

    // Posts "HostBasedUserDefaultIsChanging"; a missing value goes as the null marker.
    static void sendDistributedChangeNotificationForKeyValueDomainName(std::string_view key,
                                                                       const std::optional<KVXValue>& value,
                                                                       std::string_view domainName);

    static void setIsSendingDistributedChangeNotifications(bool sending);
    static bool isSendingDistributedChangeNotifications();
};

}  // namespace vantrel
