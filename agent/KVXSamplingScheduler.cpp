/*
 * Groups monitor items by sampling interval, one repeating run-loop timer per interval, and owns
 * both the items and the timers. A tick rebuilds the timer's instrument list if any item flagged
 * changed instruments, samples each instrument once and then updates the items. An instrument
 * shared by several items of one timer is therefore sampled once per tick. Removal moves the item,
 * and a timer left empty, into retirement lists cleared on the next run-loop turn, so a caller
 * inside a tick or an item callback keeps valid objects.
 */
#include "agent/KVXSamplingScheduler.h"

#include <algorithm>

#include "agent/KVXMonitorItem.h"
#include "instruments/KVXSystemInstrument.h"

namespace vantrel {

KVXSamplingScheduler::KVXSamplingScheduler(std::shared_ptr<KVXRunLoop> runLoop) : runLoop_(std::move(runLoop)) {}

KVXSamplingScheduler::~KVXSamplingScheduler() {
    // Invalidated before the vector frees them, so no tick runs on a destroyed timer.
    for (auto& timer : timers_) timer->timer->invalidate();
    timers_.clear();
}

KVXSamplingScheduler::SamplingTimer* KVXSamplingScheduler::timerWithInterval(double interval) const {
    // Intervals are compared exactly: 1.0 and 1.0000001 get separate timers.
    for (const auto& timer : timers_)
        if (timer->interval == interval) return timer.get();
    return nullptr;
}

KVXMonitorItem& KVXSamplingScheduler::addItem(std::unique_ptr<KVXMonitorItem> item, double interval) {
    // The reference is taken before the pointer is moved into a timer.
    KVXMonitorItem& added = *item;
    if (SamplingTimer* timer = timerWithInterval(interval)) {
        timer->statusItems.push_back(std::move(item));
        return added;
    }
    auto created = std::make_unique<SamplingTimer>();
    created->interval = interval;
    created->statusItems.push_back(std::move(item));
    // The pointer stays valid after the move into timers_, because only the unique_ptr moves, not
    // the SamplingTimer.
    SamplingTimer* raw = created.get();
    created->timer =
        runLoop_->scheduledTimer(interval, true, 0.15 * interval, lifetime_, [this, raw] { updateItems(*raw); });
    timers_.push_back(std::move(created));
    // Fired only once the timer is in timers_: the tick updates only items that isActive finds
    // through timers_, so an earlier fire would skip the new item.
    raw->timer->fire();
    return added;
}

void KVXSamplingScheduler::removeItem(const KVXMonitorItem& item) {
    for (auto timer = timers_.begin(); timer != timers_.end(); ++timer) {
        auto& items = (*timer)->statusItems;
        auto found = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.get() == &item; });
        // An item that is not active on this timer is passed over; if no timer holds it, nothing
        // happens.
        if (found == items.end()) continue;
        retiredItems_.push_back(std::move(*found));
        items.erase(found);
        if (items.empty()) {
            (*timer)->timer->invalidate();
            retiredTimers_.push_back(std::move(*timer));
            // erase invalidates the iterator, which is why the loop returns right after.
            timers_.erase(timer);
        }
        retireLater();
        return;
    }
}

void KVXSamplingScheduler::retireLater() {
    // A single pending callback serves any number of removals within one turn.
    if (retirementScheduled_ || (retiredItems_.empty() && retiredTimers_.empty())) return;
    retirementScheduled_ = true;
    runLoop_->performAfterDelay(0, lifetime_, [this] {
        retirementScheduled_ = false;
        retiredItems_.clear();
        retiredTimers_.clear();
    });
}

KVXMonitorItem* KVXSamplingScheduler::itemWithClassName(std::string_view className) const {
    for (const auto& timer : timers_)
        for (const auto& item : timer->statusItems)
            if (item->className() == className) return item.get();
    return nullptr;
}

KVXMonitorItem* KVXSamplingScheduler::itemWithClassName(std::string_view className, double interval) const {
    if (SamplingTimer* timer = timerWithInterval(interval))
        for (const auto& item : timer->statusItems)
            if (item->className() == className) return item.get();
    return nullptr;
}

bool KVXSamplingScheduler::isActive(const KVXMonitorItem* item) const {
    for (const auto& timer : timers_)
        for (const auto& i : timer->statusItems)
            if (i.get() == item) return true;
    return false;
}

void KVXSamplingScheduler::updateItems(SamplingTimer& timer) {
    bool changed = false;
    for (auto& item : timer.statusItems) {
        // Every flag is cleared, not just the first one found, so one refresh covers all the
        // changed items.
        if (item->hasChangedInstruments()) {
            item->setHasChangedInstruments(false);
            changed = true;
        }
    }
    if (changed) refreshInstrumentationOfStatusItems(timer.systemInstruments, timer.statusItems);
    // Copies: an item may be deactivated while the tick runs.
    const auto instruments = timer.systemInstruments;
    for (const auto& instrument : instruments) instrument->collectNewSample();
    std::vector<KVXMonitorItem*> items;
    for (const auto& item : timer.statusItems) items.push_back(item.get());
    for (KVXMonitorItem* item : items)
        if (isActive(item)) item->updateInterface();
}

void KVXSamplingScheduler::refreshInstrumentationOfStatusItems(
    std::vector<std::shared_ptr<KVXSystemInstrument>>& instruments,
    const std::vector<std::unique_ptr<KVXMonitorItem>>& items) {
    // Example: instruments [A, B] and items naming B, C, B give referenced [false, true] and added
    // [C], so the result is [B, C] and A is dropped.
    std::vector<bool> referenced(instruments.size(), false);
    std::vector<std::shared_ptr<KVXSystemInstrument>> added;
    for (const auto& item : items) {
        for (const auto& instrument : item->monitorInstruments()) {
            auto found = std::find(instruments.begin(), instruments.end(), instrument);
            if (found != instruments.end()) {
                referenced[static_cast<std::size_t>(found - instruments.begin())] = true;
            } else if (std::find(added.begin(), added.end(), instrument) == added.end()) {
                added.push_back(instrument);
            }
        }
    }
    std::vector<std::shared_ptr<KVXSystemInstrument>> kept;
    for (std::size_t i = 0; i < instruments.size(); ++i)
        if (referenced[i]) kept.push_back(std::move(instruments[i]));
    kept.insert(kept.end(), added.begin(), added.end());
    instruments = std::move(kept);
}

}  // namespace vantrel
