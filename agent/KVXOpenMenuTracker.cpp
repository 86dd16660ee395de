/*
 * Follows the pointer while a status menu is open. Registering an item starts a repeating 0.1 s
 * timer, and registering null stops it. Each tick compares the pointer with the screen frame of
 * every item the scheduler's timers drive. When the pointer rests over a different item, the tick
 * closes the open menu and queues the opening of the hovered one for the next run-loop turn.
 */
#include "agent/KVXOpenMenuTracker.h"

#include "agent/KVXMonitorItem.h"
#include "agent/KVXSamplingScheduler.h"
#include "menubar/KVXStatusBar.h"

namespace vantrel {

KVXOpenMenuTracker::KVXOpenMenuTracker(std::shared_ptr<KVXRunLoop> runLoop, std::shared_ptr<KVXStatusBar> statusBar,
                                       const KVXSamplingScheduler& scheduler)
    : runLoop_(std::move(runLoop)), statusBar_(std::move(statusBar)), scheduler_(scheduler) {}

KVXOpenMenuTracker::~KVXOpenMenuTracker() = default;

void KVXOpenMenuTracker::registerOpenMenuForMonitorItem(KVXMonitorItem* item) {
    std::lock_guard lock(lock_);
    if (item) {
        itemWithOpenMenu_ = item;
        // Registering again replaces trackingTimer_, which drops the previous timer object; the
        // callback captures this and is scheduled with the tracker's lifetime_.
        trackingTimer_ = runLoop_->scheduledTimer(0.1, true, 0, lifetime_, [this] { trackMouseWhileMenuOpen(); });
    } else {
        itemWithOpenMenu_ = nullptr;
        if (trackingTimer_) trackingTimer_->invalidate();
        trackingTimer_.reset();
    }
}

void KVXOpenMenuTracker::trackMouseWhileMenuOpen() {
    KVXMonitorItem* open = itemWithOpenMenu_;
    if (!open || !statusBar_) return;
    auto mouse = statusBar_->mouseLocation();
    if (!mouse) return;
    for (const auto& timer : scheduler_.timers()) {
        for (const auto& item : timer->statusItems) {
            auto frame = item->statusItemScreenFrame();
            if (!frame || !frame->contains(*mouse)) continue;
            // The pointer is still over the open item's own strip, so this tick changes nothing.
            if (item.get() == open) return;
            // Stops further ticks before the switch, so this timer does not act again on the menu
            // being closed.
            if (trackingTimer_) trackingTimer_->invalidate();
            KVXMonitorItem* hovered = item.get();
            open->closeAttachedMenu();
            // hovered is a raw pointer, so it is looked up again with isActive when the deferred
            // call runs, in case the item was removed in between.
            runLoop_->performAfterDelay(0, lifetime_, [this, hovered] {
                if (scheduler_.isActive(hovered)) hovered->openAttachedMenu();
            });
            return;
        }
    }
}

}  // namespace vantrel
