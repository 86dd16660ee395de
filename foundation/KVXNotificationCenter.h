#pragma once

// The program's own notifications: a name, the object that posts it and a
// dictionary, delivered at once to the observers in this process (never to
// other programs; those are reached through KVXDistributedNotificationCenter).

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "foundation/KVXValue.h"

namespace vantrel {

struct KVXNotification {
    std::string name;
    // The poster, compared by identity only; null when none was given.
    const void* object = nullptr;
    KVXDictionary userInfo;
};

class KVXNotificationCenter {
public:
    using Observer = std::function<void(const KVXNotification& notification)>;
    using Token = std::uint64_t;

    KVXNotificationCenter() = default;
    KVXNotificationCenter(const KVXNotificationCenter&) = delete;
    KVXNotificationCenter& operator=(const KVXNotificationCenter&) = delete;

    // The centre of the program, shared by everything that posts or observes
    // its changes. Main thread only.
    static KVXNotificationCenter& defaultCenter();

    // Observes notifications with the name (every name when empty) posted by
    // the object (by any object when null) until removed.
    Token addObserver(std::string_view name, const void* object, Observer observer);
    void removeObserver(Token token);
    // The observers registered now.
    std::size_t observerCount() const { return observers_.size(); }

    // Calls every matching observer before returning, in the order they were
    // added. Observers may add or remove observers while being called; one
    // removed before its turn is not called, one added is called from the
    // next notification on.
    void postNotification(std::string_view name, const void* object, const KVXDictionary& userInfo = {});

private:
    struct Entry {
        std::string name;
        const void* object;
        Observer observer;
    };
    std::map<Token, Entry> observers_;
    Token nextToken_ = 1;
};

}  // namespace vantrel
