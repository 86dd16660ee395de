#pragma once

// What a topic needs of one of its strips of cells (the palette or the layout
// strip on its page): filling it, reading its cells back, marking it as a
// source of cells, and hearing of every change the user makes to it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "menubar/KVXMenuBarCell.h"

namespace vantrel {

class KVXMenuBarCellStrip {
public:
    using ChangeObserver = std::function<void(const KVXMenuBarCellStrip& strip)>;
    using Token = std::uint64_t;

    virtual ~KVXMenuBarCellStrip() = default;

    virtual std::size_t countOfMenuBarCells() const = 0;
    // Null for an index out of range.
    virtual KVXMenuBarCell* menuBarCellAtIndex(std::size_t index) const = 0;
    // Appends the cell with its tool tip (empty for none); no change is announced.
    virtual void addMenuBarCellToolTipString(std::unique_ptr<KVXMenuBarCell> cell, const std::string& toolTip) = 0;
    // Removes the cell and its tool tip; no change is announced.
    virtual void removeMenuBarCellAtIndex(std::size_t index) = 0;
    // Lays the cells out again and redraws them.
    virtual void refreshCells() = 0;
    // True: a palette, which only gives cells away; false: a strip that takes drops.
    virtual void setIsItemSource(bool isItemSource) = 0;

    // Calls the observer after every change the user made to the cells, until removed.
    virtual Token addConfigurationChangeObserver(ChangeObserver observer) = 0;
    virtual void removeConfigurationChangeObserver(Token token) = 0;
};

}  // namespace vantrel
