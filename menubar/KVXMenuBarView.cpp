/*
 * Owns an ordered list of cells, lays them side by side in the current strip form, and draws them
 * as the content of an owned status item. Adding or removing a cell, changing the form, or
 * attaching a new item all go through refreshCells. refreshCells rebuilds offsets and widths_ and
 * then asks the item to redraw; drawRect depends on widths_ matching the cells by index. The
 * highlight follows the item's menu, and the delegate is told as the menu opens and closes. The
 * compact square rendering shows a single cell chosen by rank.
 */
#include "menubar/KVXMenuBarView.h"

#include <fmt/format.h>

#include <algorithm>

#include "foundation/KVXLog.h"
#include "menubar/KVXCanvas.h"
#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXTextMenuBarCell.h"

namespace vantrel {

// Detaches only while the item still shows this view, so an item whose content was replaced
// meanwhile is left alone.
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
    // Erasing shifts the later cells down one index, so their offsets and widths_ are stale until
    // refreshCells runs.
    menuBarCells_.erase(menuBarCells_.begin() + static_cast<std::ptrdiff_t>(index));
    refreshCells();
}

void KVXMenuBarView::refreshCells() {
    recomputeLayout();
    if (statusItem_) statusItem_->setNeedsDisplay();
}

// Each offset is the sum of the widths before it in the current form: widths 20, 30 and 12 give
// offsets 0, 20 and 50 and an item length of 62. widths_ is rebuilt in the same pass, so entry i
// always belongs to cell i.
void KVXMenuBarView::recomputeLayout() {
    double position = 0;
    widths_.clear();
    for (const auto& cell : menuBarCells_) {
        cell->setOffset(position);
        widths_.push_back(widthInForm(*cell, form_));
        position += widths_.back();
    }
    if (statusItem_) statusItem_->setLength(position);
}

namespace {

// A one-line label: its compact form is the vertical style. Two-line text
// cells hold values (throughputs) and keep their form.
bool isOneLineLabel(const KVXMenuBarCell& cell) {
    const auto* text = dynamic_cast<const KVXTextMenuBarCell*>(&cell);
    return text && text->textStyle() == KVXTextMenuBarCell::OneLine;
}

// Called only after isOneLineLabel has accepted the cell, which is what makes the cast to a text
// cell valid.
std::unique_ptr<KVXMenuBarCell> compactLabel(const KVXMenuBarCell& cell) {
    std::unique_ptr<KVXMenuBarCell> copy = cell.copy();
    auto& text = static_cast<KVXTextMenuBarCell&>(*copy);
    text.setFixedWidth(0);
    text.setTextStyle(KVXTextMenuBarCell::Vertical);
    return copy;
}

}  // namespace

double KVXMenuBarView::widthInForm(const KVXMenuBarCell& cell, const KVXStripForm& form) {
    // A compact label takes the narrower of its own width and its vertical copy's, so compacting
    // never widens the strip. Graph cells scale by form.graphScale, and all other cells keep their
    // own width.
    if (form.compactLabels && isOneLineLabel(cell)) return std::min(cell.width(), compactLabel(cell)->width());
    if (dynamic_cast<const KVXGraphMenuBarCell*>(&cell)) return cell.width() * form.graphScale;
    return cell.width();
}

KVXMenuBarCell& KVXMenuBarView::cellInForm(KVXMenuBarCell& cell, const KVXStripForm& form,
                                           std::unique_ptr<KVXMenuBarCell>& compact) {
    // Must agree with widthInForm: the copy is used only when strictly narrower. The returned
    // reference may point into `compact`, so it is valid only while the caller keeps that pointer.
    // The copy takes the original's highlight so both draw alike.
    if (!form.compactLabels || !isOneLineLabel(cell)) return cell;
    compact = compactLabel(cell);
    if (compact->width() >= cell.width()) return cell;
    compact->setIsHighlighted(cell.isHighlighted());
    return *compact;
}

// The same sum recomputeLayout makes, but for any form and without touching offsets, widths_ or
// the item; a value is returned for every form.
std::optional<double> KVXMenuBarView::lengthInForm(const KVXStripForm& form) const {
    double length = 0;
    for (const auto& cell : menuBarCells_) length += widthInForm(*cell, form);
    return length;
}

void KVXMenuBarView::setForm(const KVXStripForm& form) {
    // An equal form returns early, so repeated sets cause no relayout or redraw.
    if (form == form_) return;
    form_ = form;
    refreshCells();
}

void KVXMenuBarView::setStatusItem(std::unique_ptr<KVXStatusItem> item) {
    // The old item is detached before it is released. refreshCells then gives the new item its
    // length, which is skipped when the item is cleared.
    if (statusItem_ && statusItem_->content() == this) statusItem_->setContent(nullptr);
    statusItem_ = std::move(item);
    if (statusItem_) {
        statusItem_->setContent(this);
        refreshCells();
    }
}

// isHighlighted_ chooses the background and text colours in the drawing code; highlight only
// passes the state to the cells and redraws.
void KVXMenuBarView::setIsHighlighted(bool highlighted) {
    isHighlighted_ = highlighted;
    highlight(highlighted);
}

void KVXMenuBarView::highlight(bool highlighted) {
    for (const auto& cell : menuBarCells_) cell->setIsHighlighted(highlighted);
    if (statusItem_) statusItem_->setNeedsDisplay();
}

void KVXMenuBarView::openAttachedMenu() {
    // Without an item or a menu nothing opens and the highlight is left unchanged.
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
    // Clears the highlight on every close reported here, not only on closes that go through
    // closeAttachedMenu.
    setIsHighlighted(false);
    if (delegate_) delegate_->menuDidClose(statusItem_ ? statusItem_->menu().get() : nullptr);
}

KVXMenuBarCell* KVXMenuBarView::compactCell() const {
    KVXMenuBarCell* best = nullptr;
    auto rank = KVXMenuBarCell::CompactRank::None;
    for (const auto& cell : menuBarCells_) {
        // Because the comparison starts at None, a cell ranked None is never chosen.
        if (cell->compactRank() <= rank) continue;  // the first of a rank wins
        rank = cell->compactRank();
        best = cell.get();
    }
    return best;
}

void KVXMenuBarView::drawCompactForm(KVXCanvas& canvas, double side) {
    // The negated test also rejects NaN.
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
    // The width keeps the cell's aspect ratio, capped at the side. With side 22, a cell 11 wide
    // and 22 high is drawn 11 wide starting at x 5.5, while a cell 44 wide is capped at 22. A zero
    // height is replaced by the side.
    const double width = std::min(side, side * cell->width() / height);
    if (!(width > 0)) return;
    cell->drawWithFrame(canvas, KVXRect((side - width) / 2, 0, width, side));
}

void KVXMenuBarView::drawTextInSquare(KVXCanvas& canvas, std::string_view text, double side, const KVXColor& color) {
    // Nothing is drawn below 3 points, because the two one-point margins would leave no room.
    if (text.empty() || !(side > 2)) return;
    KVXFont font = KVXFont::boldSystemFontOfSize(side * 0.6);
    const double room = side - 2;
    const double advance = canvas.textMeasurer().advanceOfString(text, font);
    // Shrinks the size by the overflow ratio, as if advance grew in proportion to size. Side 20
    // gives 12 pt and 18 of room; an advance of 24 becomes 12 × 18 / 24 = 9 pt.
    if (advance > room) font.pointSize *= room / advance;
    const KVXSize size = canvas.sizeOfString(text, font);
    canvas.drawString(text, {(side - size.width) / 2, (side - size.height) / 2}, {font, color, {}});
}

KVXItemSummary KVXMenuBarView::summary() const { return delegate_ ? delegate_->itemSummary() : KVXItemSummary(); }

std::string KVXMenuBarView::valuesText() const {
    // While the menu is open it shows the values: a tool tip would only
    // cover it.
    if (isHighlighted_) return {};
    // A non-empty delegate text replaces the cells' own texts.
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
    // With a default form, or when widths_ no longer has one entry per cell, each cell is drawn at
    // its own width. This also keeps widths_[i] in range; otherwise the form's widths and compact
    // copies apply.
    const bool configured = form_ == KVXStripForm{} || widths_.size() != menuBarCells_.size();
    for (std::size_t i = 0; i < menuBarCells_.size(); ++i) {
        KVXMenuBarCell& cell = *menuBarCells_[i];
        if (configured) {
            cell.drawWithFrame(canvas, KVXRect(cell.offset(), 0, cell.width(), thickness));
            continue;
        }
        // Declared per cell, so each compact copy lives only through its own draw call.
        std::unique_ptr<KVXMenuBarCell> compact;
        cellInForm(cell, form_, compact).drawWithFrame(canvas, KVXRect(cell.offset(), 0, widths_[i], thickness));
    }
}

}  // namespace vantrel
