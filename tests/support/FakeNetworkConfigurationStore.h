#pragma once

// A network configuration store whose values a test sets and whose change
// announcements it posts, with failures to order: opening a session, and
// asking for announcements.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instruments/KVXNetworkConfigurationStore.h"

namespace vantrel::test {

class FakeNetworkConfigurationStore : public KVXNetworkConfigurationStore {
public:
    FakeNetworkConfigurationStore();
    ~FakeNetworkConfigurationStore() override;
    FakeNetworkConfigurationStore(const FakeNetworkConfigurationStore&) = delete;
    FakeNetworkConfigurationStore& operator=(const FakeNetworkConfigurationStore&) = delete;

    // Null (after one log line, as a store that cannot be reached) while
    // `failsToOpen` is set.
    std::unique_ptr<Session> open(std::shared_ptr<KVXRunLoop> runLoop, ChangeCallback callback) override;

    // Sets the value of `key`; the null value removes it. Announces nothing.
    void setValue(const std::string& key, KVXValue value);
    // The global IPv4 state naming `interface` as primary (with no router or
    // addresses); nullopt: no IPv4 connection (no value at all).
    void setPrimaryInterface(const std::optional<std::string>& interface);

    // Announces that `keys` changed: each open session that asked for some of
    // them is called with those, on its run loop's next turn (as the system
    // announces changes from the loop, never from inside a call to the store).
    void postChange(const std::vector<std::string>& keys = {std::string(kGlobalIPv4Key)});

    // Sessions opened and not yet destroyed.
    std::size_t openSessionCount() const;
    // Sessions opened in all.
    std::size_t openedSessionCount() const;
    // The notification keys the latest session asked for (empty when none).
    std::vector<std::string> notificationKeys() const;
    // Calls to copyValue() over all sessions.
    std::size_t valueReadCount() const;

    // Failures to order; they apply to the calls made while they are set.
    bool failsToOpen = false;
    bool failsToSetNotificationKeys = false;

private:
    struct State;
    class FakeSession;
    std::shared_ptr<State> state_;
};

}  // namespace vantrel::test
