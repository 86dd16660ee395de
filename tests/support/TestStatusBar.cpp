/*
 * Implements the status item's registration with its bar and the simulated opening and closing of
 * its menu.
 */
#include "tests/support/TestStatusBar.h"

#include <algorithm>

#include "menubar/KVXMenu.h"

namespace vantrel::test {

TestStatusItem::TestStatusItem(TestStatusBar* bar) : bar_(bar) {
    if (bar_) bar_->items.push_back(this);
}

TestStatusItem::~TestStatusItem() {
    // Remove-erase drops every entry for this pointer, so the bar's list never holds a destroyed
    // item.
    if (bar_) bar_->items.erase(std::remove(bar_->items.begin(), bar_->items.end(), this), bar_->items.end());
}

void TestStatusItem::popUpMenu() {
    ++popUpCount;
    // A pop-up is counted even without a menu or while one is open, but then no callbacks run, so
    // popping up twice gives one menuWillOpen.
    if (!menu_ || isMenuOpen) return;
    isMenuOpen = true;
    if (content_) content_->menuWillOpen();
    menu_->menuWillOpen();
}

void TestStatusItem::cancelMenuTracking() {
    ++cancelCount;
    if (!isMenuOpen) return;
    isMenuOpen = false;
    // Closing runs the callbacks in reverse order of opening: the menu first, then the content.
    menu_->menuDidClose();
    if (content_) content_->menuDidClose();
}

}  // namespace vantrel::test
