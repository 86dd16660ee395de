/*
 * Keeps observers in a map ordered by token and delivers each post synchronously.
 * postNotification() first collects the tokens of the matching observers, then calls them one by
 * one, looking each up again so that removals made by earlier observers are honoured.
 * defaultCenter() is a single instance created on first use.
 */
#include "foundation/KVXNotificationCenter.h"

#include <vector>

namespace vantrel {

KVXNotificationCenter& KVXNotificationCenter::defaultCenter() {
    static KVXNotificationCenter center;
    return center;
}

KVXNotificationCenter::Token KVXNotificationCenter::addObserver(std::string_view name, const void* object,
                                                                Observer observer) {
    // Tokens start at 1 and are never reused, so removing a stale token removes nothing.
    Token token = nextToken_++;
    observers_.emplace(token, Entry{std::string(name), object, std::move(observer)});
    return token;
}

void KVXNotificationCenter::removeObserver(Token token) { observers_.erase(token); }

void KVXNotificationCenter::postNotification(std::string_view name, const void* object, const KVXDictionary& userInfo) {
    // Built once and passed by reference to every observer, so all of them see the same copy of
    // userInfo.
    const KVXNotification notification{std::string(name), object, userInfo};
    // Tokens grow with every addition, so the matching tokens taken now are the
    // observers present at the post, in the order they were added.
    std::vector<Token> tokens;
    for (const auto& [token, entry] : observers_) {
        const bool nameMatches = entry.name.empty() || entry.name == name;
        // An observer registered with a null object matches every poster, but a post with a null
        // object reaches only observers registered with null.
        const bool objectMatches = entry.object == nullptr || entry.object == object;
        if (nameMatches && objectMatches) tokens.push_back(token);
    }
    for (Token token : tokens) {
        auto it = observers_.find(token);
        if (it == observers_.end()) continue;
        // Copied so that an observer which removes itself is not destroyed while it runs.
        Observer observer = it->second.observer;
        observer(notification);
    }
}

}  // namespace vantrel
