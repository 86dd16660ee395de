/*
 * Keeps menus and their entries linked both ways: a menu holds its entries by shared_ptr, and each
 * entry keeps a raw back-pointer that the menu sets on insertion and clears on removal and on
 * destruction. Entry setters compare with the current value and report only real changes, through
 * the entry's menu to the menu's change handler. Each change is tagged Structure or Appearance.
 * Opening and closing are recorded before the delegate hears of them.
 */
#include "menubar/KVXMenu.h"

#include <algorithm>

#include "menubar/KVXView.h"

namespace vantrel {

std::shared_ptr<KVXMenuItem> KVXMenuItem::separatorItem() {
    auto item = std::make_shared<KVXMenuItem>();
    item->separator_ = true;
    return item;
}

std::shared_ptr<KVXMenuItem> KVXMenuItem::itemWithTitle(std::string title, std::function<void()> action) {
    auto item = std::make_shared<KVXMenuItem>();
    item->title_ = std::move(title);
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<KVXMenuItem> KVXMenuItem::itemWithView(std::shared_ptr<KVXView> view) {
    auto item = std::make_shared<KVXMenuItem>();
    item->view_ = std::move(view);
    return item;
}

void KVXMenuItem::changed(KVXMenuChange change) {
    // An entry in no menu reports nothing.
    if (menu_) menu_->changed(change);
}

void KVXMenuItem::setTitle(std::string title) {
    if (title == title_) return;
    title_ = std::move(title);
    changed(KVXMenuChange::Appearance);
}

void KVXMenuItem::setAction(std::function<void()> action) {
    // Actions cannot be compared, so enabled state is compared before and after: replacing one
    // non-empty action with another reports nothing.
    const bool wasEnabled = isEnabled();
    action_ = std::move(action);
    if (isEnabled() != wasEnabled) changed(KVXMenuChange::Appearance);
}

void KVXMenuItem::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    changed(KVXMenuChange::Appearance);
}

void KVXMenuItem::setView(std::shared_ptr<KVXView> view) {
    if (view == view_) return;
    view_ = std::move(view);
    changed(KVXMenuChange::Structure);
}

void KVXMenuItem::setToolTip(std::string toolTip) {
    if (toolTip == toolTip_) return;
    toolTip_ = std::move(toolTip);
    changed(KVXMenuChange::Appearance);
}

void KVXMenuItem::setAlternate(bool alternate, std::uint32_t modifiers) {
    if (alternate == alternate_ && modifiers == modifiers_) return;
    alternate_ = alternate;
    modifiers_ = modifiers;
    changed(KVXMenuChange::Appearance);
}

void KVXMenuItem::setHidden(bool hidden) {
    if (hidden == hidden_) return;
    hidden_ = hidden;
    changed(KVXMenuChange::Structure);
}

KVXMenu::~KVXMenu() {
    // Entries may outlive the menu through other shared_ptrs; clearing their back-pointers keeps
    // their later setters from reaching it.
    for (auto& item : items_) item->menu_ = nullptr;
}

void KVXMenu::addItem(std::shared_ptr<KVXMenuItem> item) { insertItemAtIndex(std::move(item), items_.size()); }

void KVXMenu::insertItemAtIndex(std::shared_ptr<KVXMenuItem> item, std::size_t index) {
    // Null entries are ignored.
    if (!item) return;
    // An entry belongs to one menu at a time.
    if (item->menu_) item->menu_->removeItem(item.get());
    // Removing from the old menu reports a Structure change there. An entry already in this menu
    // is removed first, so the index refers to the shorter list: inserting a into [a, b, c] at 3
    // gives [b, c, a].
    item->menu_ = this;
    // Indexes past the end are clamped, so they append.
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(index, items_.size())), std::move(item));
    changed(KVXMenuChange::Structure);
}

void KVXMenu::removeItem(const KVXMenuItem* item) {
    // An entry not in this menu, or null, gives -1 and nothing happens.
    auto index = indexOfItem(item);
    if (index >= 0) removeItemAtIndex(static_cast<std::size_t>(index));
}

void KVXMenu::removeItemAtIndex(std::size_t index) {
    if (index >= items_.size()) return;
    // The back-pointer is cleared before the erase, which may drop the last reference to the
    // entry.
    items_[index]->menu_ = nullptr;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    changed(KVXMenuChange::Structure);
}

void KVXMenu::removeAllItems() {
    if (items_.empty()) return;
    // One Structure change is reported for the whole list; clearing an empty menu reports none.
    for (auto& item : items_) item->menu_ = nullptr;
    items_.clear();
    changed(KVXMenuChange::Structure);
}

KVXMenuItem* KVXMenu::itemWithTag(std::int64_t tag) const {
    // The scan is linear and returns the first match; since tags default to 0, a search for 0 also
    // finds untagged entries.
    for (const auto& item : items_)
        if (item->tag() == tag) return item.get();
    return nullptr;
}

std::int64_t KVXMenu::indexOfItem(const KVXMenuItem* item) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item) return static_cast<std::int64_t>(i);
    return -1;
}

void KVXMenu::setMinimumWidth(double width) {
    if (width == minimumWidth_) return;
    minimumWidth_ = width;
    changed(KVXMenuChange::Appearance);
}

double KVXMenu::width() const {
    double width = minimumWidth_;
    for (const auto& item : items_)
        if (item->view() && !item->isHidden()) width = std::max(width, item->view()->frame().width());
    return width;
}

void KVXMenu::menuWillOpen() {
    // The flag is set first, so the delegate already sees the menu as open; likewise it sees it as
    // closed in menuDidClose.
    open_ = true;
    if (delegate_) delegate_->menuWillOpen(*this);
}

void KVXMenu::menuDidClose() {
    open_ = false;
    if (delegate_) delegate_->menuDidClose(*this);
}

void KVXMenu::changed(KVXMenuChange change) {
    // With no handler set, changes are dropped.
    if (changeHandler_) changeHandler_(change);
}

}  // namespace vantrel
