#pragma once

// Hears when the menu of a menu-bar view's status item opens and closes (the
// monitor item), and tells what the item shows in words. All calls are
// optional.

#include "menubar/KVXStatusBar.h"

namespace vantrel {

class KVXMenu;

class KVXMenuBarViewDelegate {
public:
    virtual ~KVXMenuBarViewDelegate() = default;
    virtual void menuWillOpen(KVXMenu* /*menu*/) {}
    virtual void menuDidClose(KVXMenu* /*menu*/) {}
    // The item's values in words and its level (empty: the view's cells
    // speak for it).
    virtual KVXItemSummary itemSummary() const { return {}; }
};

}  // namespace vantrel
