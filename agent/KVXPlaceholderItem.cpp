/*
 * Shows or removes a single placeholder status item. setActive compares the request with whether
 * an item is held, creates the item through the status bar with a fixed title and a length equal
 * to the bar's thickness, and drops it to remove it.
 */
#include "agent/KVXPlaceholderItem.h"

#include "menubar/KVXStatusBar.h"

namespace vantrel {

namespace {
constexpr const char* kPlaceholderTitle = "\u2327";  // a box with an X
}  // namespace

KVXPlaceholderItem::KVXPlaceholderItem(std::shared_ptr<KVXStatusBar> statusBar) : statusBar_(std::move(statusBar)) {}

KVXPlaceholderItem::~KVXPlaceholderItem() = default;

void KVXPlaceholderItem::setActive(bool active) {
    // Holding an item means active, so a repeated call with the same state returns here.
    if (active == (item_ != nullptr)) return;
    if (!active) {
        item_.reset();
        return;
    }
    if (!statusBar_) return;
    item_ = statusBar_->statusItemWithVariableLength();
    // If the bar gives no item, the placeholder stays inactive and a later call tries again.
    if (!item_) return;
    item_->setLength(statusBar_->thickness());
    item_->setTitle(kPlaceholderTitle);
}

}  // namespace vantrel
