#include "menubar/KVXMenuBarView.h"

#include <fmt/format.h>

#include <algorithm>

#include "foundation/KVXLog.h"
#include "menubar/KVXCanvas.h"

namespace vantrel {

KVXMenuBarView::~KVXMenuBarView() {
    if (statusItem_ && statusItem_->content() == this) statusItem_->setContent(nullptr);
}

KVXMenuBarCell* KVXMenuBarView::menuBarCellAtIndex(std::size_t index) const {
    if (index >= menuBarCells_.size()) {
        KVXLog::write(fmt::format("Warning: attempt to access menu bar cell with invalid index ({})!\n",
                                  static_cast<unsigned long long>(index)));
        return nullptr;
    }
    return menuBarCells_[index].get();
}

void KVXMenuBarView::addMenuBarCell(std::unique_ptr<KVXMenuBarCell> cell) {
    if (!cell) return;
    menuBarCells_.push_back(std::move(cell));
    refreshCells();
}

void KVXMenuBarView::removeMenuBarCellAtIndex(std::size_t index) {
    if (index >= menuBarCells_.size()) {
        KVXLog::write(fmt::format("Warning: attempt to remove menu bar cell with invalid index ({})!\n",
                                  static_cast<unsigned long long>(index)));
        return;
    }
    menuBarCells_.erase(menuBarCells_.begin() + static_cast<std::ptrdiff_t>(index));
    refreshCells();
}

void KVXMenuBarView::refreshCells() {
    recomputeLayout();
    if (statusItem_) statusItem_->setNeedsDisplay();
}

void KVXMenuBarView::recomputeLayout() {
    double position = 0;
    for (const auto& cell : menuBarCells_) {
        cell->setOffset(position);
        position += cell->width();
    }
    if (statusItem_) statusItem_->setLength(position);
}

void KVXMenuBarView::setStatusItem(std::unique_ptr<KVXStatusItem> item) {
    if (statusItem_ && statusItem_->content() == this) statusItem_->setContent(nullptr);
    statusItem_ = std::move(item);
    if (statusItem_) {
        statusItem_->setContent(this);
        refreshCells();
    }
}

void KVXMenuBarView::setIsHighlighted(bool highlighted) {
    isHighlighted_ = highlighted;
    highlight(highlighted);
}

void KVXMenuBarView::highlight(bool highlighted) {
    for (const auto& cell : menuBarCells_) cell->setIsHighlighted(highlighted);
    if (statusItem_) statusItem_->setNeedsDisplay();
}

void KVXMenuBarView::openAttachedMenu() {
    if (!statusItem_ || !statusItem_->menu()) return;
    setIsHighlighted(true);
    statusItem_->popUpMenu();
}

void KVXMenuBarView::closeAttachedMenu() {
    if (!statusItem_ || !statusItem_->menu()) return;
    setIsHighlighted(false);
    statusItem_->cancelMenuTracking();
}

void KVXMenuBarView::menuWillOpen() {
    if (delegate_) delegate_->menuWillOpen(statusItem_ ? statusItem_->menu().get() : nullptr);
}

void KVXMenuBarView::menuDidClose() {
    setIsHighlighted(false);
    if (delegate_) delegate_->menuDidClose(statusItem_ ? statusItem_->menu().get() : nullptr);
}

KVXMenuBarCell* KVXMenuBarView::compactCell() const {
    KVXMenuBarCell* best = nullptr;
    auto rank = KVXMenuBarCell::CompactRank::None;
    for (const auto& cell : menuBarCells_) {
        if (cell->compactRank() <= rank) continue;  // the first of a rank wins
        rank = cell->compactRank();
        best = cell.get();
    }
    return best;
}

void KVXMenuBarView::drawCompactForm(KVXCanvas& canvas, double side) {
    if (!(side > 0)) return;
    const KVXRect square(0, 0, side, side);
    if (statusItem_) statusItem_->drawStatusBarBackground(canvas, square, isHighlighted_);
    KVXMenuBarCell* cell = compactCell();
    if (!cell) return;
    if (cell->compactRank() == KVXMenuBarCell::CompactRank::Label ||
        cell->compactRank() == KVXMenuBarCell::CompactRank::Number) {
        const KVXColor color =
            KVXColor::systemColor(isHighlighted_ ? KVXSystemColor::HighlightedMenuText : KVXSystemColor::Text);
        drawTextInSquare(canvas, cell->compactText(), side, color);
        return;
    }
    // Pictures keep their proportions up to a square: a graph fills it, a
    // bar stands in its middle.
    const double height = cell->height() > 0 ? cell->height() : side;
    const double width = std::min(side, side * cell->width() / height);
    if (!(width > 0)) return;
    cell->drawWithFrame(canvas, KVXRect((side - width) / 2, 0, width, side));
}

void KVXMenuBarView::drawTextInSquare(KVXCanvas& canvas, std::string_view text, double side, const KVXColor& color) {
    if (text.empty() || !(side > 2)) return;
    KVXFont font = KVXFont::boldSystemFontOfSize(side * 0.6);
    const double room = side - 2;
    const double advance = canvas.textMeasurer().advanceOfString(text, font);
    if (advance > room) font.pointSize *= room / advance;
    const KVXSize size = canvas.sizeOfString(text, font);
    canvas.drawString(text, {(side - size.width) / 2, (side - size.height) / 2}, {font, color, {}});
}

KVXItemSummary KVXMenuBarView::summary() const { return delegate_ ? delegate_->itemSummary() : KVXItemSummary(); }

std::string KVXMenuBarView::valuesText() const {
    // While the menu is open it shows the values: a tool tip would only
    // cover it.
    if (isHighlighted_) return {};
    if (delegate_) {
        std::string summarized = delegate_->itemSummary().text;
        if (!summarized.empty()) return summarized;
    }
    std::string text;
    for (const auto& cell : menuBarCells_) {
        const std::string value = cell->plainText();
        if (value.empty()) continue;
        if (!text.empty()) text += ' ';
        text += value;
    }
    return text;
}

void KVXMenuBarView::drawRect(KVXCanvas& canvas, const KVXRect& dirty) {
    if (statusItem_) statusItem_->drawStatusBarBackground(canvas, dirty, isHighlighted_);
    const double thickness = KVXMenuBarCell::statusBarThickness();
    for (const auto& cell : menuBarCells_) {
        cell->drawWithFrame(canvas, KVXRect(cell->offset(), 0, cell->width(), thickness));
    }
}

}  // namespace vantrel
