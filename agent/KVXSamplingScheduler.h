#pragma once

// The agent's sampling loop: one repeating timer per distinct interval, each
// driving the monitor items of that interval and the instruments they read.
// An item or timer taken out lives until the next turn of the run loop, since
// the caller may be inside a tick or inside a callback of that very item.

#include <memory>
#include <string_view>
#include <vector>

#include "foundation/KVXRunLoop.h"

namespace vantrel {

class KVXMonitorItem;
class KVXSystemInstrument;

class KVXSamplingScheduler {
public:
    // One repeating timer and what it drives.
    struct SamplingTimer {
        double interval = 0;
        std::unique_ptr<KVXTimer> timer;
        std::vector<std::unique_ptr<KVXMonitorItem>> statusItems;             // never empty while active
        std::vector<std::shared_ptr<KVXSystemInstrument>> systemInstruments;  // each held once
    };

    explicit KVXSamplingScheduler(std::shared_ptr<KVXRunLoop> runLoop);
    ~KVXSamplingScheduler();
    KVXSamplingScheduler(const KVXSamplingScheduler&) = delete;
    KVXSamplingScheduler& operator=(const KVXSamplingScheduler&) = delete;

    // The active timers, in the order they were created.
    const std::vector<std::unique_ptr<SamplingTimer>>& timers() const { return timers_; }
    // The timer of exactly this interval, or null.
    SamplingTimer* timerWithInterval(double interval) const;

    // Drives `item` by the timer of `interval`. The first item of an interval
    // creates its timer, with a tolerance of 15 % of the interval, and fires it
    // at once so that the item shows a first sample.
    KVXMonitorItem& addItem(std::unique_ptr<KVXMonitorItem> item, double interval);
    // Takes an active item off its timer; a timer left without items is
    // invalidated. Both are destroyed on the next turn of the run loop.
    void removeItem(const KVXMonitorItem& item);

    // The first active item of the class (timers in order, then items in
    // order), or null.
    KVXMonitorItem* itemWithClassName(std::string_view className) const;
    // The same, looking only at the timer of `interval`.
    KVXMonitorItem* itemWithClassName(std::string_view className, double interval) const;
    bool isActive(const KVXMonitorItem* item) const;

    // The tick: refreshes the instrument list when an item's instruments
    // changed, samples every instrument once, then updates every item still
    // active.
    void updateItems(SamplingTimer& timer);
    // Makes `instruments` the union by identity of the items' instruments:
    // those still used keep their place (and their history), new ones follow
    // in the order the items first name them.
    static void refreshInstrumentationOfStatusItems(std::vector<std::shared_ptr<KVXSystemInstrument>>& instruments,
                                                    const std::vector<std::unique_ptr<KVXMonitorItem>>& items);

private:
    void retireLater();

    std::shared_ptr<KVXRunLoop> runLoop_;
    std::vector<std::unique_ptr<SamplingTimer>> timers_;
    std::vector<std::unique_ptr<KVXMonitorItem>> retiredItems_;
    std::vector<std::unique_ptr<SamplingTimer>> retiredTimers_;
    bool retirementScheduled_ = false;
    KVXLifetime lifetime_;
};

}  // namespace vantrel
