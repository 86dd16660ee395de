/*
 * The store and every session it opens share one State, so values, the open-session list and the
 * counters stay consistent, and sessions may outlive the store. Tests write values with setValue()
 * and announce changes with postChange(), which passes the keys to each open session. A session
 * forwards only the keys it asked for, on its run loop's next turn, and the queued call is dropped
 * if the session is destroyed first. Failure switches are read through a pointer at the time of
 * each call.
 */
#include "tests/support/FakeNetworkConfigurationStore.h"

#include <algorithm>
#include <stdexcept>

#include "foundation/KVXLog.h"
#include "foundation/KVXRunLoop.h"

namespace vantrel::test {

struct FakeNetworkConfigurationStore::State {
    // std::less<> lets copyValue() look up a string_view key without building a string.
    std::map<std::string, KVXValue, std::less<>> values;
    std::vector<FakeSession*> sessions;  // open ones, in opening order
    std::size_t opened = 0;
    std::size_t reads = 0;
    // Points at the store's public flag, so a test's change applies to the next call; the store's
    // destructor points it elsewhere.
    const bool* failsToSetNotificationKeys = nullptr;
};

class FakeNetworkConfigurationStore::FakeSession : public Session {
public:
    FakeSession(std::shared_ptr<State> state, std::shared_ptr<KVXRunLoop> runLoop, ChangeCallback callback)
        : state_(std::move(state)), runLoop_(std::move(runLoop)), callback_(std::move(callback)) {
        state_->sessions.push_back(this);
        ++state_->opened;
    }
    // Leaving the list keeps postChange() and notificationKeys() from reaching a destroyed
    // session.
    ~FakeSession() override { std::erase(state_->sessions, this); }

    KVXValue copyValue(std::string_view key) override {
        ++state_->reads;
        auto it = state_->values.find(key);
        return it == state_->values.end() ? KVXValue() : it->second;
    }

    bool setNotificationKeys(const std::vector<std::string>& keys) override {
        // A refusal leaves the keys from any earlier successful call in place.
        if (*state_->failsToSetNotificationKeys) {
            KVXLog::write("FakeNetworkConfigurationStore: announcements refused as ordered.\n");
            return false;
        }
        keys_ = keys;
        return true;
    }

    void announce(const std::vector<std::string>& keys) {
        std::vector<std::string> heard;
        // Keys keep their announced order, and a key announced twice is heard twice.
        for (const std::string& key : keys)
            if (std::find(keys_.begin(), keys_.end(), key) != keys_.end()) heard.push_back(key);
        if (heard.empty()) return;
        runLoop_->performAfterDelay(0, lifetime_, [this, heard] { callback_(heard); });
    }

    const std::vector<std::string>& keys() const { return keys_; }

private:
    std::shared_ptr<State> state_;
    std::shared_ptr<KVXRunLoop> runLoop_;
    ChangeCallback callback_;
    std::vector<std::string> keys_;
    KVXLifetime lifetime_;  // last: calls still queued die with the session
};

FakeNetworkConfigurationStore::FakeNetworkConfigurationStore() : state_(std::make_shared<State>()) {
    state_->failsToSetNotificationKeys = &failsToSetNotificationKeys;
}

FakeNetworkConfigurationStore::~FakeNetworkConfigurationStore() {
    // Sessions may outlive the store; they then behave as if announcements
    // could no longer be set up.
    static const bool refused = true;
    // A static flag outlives every session, which the store's member does not.
    state_->failsToSetNotificationKeys = &refused;
}

std::unique_ptr<KVXNetworkConfigurationStore::Session> FakeNetworkConfigurationStore::open(
    std::shared_ptr<KVXRunLoop> runLoop, ChangeCallback callback) {
    // A missing run loop throws even while `failsToOpen` is set.
    if (!runLoop) throw std::logic_error("run loop missing");
    if (failsToOpen) {
        KVXLog::write("FakeNetworkConfigurationStore: no session, as ordered.\n");
        return nullptr;
    }
    return std::make_unique<FakeSession>(state_, std::move(runLoop), std::move(callback));
}

void FakeNetworkConfigurationStore::setValue(const std::string& key, KVXValue value) {
    if (value.isNull())
        state_->values.erase(key);
    else
        state_->values[key] = std::move(value);
}

void FakeNetworkConfigurationStore::setPrimaryInterface(const std::optional<std::string>& interface) {
    if (!interface) {
        setValue(std::string(kGlobalIPv4Key), KVXValue());
        return;
    }
    setValue(std::string(kGlobalIPv4Key), KVXDictionary{{std::string(kPrimaryInterfaceKey), *interface}});
}

void FakeNetworkConfigurationStore::postChange(const std::vector<std::string>& keys) {
    for (FakeSession* session : state_->sessions) session->announce(keys);
}

std::size_t FakeNetworkConfigurationStore::openSessionCount() const { return state_->sessions.size(); }

std::size_t FakeNetworkConfigurationStore::openedSessionCount() const { return state_->opened; }

std::vector<std::string> FakeNetworkConfigurationStore::notificationKeys() const {
    // If the latest session is gone, this gives the keys of the newest session still open.
    return state_->sessions.empty() ? std::vector<std::string>{} : state_->sessions.back()->keys();
}

std::size_t FakeNetworkConfigurationStore::valueReadCount() const { return state_->reads; }

}  // namespace vantrel::test
