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

void KVXMenuItem::changed() {
    if (menu_) menu_->changed();
}

void KVXMenuItem::setTitle(std::string title) {
    title_ = std::move(title);
    changed();
}

void KVXMenuItem::setAction(std::function<void()> action) {
    action_ = std::move(action);
    changed();
}

void KVXMenuItem::setEnabled(bool enabled) {
    enabled_ = enabled;
    changed();
}

void KVXMenuItem::setView(std::shared_ptr<KVXView> view) {
    view_ = std::move(view);
    changed();
}

void KVXMenuItem::setToolTip(std::string toolTip) {
    toolTip_ = std::move(toolTip);
    changed();
}

void KVXMenuItem::setAlternate(bool alternate, std::uint32_t modifiers) {
    alternate_ = alternate;
    modifiers_ = modifiers;
    changed();
}

void KVXMenuItem::setHidden(bool hidden) {
    hidden_ = hidden;
    changed();
}

KVXMenu::~KVXMenu() {
    for (auto& item : items_) item->menu_ = nullptr;
}

void KVXMenu::addItem(std::shared_ptr<KVXMenuItem> item) { insertItemAtIndex(std::move(item), items_.size()); }

void KVXMenu::insertItemAtIndex(std::shared_ptr<KVXMenuItem> item, std::size_t index) {
    if (!item) return;
    // An entry belongs to one menu at a time.
    if (item->menu_) item->menu_->removeItem(item.get());
    item->menu_ = this;
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(index, items_.size())), std::move(item));
    changed();
}

void KVXMenu::removeItem(const KVXMenuItem* item) {
    auto index = indexOfItem(item);
    if (index >= 0) removeItemAtIndex(static_cast<std::size_t>(index));
}

void KVXMenu::removeItemAtIndex(std::size_t index) {
    if (index >= items_.size()) return;
    items_[index]->menu_ = nullptr;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    changed();
}

void KVXMenu::removeAllItems() {
    if (items_.empty()) return;
    for (auto& item : items_) item->menu_ = nullptr;
    items_.clear();
    changed();
}

KVXMenuItem* KVXMenu::itemWithTag(std::int64_t tag) const {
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
    changed();
}

double KVXMenu::width() const {
    double width = minimumWidth_;
    for (const auto& item : items_)
        if (item->view() && !item->isHidden()) width = std::max(width, item->view()->frame().width());
    return width;
}

void KVXMenu::menuWillOpen() {
    open_ = true;
    if (delegate_) delegate_->menuWillOpen(*this);
}

void KVXMenu::menuDidClose() {
    open_ = false;
    if (delegate_) delegate_->menuDidClose(*this);
}

void KVXMenu::changed() {
    if (changeHandler_) changeHandler_();
}

}  // namespace vantrel
