/*
 * Keeps observers in a map keyed by increasing tokens and hands each notification to every
 * observer registered for its name or for all names; the in-process centre delivers synchronously
 * inside postNotification and always reports success.
 */
#include "foundation/KVXDistributedNotificationCenter.h"

#include <vector>

namespace vantrel {

KVXDistributedNotificationCenter::Token KVXDistributedNotificationCenter::addObserver(std::string_view name,
                                                                                      Observer observer) {
    // Tokens start at 1 and only grow, so a removed token is never handed out again.
    Token token = nextToken_++;
    observers_.emplace(token, Entry{std::string(name), std::move(observer)});
    return token;
}

void KVXDistributedNotificationCenter::removeObserver(Token token) { observers_.erase(token); }

void KVXDistributedNotificationCenter::deliver(const std::string& name, const KVXDictionary& userInfo) {
    // Observers may add or remove observers while being called: call a copy,
    // skipping any removed on the way.
    std::vector<Token> tokens;
    // Observers added during this delivery are not in the snapshot and miss this notification.
    for (const auto& [token, entry] : observers_)
        if (entry.name.empty() || entry.name == name) tokens.push_back(token);
    for (Token token : tokens) {
        auto it = observers_.find(token);
        if (it == observers_.end()) continue;
        // Copied before the call, so an observer that removes itself keeps running.
        Observer observer = it->second.observer;
        observer(name, userInfo);
    }
}

bool KVXInProcessNotificationCenter::postNotification(std::string_view name, const KVXDictionary& userInfo) {
    deliver(std::string(name), userInfo);
    return true;
}

}  // namespace vantrel
