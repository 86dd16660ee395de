/*
 * Shows a strip of menu bar cells side by side and lets the user rearrange them by dragging:
 * within the strip to move, from another strip to copy, off the strip to remove. Cells and their
 * tool tip texts live in two parallel vectors that insertCell and the erase calls keep equal in
 * length. recomputeLayout gives each cell its offset and a fresh tool tip tag. A drag starts in
 * mouseDown, which records the cell's index and code. While hovering, the destination keeps a
 * marker index; performDragOperation reads the index back, checks it, places the cell and notifies
 * the change observers.
 */
#include "configuration/KVXMenuBarSimulatorView.h"

#include <fmt/format.h>

#include <stdexcept>

#include "foundation/KVXLog.h"
#include "foundation/KVXNotificationCenter.h"
#include "foundation/KVXPropertyList.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXWorkspace.h"
#include "menubar/KVXBezierPath.h"
#include "menubar/KVXCanvas.h"
#include "menubar/KVXNumericMenuBarCell.h"
#include "menubar/KVXSpacerMenuBarCell.h"

namespace vantrel {

namespace {

// Keys of the dictionary put on the pasteboard; a receiving strip reads back only the index.
constexpr std::string_view kCellIndexKey = "CellIndex";
constexpr std::string_view kCellCodeKey = "CellCode";

// Distance of the marker's dot below the top of the strip.
constexpr double kDragMarkerTopInset = 4;

}  // namespace

std::vector<std::string> KVXMenuBarSimulatorView::draggedTypes() { return {std::string(kCellPasteboardType)}; }

std::string_view KVXMenuBarSimulatorView::configurationChangeNotificationName() {
    return "MenuBarConfigurationDidChangeNotification";
}

KVXMenuBarSimulatorView::KVXMenuBarSimulatorView(KVXRect frame) : KVXView(frame) {}

KVXMenuBarCell* KVXMenuBarSimulatorView::menuBarCellAtIndex(std::size_t index) const {
    // An index at or past the end throws; removeMenuBarCellAtIndex calls this just for that check.
    if (index >= menuBarCells_.size()) {
        throw std::logic_error(
            fmt::format("{}: cell index {} beyond the {} cells of the strip", kClassName, index, menuBarCells_.size()));
    }
    return menuBarCells_[index].get();
}

// Compares addresses, so a copy of a cell is not found; a cell outside the strip gives kNotFound.
std::uint64_t KVXMenuBarSimulatorView::indexOfCell(const KVXMenuBarCell* cell) const {
    for (std::size_t i = 0; i < menuBarCells_.size(); ++i) {
        if (menuBarCells_[i].get() == cell) return i;
    }
    return kNotFound;
}

// Sums the widths left of the cell instead of reading its offset, so it holds before layout.
// Example: widths 20 and 30 put the third cell at x 50. A cell not in the strip gives the origin.
KVXPoint KVXMenuBarSimulatorView::locationOfCell(const KVXMenuBarCell* cell) const {
    double x = 0;
    for (const auto& c : menuBarCells_) {
        if (c.get() == cell) return {x, 0};
        x += c->width();
    }
    return {0, 0};
}

void KVXMenuBarSimulatorView::addMenuBarCellToolTipString(std::unique_ptr<KVXMenuBarCell> cell,
                                                          const std::string& toolTip) {
    // A null cell is ignored, so neither vector gains an entry without a cell.
    if (!cell) return;
    insertCell(menuBarCells_.size(), std::move(cell), toolTip);
    refreshCells();
}

void KVXMenuBarSimulatorView::removeMenuBarCellAtIndex(std::size_t index) {
    menuBarCellAtIndex(index);  // range check
    // Both vectors are erased at the same index, so tool tip i stays with cell i.
    menuBarCells_.erase(menuBarCells_.begin() + static_cast<std::ptrdiff_t>(index));
    toolTipStrings_.erase(toolTipStrings_.begin() + static_cast<std::ptrdiff_t>(index));
    refreshCells();
}

void KVXMenuBarSimulatorView::insertCell(std::size_t index, std::unique_ptr<KVXMenuBarCell> cell, std::string toolTip) {
    // A gap draws nothing of its own; its frame makes it visible and grabbable.
    if (auto* spacer = dynamic_cast<KVXSpacerMenuBarCell*>(cell.get())) spacer->setIsShowingLayoutFrame(true);
    menuBarCells_.insert(menuBarCells_.begin() + static_cast<std::ptrdiff_t>(index), std::move(cell));
    toolTipStrings_.insert(toolTipStrings_.begin() + static_cast<std::ptrdiff_t>(index), std::move(toolTip));
}

void KVXMenuBarSimulatorView::refreshCells() {
    recomputeLayout();
    setNeedsDisplay();
}

// Offsets start at the left edge of the bounds, each cell following the previous one's width.
void KVXMenuBarSimulatorView::recomputeLayout() {
    toolTipRects_.clear();
    toolTipIndexesByTags_.clear();
    const KVXRect b = bounds();
    double x = b.minX();
    for (std::size_t i = 0; i < menuBarCells_.size(); ++i) {
        KVXMenuBarCell& cell = *menuBarCells_[i];
        cell.setOffset(x);
        // The numeric cell's width is recomputed before it sizes the tool tip rectangle and the
        // next offset.
        if (auto* numeric = dynamic_cast<KVXNumericMenuBarCell*>(&cell)) numeric->recomputeWidth();
        // Tags are never reused, so that a tool tip asked for under an old
        // layout's tag finds nothing rather than another cell's text.
        const int tag = nextToolTipTag_++;
        toolTipRects_.push_back({tag, KVXRect(x, b.minY(), cell.width(), b.height())});
        // The tag maps to the cell's index, and viewStringForToolTipPointUserData reads the text
        // at that index.
        toolTipIndexesByTags_[tag] = i;
        x += cell.width();
    }
}

KVXMenuBarCell* KVXMenuBarSimulatorView::cellAtPoint(KVXPoint point) const {
    // Hit rectangles use the offsets stored by the last layout, with y from 0 over the full
    // height.
    const double height = bounds().height();
    for (const auto& cell : menuBarCells_) {
        if (KVXRect(cell->offset(), 0, cell->width(), height).contains(point)) return cell.get();
    }
    return nullptr;
}

double KVXMenuBarSimulatorView::totalWidth() const {
    double width = 0;
    for (const auto& cell : menuBarCells_) width += cell->width();
    return width;
}

bool KVXMenuBarSimulatorView::hasRoomToInsertCell(const KVXMenuBarCell& cell) const {
    // An empty strip takes any cell, however wide. Otherwise the total after insertion may reach
    // kMaximumStripWidth but not pass it.
    return menuBarCells_.empty() || totalWidth() + cell.width() <= kMaximumStripWidth;
}

void KVXMenuBarSimulatorView::drawDragMarkerAtXPosition(KVXCanvas& canvas, double x) const {
    // The line rises from the bottom to the dot, whose centre sits on the line's top end.
    const double top = bounds().height() - kDragMarkerTopInset;
    const KVXColor accent = KVXColor::systemColor(KVXSystemColor::ControlAccent);
    KVXBezierPath line = KVXBezierPath::line({x, 0}, {x, top});
    line.setLineWidth(kDragMarkerLineWidth);
    canvas.stroke(line, accent);
    canvas.fill(KVXBezierPath::oval(KVXRect(x - kDragMarkerRadius, top - kDragMarkerRadius, 2 * kDragMarkerRadius,
                                            2 * kDragMarkerRadius)),
                accent);
}

void KVXMenuBarSimulatorView::removeDragMarker() {
    dragMarkerIndex_ = kNotFound;
    setNeedsDisplay();
}

void KVXMenuBarSimulatorView::sendChangeNotification() {
    // Posted with this strip as object, so each observer registered below hears only its own
    // strip.
    KVXNotificationCenter::defaultCenter().postNotification(configurationChangeNotificationName(), this);
}

KVXMenuBarCellStrip::Token KVXMenuBarSimulatorView::addConfigurationChangeObserver(ChangeObserver observer) {
    // The observer gets the strip itself, not the notification.
    return KVXNotificationCenter::defaultCenter().addObserver(
        configurationChangeNotificationName(), static_cast<const void*>(this),
        [this, observer = std::move(observer)](const KVXNotification&) { observer(*this); });
}

void KVXMenuBarSimulatorView::removeConfigurationChangeObserver(Token token) {
    KVXNotificationCenter::defaultCenter().removeObserver(token);
}

std::optional<KVXMenuBarSimulatorView::DraggingItem> KVXMenuBarSimulatorView::mouseDown(KVXPoint point) {
    // A press between or beyond the cells starts no drag.
    KVXMenuBarCell* cell = cellAtPoint(point);
    if (!cell) return std::nullopt;
    const KVXPoint location = locationOfCell(cell);
    // The description is kept until the drag ends, because the pasteboard asks for the data later
    // and the end handler reads the index back.
    dragCellDescription_ = KVXDictionary{
        {std::string(kCellIndexKey), KVXValue(static_cast<long long>(indexOfCell(cell)))},
        {std::string(kCellCodeKey), KVXValue(cell->stringCode())},
    };
    return DraggingItem{KVXRect(location.x, location.y, cell->width(), cell->height()), cell->cellImage()};
}

std::optional<std::string> KVXMenuBarSimulatorView::pasteboardItemProvideDataForType(std::string_view type) const {
    if (type != kCellPasteboardType || !dragCellDescription_) return std::nullopt;
    // Served only for the strip's own type, and only while a drag from this strip is under way.
    return KVXPropertyList::toXML(KVXValue(*dragCellDescription_));
}

KVXMenuBarSimulatorView::DragOperationMask
KVXMenuBarSimulatorView::draggingSessionSourceOperationMaskForDraggingContext(bool withinApplication) {
    // Outside the program nothing is offered, so cells are moved, copied or deleted only within
    // it.
    return withinApplication ? DragOperationCopy | DragOperationMove | DragOperationDelete : DragOperationNone;
}

bool KVXMenuBarSimulatorView::draggingSessionEndedAtPointOperation(KVXPoint /*point*/, DragOperation operation) {
    bool removed = false;
    // A drag that ended neither copying nor moving removes the source cell; this is how a cell is
    // dragged off the strip. A palette refuses the removal in removeCellByUser.
    if (operation != DragOperationCopy && operation != DragOperationMove && dragCellDescription_) {
        auto found = dragCellDescription_->find(kCellIndexKey);
        const KVXValue* index = found == dragCellDescription_->end() ? nullptr : &found->second;
        if (index && index->isInteger() && index->integerValue() >= 0) {
            removed = removeCellByUser(static_cast<std::size_t>(index->integerValue()));
        }
    }
    // Cleared in every case, so a finished drag's description never feeds a later one.
    dragCellDescription_.reset();
    return removed;
}

KVXMenuBarSimulatorView::DragOperationMask KVXMenuBarSimulatorView::handleDragDestinationMessageFor(
    const DraggingInfo& info) {
    // Drags from other programs are never accepted, so they show no marker.
    if (!info.pasteboardData || isItemSource_ || !info.source) return DragOperationNone;
    const KVXMenuBarCell* cell = cellAtPoint(info.location);
    // Over a cell the marker goes before it; past the last cell it goes at the end, index size.
    dragMarkerIndex_ = cell ? indexOfCell(cell) : menuBarCells_.size();
    setNeedsDisplay();
    // Within one strip a drop moves, from another it copies; the result is empty when the source
    // did not offer that operation.
    const DragOperationMask proposed = info.source == this ? DragOperationMove : DragOperationCopy;
    return proposed & info.sourceOperationMask;
}

void KVXMenuBarSimulatorView::refuseDrop(std::string_view reason, std::string_view line) {
    KVXLog::writeLimited(reason, line);
    removeDragMarker();
}

std::optional<std::size_t> KVXMenuBarSimulatorView::sourceIndexOfDrop(const DraggingInfo& info) const {
    const std::string malformed =
        fmt::format("{}: discarding drag operation with malformed cell description", kClassName);
    std::optional<KVXValue> description = KVXPropertyList::fromXML(*info.pasteboardData, "drag data");
    if (!description || !description->isDictionary()) {
        KVXLog::writeLimited(
            malformed, fmt::format("{}: discarding drag operation with malformed cell description '{}'.\n", kClassName,
                                   KVXLog::excerpt(*info.pasteboardData)));
        return std::nullopt;
    }
    const KVXValue* index = description->find(kCellIndexKey);
    const std::size_t count = info.source->countOfMenuBarCells();
    // The index is checked against the source's current count, so the later menuBarCellAtIndex
    // call on it cannot throw.
    if (!index || !index->isInteger() || index->integerValue() < 0 ||
        static_cast<std::uint64_t>(index->integerValue()) >= count) {
        const std::string shown = index ? KVXLog::excerpt(index->description()) : std::string("none");
        KVXLog::writeLimited(
            fmt::format("{}: discarding drag operation with invalid cell index", kClassName),
            fmt::format("{}: discarding drag operation with invalid cell index {} (source has {} cells).\n", kClassName,
                        shown, count));
        return std::nullopt;
    }
    return static_cast<std::size_t>(index->integerValue());
}

bool KVXMenuBarSimulatorView::performDragOperation(const DraggingInfo& info) {
    if (!info.pasteboardData || isItemSource_) {
        removeDragMarker();
        return false;
    }
    if (!info.source) {
        const std::string line = fmt::format("{}: discarding drag operation from outside this program.\n", kClassName);
        refuseDrop(line, line);
        return false;
    }
    const std::optional<std::size_t> sourceIndex = sourceIndexOfDrop(info);
    if (!sourceIndex) {
        removeDragMarker();
        return false;
    }
    // Refuses a marker outside 0 to size, such as one left over after cells were removed.
    if (dragMarkerIndex_ > menuBarCells_.size()) {
        const std::string line =
            fmt::format("{}: discarding drag operation due to invalid insertion index.\n", kClassName);
        refuseDrop(line, line);
        return false;
    }
    return placeCellFromViewBeforeMarker(*info.source, *sourceIndex, static_cast<std::size_t>(dragMarkerIndex_));
}

bool KVXMenuBarSimulatorView::placeCellFromViewBeforeMarker(const KVXMenuBarSimulatorView& source, std::size_t from,
                                                            std::size_t marker) {
    if (&source == this) {
        // Inserting the cell before the marker and then removing it from its
        // old place (one further right when the marker lies at or before it)
        // comes to removing it first and inserting it one place further left
        // when the marker lay beyond it.
        std::unique_ptr<KVXMenuBarCell> cell = std::move(menuBarCells_[from]);
        std::string toolTip = std::move(toolTipStrings_[from]);
        menuBarCells_.erase(menuBarCells_.begin() + static_cast<std::ptrdiff_t>(from));
        toolTipStrings_.erase(toolTipStrings_.begin() + static_cast<std::ptrdiff_t>(from));
        // Example: cells A B C D, moving A (from 0) to marker 3, before D. After the erase the
        // strip is B C D, and inserting at 2 gives B C A D.
        insertCell(marker > from ? marker - 1 : marker, std::move(cell), std::move(toolTip));
    } else {
        // Another strip's cell is copied, so the source keeps its cell and the copy starts without
        // a tool tip.
        std::unique_ptr<KVXMenuBarCell> copy = source.menuBarCellAtIndex(from)->copy();
        // Only copies can widen the strip; a move keeps the total width, so it needs no room
        // check.
        if (!hasRoomToInsertCell(*copy)) {
            removeDragMarker();
            KVXServices::current().workspace->beep();
            return false;
        }
        insertCell(marker, std::move(copy), std::string());
    }
    // The marker is cleared, the layout redone and observers told only after a placement
    // succeeded.
    removeDragMarker();
    refreshCells();
    sendChangeNotification();
    return true;
}

bool KVXMenuBarSimulatorView::moveCellAtIndexToMarker(std::size_t from, std::size_t marker) {
    // Checks the ranges that hovering and decoding would otherwise have ensured, for moves made
    // without a drag.
    if (isItemSource_ || from >= menuBarCells_.size() || marker > menuBarCells_.size()) return false;
    return placeCellFromViewBeforeMarker(*this, from, marker);
}

bool KVXMenuBarSimulatorView::removeCellByUser(std::size_t index) {
    if (isItemSource_ || index >= menuBarCells_.size()) return false;
    removeMenuBarCellAtIndex(index);
    sendChangeNotification();
    return true;
}

bool KVXMenuBarSimulatorView::copyCellFromView(const KVXMenuBarSimulatorView& source, std::size_t index) {
    // Copies to the end. Copying from the strip itself is refused, since
    // placeCellFromViewBeforeMarker would move the cell instead.
    if (isItemSource_ || &source == this || index >= source.countOfMenuBarCells()) return false;
    return placeCellFromViewBeforeMarker(source, index, menuBarCells_.size());
}

std::optional<std::string> KVXMenuBarSimulatorView::viewStringForToolTipPointUserData(int tag) const {
    auto it = toolTipIndexesByTags_.find(tag);
    // A tag from an older layout, or an index past the tool tips, finds no text.
    if (it == toolTipIndexesByTags_.end() || it->second >= toolTipStrings_.size()) return std::nullopt;
    return toolTipStrings_[it->second];
}

void KVXMenuBarSimulatorView::drawRect(KVXCanvas& canvas, const KVXRect& /*dirty*/) {
    const KVXRect b = bounds();
    canvas.fill(KVXBezierPath::rect(b), KVXColor::systemColor(KVXSystemColor::WindowBackground));
    // The bottom edge, drawn along the bottom row of points.
    KVXBezierPath edge = KVXBezierPath::line({0, 0.5}, {b.width() - 1, 0.5});
    edge.setLineWidth(1);
    canvas.stroke(edge, KVXColor::systemColor(KVXSystemColor::SecondaryLabel));
    for (std::size_t i = 0; i < menuBarCells_.size(); ++i) {
        KVXMenuBarCell& cell = *menuBarCells_[i];
        cell.drawWithFrame(canvas, KVXRect(cell.offset(), 0, cell.width(), b.height()));
        // The marker for index i is drawn at the left edge of cell i, after that cell so it stays
        // on top.
        if (dragMarkerIndex_ == i) drawDragMarkerAtXPosition(canvas, cell.offset());
    }
    // The end position is marked after the last cell, or at 0 for an empty strip.
    if (dragMarkerIndex_ == menuBarCells_.size()) {
        const double x = menuBarCells_.empty() ? 0 : menuBarCells_.back()->offset() + menuBarCells_.back()->width();
        drawDragMarkerAtXPosition(canvas, x);
    }
}

}  // namespace vantrel
