/*
 * Passes registry changes to handlers on a run loop. A matching registration collects retained
 * handles of newly matched entries of one class, and an interest registration watches one retained
 * entry for termination. The registry calls entryMatched and entryTerminated, which queue events.
 * queue keeps at most one zero-delay delivery pending, and deliver drains the queue, calling
 * handlers by registration number. A matching handler is only told that handles are waiting; it
 * pulls them with nextMatch, and once nextMatch finds none left the registration is armed, so the
 * next match queues a fresh event.
 */
#include <stdexcept>

#include "foundation/KVXRunLoop.h"
#include "instruments/KVXIORegistry.h"

namespace vantrel {

KVXIORegistryNotificationPort::KVXIORegistryNotificationPort(std::shared_ptr<KVXIORegistry> registry,
                                                             std::shared_ptr<KVXRunLoop> runLoop)
    : registry_(std::move(registry)), runLoop_(std::move(runLoop)) {
    // Both pointers are used later without checks, so a missing one is refused before the port
    // registers itself.
    if (!registry_ || !runLoop_) throw std::logic_error("notification port without registry or run loop");
    registry_->addPort(this);
}

KVXIORegistryNotificationPort::~KVXIORegistryNotificationPort() {
    // Unregistering first stops the registry from calling back in while registrations are torn
    // down; each removal releases the handles it holds.
    registry_->removePort(this);
    while (!matchings_.empty()) removeNotification(matchings_.begin()->first);
    while (!interests_.empty()) removeNotification(interests_.begin()->first);
}

std::uint32_t KVXIORegistryNotificationPort::addMatchingNotification(std::string_view className,
                                                                     MatchedHandler handler) {
    if (className.empty()) return 0;
    // Matchings and interests draw from one counter, so a number belongs to at most one map and
    // removeNotification can search both.
    const std::uint32_t registration = nextRegistration_++;
    Matching& matching = matchings_[registration];
    matching.className = std::string(className);
    matching.handler = std::move(handler);
    // The entries present now, handed over through the first draining
    // without a call of the handler. The lookup's own rescan announces new
    // entries to this registration too; the list replaces them.
    const auto present = registry_->servicesOfClass(className);
    // Handles pushed during the lookup are released and dropped before the present list is taken
    // over, so each entry is held once.
    for (KVXIORegistryHandle handle : matching.waiting) registry_->release(handle);
    matching.waiting.clear();
    for (KVXIORegistryHandle handle : present) {
        registry_->retain(handle);
        matching.waiting.push_back(handle);
    }
    return registration;
}

KVXIORegistryHandle KVXIORegistryNotificationPort::nextMatch(std::uint32_t registration) {
    auto it = matchings_.find(registration);
    if (it == matchings_.end()) return 0;
    Matching& matching = it->second;
    while (!matching.waiting.empty()) {
        const KVXIORegistryHandle handle = matching.waiting.front();
        matching.waiting.pop_front();
        // Entries no longer valid are skipped; a returned handle's reference passes to the caller.
        if (registry_->isValid(handle)) return handle;
    }
    // Arming only when the list runs dry means the handler is called once per batch of matches,
    // not once per entry.
    matching.armed = true;
    return 0;
}

std::uint32_t KVXIORegistryNotificationPort::addInterestNotification(KVXIORegistryHandle entry,
                                                                     InterestHandler handler) {
    // Returns 0 for an entry that is not attached, with no reference taken.
    if (!registry_->isAttached(entry)) return 0;
    registry_->retain(entry);
    const std::uint32_t registration = nextRegistration_++;
    interests_[registration] = Interest{entry, std::move(handler)};
    return registration;
}

void KVXIORegistryNotificationPort::removeNotification(std::uint32_t registration) {
    if (auto it = matchings_.find(registration); it != matchings_.end()) {
        // Handles that nextMatch never handed out are released with the registration.
        for (KVXIORegistryHandle handle : it->second.waiting) registry_->release(handle);
        matchings_.erase(it);
    } else if (auto interest = interests_.find(registration); interest != interests_.end()) {
        registry_->release(interest->second.entry);
        interests_.erase(interest);
    }
}

void KVXIORegistryNotificationPort::entryTerminated(KVXIORegistryHandle handle) {
    for (const auto& [registration, interest] : interests_)
        if (interest.entry == handle) queue({registration, kServiceIsTerminated});
}

void KVXIORegistryNotificationPort::entryMatched(KVXIORegistryHandle handle, const std::string& className) {
    for (auto& [registration, matching] : matchings_) {
        if (matching.className != className) continue;
        registry_->retain(handle);
        matching.waiting.push_back(handle);
        if (matching.armed) {
            matching.armed = false;
            queue({registration, 0});
        }
    }
}

void KVXIORegistryNotificationPort::queue(Event event) {
    events_.push_back(event);
    // Only the first event since the last delivery schedules a run; later ones join the same
    // queue.
    if (deliveryScheduled_) return;
    deliveryScheduled_ = true;
    // The weak pointer to alive_ makes a delivery scheduled before the port was destroyed do
    // nothing.
    runLoop_->performAfterDelay(0, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) deliver();
    });
}

void KVXIORegistryNotificationPort::deliver() {
    // Cleared before draining, so events queued by handlers during this run schedule another one,
    // even though this loop may drain them itself.
    deliveryScheduled_ = false;
    // A handler may add or remove registrations, rescan, or destroy this port.
    const std::weak_ptr<bool> alive = alive_;
    while (!alive.expired() && !events_.empty()) {
        const Event event = events_.front();
        events_.pop_front();
        if (event.messageType == 0) {
            auto it = matchings_.find(event.registration);
            // Events whose registration was removed after queuing are dropped.
            if (it == matchings_.end()) continue;
            // The handler is copied out because it may remove its own registration and erase the
            // map entry while it runs.
            MatchedHandler handler = it->second.handler;
            if (handler) handler(event.registration);
        } else {
            auto it = interests_.find(event.registration);
            if (it == interests_.end()) continue;
            InterestHandler handler = it->second.handler;
            if (handler) handler(event.messageType);
        }
    }
}

}  // namespace vantrel
