#pragma once

// The system's network configuration as a store of keyed values, with change
// notifications: "State:/Network/Global/IPv4" describes the IPv4 connection
// that carries the Internet (its interface, router and addresses). Each
// platform provides one through KVXSources; tests provide a fake.
//
// A client opens a session, names the keys it wants to hear about, and reads
// values whenever it likes. Changes are announced on the client's run loop
// with the keys that changed; the session's end ends the announcements.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KVXValue.h"

namespace vantrel {

class KVXRunLoop;

class KVXNetworkConfigurationStore {
public:
    // The global IPv4 state: a dictionary with the entries below, absent (a
    // null value) while there is no IPv4 default route.
    static constexpr std::string_view kGlobalIPv4Key = "State:/Network/Global/IPv4";
    // The device name of the interface carrying the Internet connection (string).
    static constexpr std::string_view kPrimaryInterfaceKey = "PrimaryInterface";
    // The address of the default router (string, dotted quad); absent when
    // the route has no gateway (a point-to-point link).
    static constexpr std::string_view kRouterKey = "Router";
    // The IPv4 addresses of the primary interface (array of strings), in the
    // order the system lists them.
    static constexpr std::string_view kAddressesKey = "Addresses";

    // Called on the session's run loop with the notification keys whose
    // values changed.
    using ChangeCallback = std::function<void(const std::vector<std::string>& changedKeys)>;

    class Session {
    public:
        virtual ~Session() = default;
        // The current value of `key`; the null value when the store holds none.
        virtual KVXValue copyValue(std::string_view key) = 0;
        // Replaces the keys whose changes are announced (an empty list: none).
        // False when the store cannot announce changes (the reason is logged);
        // the session keeps working without announcements.
        virtual bool setNotificationKeys(const std::vector<std::string>& keys) = 0;
    };

    virtual ~KVXNetworkConfigurationStore() = default;

    // Opens a session announcing changes through `callback` on `runLoop`;
    // null when no session can be had (the reason is logged). A null run
    // loop is a programming error.
    virtual std::unique_ptr<Session> open(std::shared_ptr<KVXRunLoop> runLoop, ChangeCallback callback) = 0;
};

}  // namespace vantrel
