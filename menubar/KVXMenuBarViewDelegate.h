#pragma once

// Hears when the menu of a menu-bar view's status item opens and closes (the
// monitor item). Both calls are optional.

namespace vantrel {

class KVXMenu;

class KVXMenuBarViewDelegate {
public:
    virtual ~KVXMenuBarViewDelegate() = default;
    virtual void menuWillOpen(KVXMenu* /*menu*/) {}
    virtual void menuDidClose(KVXMenu* /*menu*/) {}
};

}  // namespace vantrel
