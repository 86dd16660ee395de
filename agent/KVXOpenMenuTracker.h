#pragma once

// Lets the pointer slide from one open status menu to another: while a menu
// is open, looks at the pointer every 0.1 s, and when it rests on another
// active item's strip, closes the open menu and opens that item's menu.

#include <memory>
#include <mutex>

#include "foundation/KVXRunLoop.h"

namespace vantrel {

class KVXMonitorItem;
class KVXSamplingScheduler;
class KVXStatusBar;

class KVXOpenMenuTracker {
public:
    // `scheduler` holds the active items and must outlive the tracker;
    // `statusBar` tells where the pointer is (no sliding without one).
    KVXOpenMenuTracker(std::shared_ptr<KVXRunLoop> runLoop, std::shared_ptr<KVXStatusBar> statusBar,
                       const KVXSamplingScheduler& scheduler);
    ~KVXOpenMenuTracker();
    KVXOpenMenuTracker(const KVXOpenMenuTracker&) = delete;
    KVXOpenMenuTracker& operator=(const KVXOpenMenuTracker&) = delete;

    // A menu opened (the item): starts following the pointer. A menu closed
    // (null): stops.
    void registerOpenMenuForMonitorItem(KVXMonitorItem* item);
    KVXMonitorItem* itemWithOpenMenu() const { return itemWithOpenMenu_; }

    // One look at the pointer. Over another item's strip: the open menu closes
    // now and the other one opens on the next turn of the run loop, after the
    // closing menu has finished (and only if that item is still active then).
    void trackMouseWhileMenuOpen();

private:
    std::shared_ptr<KVXRunLoop> runLoop_;
    std::shared_ptr<KVXStatusBar> statusBar_;
    const KVXSamplingScheduler& scheduler_;
    KVXMonitorItem* itemWithOpenMenu_ = nullptr;
    std::unique_ptr<KVXTimer> trackingTimer_;
    std::mutex lock_;
    KVXLifetime lifetime_;
};

}  // namespace vantrel
