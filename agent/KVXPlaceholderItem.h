#pragma once

// The status item the agent shows while no monitor item is active, so that
// it can still be found in the panel: a box with an X, as wide as the bar is
// thick.

#include <memory>

namespace vantrel {

class KVXStatusBar;
class KVXStatusItem;

class KVXPlaceholderItem {
public:
    // Without a status bar the placeholder never shows.
    explicit KVXPlaceholderItem(std::shared_ptr<KVXStatusBar> statusBar);
    ~KVXPlaceholderItem();
    KVXPlaceholderItem(const KVXPlaceholderItem&) = delete;
    KVXPlaceholderItem& operator=(const KVXPlaceholderItem&) = delete;

    // Shows or removes the item; showing it again changes nothing.
    void setActive(bool active);
    // The item shown, or null.
    KVXStatusItem* statusItem() const { return item_.get(); }

private:
    std::shared_ptr<KVXStatusBar> statusBar_;
    std::unique_ptr<KVXStatusItem> item_;
};

}  // namespace vantrel
