#pragma once

// The content of one status item: a strip of menu-bar cells laid side by
// side, the status-bar background behind them, the highlight while the item's
// menu is open.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "menubar/KVXMenuBarCell.h"
#include "menubar/KVXMenuBarViewDelegate.h"
#include "menubar/KVXStatusBar.h"

namespace vantrel {

class KVXMenuBarView : public KVXStatusItemContent {
public:
    KVXMenuBarView() = default;
    ~KVXMenuBarView() override;
    KVXMenuBarView(const KVXMenuBarView&) = delete;
    KVXMenuBarView& operator=(const KVXMenuBarView&) = delete;

    std::size_t countOfMenuBarCells() const { return menuBarCells_.size(); }
    // None (with a warning) for an index at or beyond the count.
    KVXMenuBarCell* menuBarCellAtIndex(std::size_t index) const;
    // None is ignored.
    void addMenuBarCell(std::unique_ptr<KVXMenuBarCell> cell);
    void removeMenuBarCellAtIndex(std::size_t index);

    // Lays the cells out again and asks for a redraw.
    void refreshCells();
    // Offsets from the widths; the status item's length is their sum.
    void recomputeLayout();

    KVXStatusItem* statusItem() const { return statusItem_.get(); }
    // Takes the status item (none releases the current one) and becomes its content.
    void setStatusItem(std::unique_ptr<KVXStatusItem> item);

    bool isHighlighted() const { return isHighlighted_; }
    void setIsHighlighted(bool highlighted);
    void highlight(bool highlighted);

    // Not owned.
    KVXMenuBarViewDelegate* delegate() const { return delegate_; }
    void setDelegate(KVXMenuBarViewDelegate* delegate) { delegate_ = delegate; }

    void openAttachedMenu();
    void closeAttachedMenu();

    // KVXStatusItemContent
    void drawRect(KVXCanvas& canvas, const KVXRect& dirty) override;
    void mouseDown() override { openAttachedMenu(); }
    void rightMouseDown() { openAttachedMenu(); }
    void menuWillOpen() override;
    void menuDidClose() override;
    // The status-bar background, then the first cell of the best compact
    // rank: a picture drawn into the square at its own proportions (centred,
    // at most the square's width), a number or label written as its compact
    // text. Nothing more without such a cell.
    void drawCompactForm(KVXCanvas& canvas, double side) override;
    // Nothing while the item's menu is open (highlighted); else the
    // delegate's text when it has one; otherwise the plain texts of the
    // cells that have one, in strip order, one blank between them.
    std::string valuesText() const override;
    bool isShowingMenu() const override { return isHighlighted_; }
    // Compact labels are drawn in their vertical style (up to three letters
    // stacked); graphs narrower by the form's scale.
    std::optional<double> lengthInForm(const KVXStripForm& form) const override;
    void setForm(const KVXStripForm& form) override;
    const KVXStripForm& form() const { return form_; }
    // The delegate's summary (empty without a delegate).
    KVXItemSummary summary() const override;

    // The cell drawCompactForm shows; none without a cell of any rank.
    KVXMenuBarCell* compactCell() const;
    // Writes one line centred in the square of `side` points at the origin,
    // in the bold system font at about 60 % of the side, smaller when the
    // text would not fit between margins of one point.
    static void drawTextInSquare(KVXCanvas& canvas, std::string_view text, double side, const KVXColor& color);

private:
    // A cell's width in a form, and the cell that draws it there (a compact
    // copy for labels: `compact` holds it).
    static double widthInForm(const KVXMenuBarCell& cell, const KVXStripForm& form);
    static KVXMenuBarCell& cellInForm(KVXMenuBarCell& cell, const KVXStripForm& form,
                                      std::unique_ptr<KVXMenuBarCell>& compact);

    std::vector<std::unique_ptr<KVXMenuBarCell>> menuBarCells_;
    KVXStripForm form_;
    // Each cell's width in the current form, by index.
    std::vector<double> widths_;
    std::unique_ptr<KVXStatusItem> statusItem_;
    bool isHighlighted_ = false;
    KVXMenuBarViewDelegate* delegate_ = nullptr;
};

}  // namespace vantrel
