#pragma once

// System-wide notifications: a name and a dictionary of property-list values,
// delivered to every observing program of the user (this one included).

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "foundation/KVXValue.h"

namespace vantrel {

class KVXDistributedNotificationCenter {
public:
    using Observer = std::function<void(const std::string& name, const KVXDictionary& userInfo)>;
    using Token = std::uint64_t;

    virtual ~KVXDistributedNotificationCenter() = default;

    // Posts the notification. Returns false when it could not be sent.
    virtual bool postNotification(std::string_view name, const KVXDictionary& userInfo = {}) = 0;

    // Observes notifications with the name (every name when empty) until
    // removed. Delivery happens on the main thread.
    Token addObserver(std::string_view name, Observer observer);
    void removeObserver(Token token);

protected:
    // Hands a received notification to the matching observers.
    void deliver(const std::string& name, const KVXDictionary& userInfo);

private:
    struct Entry {
        std::string name;
        Observer observer;
    };
    std::map<Token, Entry> observers_;
    Token nextToken_ = 1;
};

// Delivers every posted notification at once to the observers of the same
// centre; for tests and for running without a session bus.
class KVXInProcessNotificationCenter : public KVXDistributedNotificationCenter {
public:
    bool postNotification(std::string_view name, const KVXDictionary& userInfo = {}) override;
};

}  // namespace vantrel
