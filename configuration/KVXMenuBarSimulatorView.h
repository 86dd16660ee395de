#pragma once

// A strip drawn like a piece of the panel, in which the user arranges the
// cells of a status item by dragging them: the palette of available cells
// (an item source: drags start there, nothing is dropped into it) or the
// item's layout strip (cells are dropped into it, moved within it and
// dragged out of it to remove them).
//
// The view holds no toolkit object: the platform's widget forwards its mouse,
// drag and tool-tip events to the operations below, draws the view through a
// canvas and carries the dragged cell's description as a property list of the
// type `kCellPasteboardType`.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "configuration/KVXMenuBarCellStrip.h"
#include "foundation/KVXValue.h"
#include "menubar/KVXMenuBarCell.h"
#include "menubar/KVXView.h"

namespace vantrel {

class KVXMenuBarSimulatorView : public KVXView, public KVXMenuBarCellStrip {
public:
    static constexpr std::string_view kClassName = "KVXMenuBarSimulatorView";
    // The one drag type the view offers and accepts.
    static constexpr std::string_view kCellPasteboardType = "com.veltrax.vantrel.menubarcell";
    // Widest a strip may become by drops, in points.
    static constexpr double kMaximumStripWidth = 320;
    static constexpr double kDragMarkerLineWidth = 3;
    static constexpr double kDragMarkerRadius = 3;
    // "No index": no marker, or a cell not in the view.
    static constexpr std::uint64_t kNotFound = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

    // Drag operations as bits of a mask.
    enum DragOperation : unsigned {
        DragOperationNone = 0,
        DragOperationCopy = 1,
        DragOperationMove = 16,
        DragOperationDelete = 32,
    };
    using DragOperationMask = unsigned;

    // What a drag hovering over or dropped on the view carries.
    struct DraggingInfo {
        // The view the drag started from, when it started in one of this
        // program's strips; null for any other source.
        const KVXMenuBarSimulatorView* source = nullptr;
        // The data of `kCellPasteboardType`; none when the drag lacks the type.
        std::optional<std::string> pasteboardData;
        // The operations the source allows.
        DragOperationMask sourceOperationMask = DragOperationNone;
        // The pointer, in the view's coordinates.
        KVXPoint location;
    };

    // What the platform drags when a drag starts: the cell's picture over the
    // cell's frame in the view.
    struct DraggingItem {
        KVXRect frame;
        KVXCellImage image;
    };

    // A rectangle of the view with its own tool tip.
    struct ToolTipRect {
        int tag;
        KVXRect rect;
    };

    static std::vector<std::string> draggedTypes();
    static std::string_view configurationChangeNotificationName();

    explicit KVXMenuBarSimulatorView(KVXRect frame = {});

    bool isItemSource() const { return isItemSource_; }
    // Asks for a redraw: the platform shows the two kinds of strip differently.
    void setIsItemSource(bool itemSource) override {
        isItemSource_ = itemSource;
        setNeedsDisplay();
    }

    const std::vector<std::unique_ptr<KVXMenuBarCell>>& menuBarCells() const { return menuBarCells_; }
    const std::vector<std::string>& toolTipStrings() const { return toolTipStrings_; }
    const std::map<int, std::size_t>& toolTipIndexesByTags() const { return toolTipIndexesByTags_; }
    // The tool-tip rectangles of the current layout, left to right.
    const std::vector<ToolTipRect>& toolTipRects() const { return toolTipRects_; }
    // The description of the cell being dragged out of this view, if any.
    const std::optional<KVXDictionary>& dragCellDescription() const { return dragCellDescription_; }
    std::uint64_t dragMarkerIndex() const { return dragMarkerIndex_; }

    std::size_t countOfMenuBarCells() const override { return menuBarCells_.size(); }
    // A programming error (std::logic_error) for an index out of range.
    KVXMenuBarCell* menuBarCellAtIndex(std::size_t index) const override;
    // The index of the very cell, or kNotFound.
    std::uint64_t indexOfCell(const KVXMenuBarCell* cell) const;
    // Where the cell starts in the strip (the widths of the cells before it,
    // 0); (0, 0) for a cell that is not in the view.
    KVXPoint locationOfCell(const KVXMenuBarCell* cell) const;

    // Appends the cell with its tool tip (none: an empty one). A gap shows its
    // frame here so that it can be seen and grabbed. Posts no change
    // notification; no cell does nothing.
    void addMenuBarCellToolTipString(std::unique_ptr<KVXMenuBarCell> cell, const std::string& toolTip = {}) override;
    // Removes the cell and its tool tip; posts no change notification.
    void removeMenuBarCellAtIndex(std::size_t index) override;

    // Lays the cells out again and asks for the view to be redrawn.
    void refreshCells() override;
    // Packs the cells from the left edge without gaps (numeric cells measure
    // their width first) and gives each its tool-tip rectangle and tag.
    void recomputeLayout();

    KVXMenuBarCell* cellAtPoint(KVXPoint point) const;
    // Whether the cell fits: always into an empty strip, otherwise while all
    // widths together stay within kMaximumStripWidth.
    bool hasRoomToInsertCell(const KVXMenuBarCell& cell) const;

    // Draws the insertion marker: a vertical line from the bottom ending in a
    // dot 4 points below the top.
    void drawDragMarkerAtXPosition(KVXCanvas& canvas, double x) const;
    void removeDragMarker();
    // Tells observers of the default notification centre that the user
    // changed the strip; the view is the notification's object.
    void sendChangeNotification();
    // Observers of that notification for this view.
    Token addConfigurationChangeObserver(ChangeObserver observer) override;
    void removeConfigurationChangeObserver(Token token) override;

    // Drag source.
    // Starts dragging the cell under the point: the item to drag, or none when
    // no cell is there (the event is then the base view's).
    std::optional<DraggingItem> mouseDown(KVXPoint point);
    // The property list of the dragged cell's description for the type; none
    // for another type or when no drag started here.
    std::optional<std::string> pasteboardItemProvideDataForType(std::string_view type) const;
    // Copy, move and delete within this program; nothing outside it.
    static DragOperationMask draggingSessionSourceOperationMaskForDraggingContext(bool withinApplication);
    // The drag that started here ended with the operation. A layout strip
    // whose cell was accepted nowhere (or thrown away) removes it and
    // notifies. Returns whether the cell was removed, so that the platform
    // shows its disappearing-item effect at the point.
    bool draggingSessionEndedAtPointOperation(KVXPoint point, DragOperation operation);

    // Drag destination. Entering and moving within the view place the marker
    // and answer the operation a drop would perform.
    DragOperationMask draggingEntered(const DraggingInfo& info) { return handleDragDestinationMessageFor(info); }
    DragOperationMask draggingUpdated(const DraggingInfo& info) { return handleDragDestinationMessageFor(info); }
    void draggingExited() { removeDragMarker(); }
    // Moves (same view) or copies (another strip) the dragged cell to the
    // marker and notifies; false, with the strip unchanged, when refused.
    bool performDragOperation(const DraggingInfo& info);

    // Changes a user makes without a drag (from the keyboard). Each does what
    // the corresponding drag does, change notification included, and answers
    // whether the strip changed; a palette refuses all of them.
    // Moves the cell at `from` before the cell at `marker` (the count of
    // cells: to the end), as a drag within the strip dropped there would.
    bool moveCellAtIndexToMarker(std::size_t from, std::size_t marker);
    // Removes the cell, as dragging it out of the strip would.
    bool removeCellByUser(std::size_t index);
    // Appends a copy of the source's cell, as a drop from that strip after
    // the last cell would: refused with the beep when it does not fit.
    bool copyCellFromView(const KVXMenuBarSimulatorView& source, std::size_t index);

    // The widths of all cells together: the room the strip needs.
    double totalWidth() const;

    // The tool tip of the rectangle with the tag; none for an unknown tag.
    std::optional<std::string> viewStringForToolTipPointUserData(int tag) const;

    void drawRect(KVXCanvas& canvas, const KVXRect& dirty) override;

private:
    DragOperationMask handleDragDestinationMessageFor(const DraggingInfo& info);
    // The source cell's index from a drop's data, or none (with a log line)
    // when the data is malformed or the index is not one of the source's cells.
    std::optional<std::size_t> sourceIndexOfDrop(const DraggingInfo& info) const;
    // Puts the source's cell at `from` before `marker` (both in range): moved
    // when the source is this strip, else a copy, refused with the beep when
    // it does not fit. Notifies when the strip took the cell.
    bool placeCellFromViewBeforeMarker(const KVXMenuBarSimulatorView& source, std::size_t from, std::size_t marker);
    void insertCell(std::size_t index, std::unique_ptr<KVXMenuBarCell> cell, std::string toolTip);
    void refuseDrop(std::string_view reason, std::string_view line);

    bool isItemSource_ = false;
    std::vector<std::unique_ptr<KVXMenuBarCell>> menuBarCells_;
    std::vector<std::string> toolTipStrings_;
    std::map<int, std::size_t> toolTipIndexesByTags_;
    std::vector<ToolTipRect> toolTipRects_;
    int nextToolTipTag_ = 1;
    std::optional<KVXDictionary> dragCellDescription_;
    std::uint64_t dragMarkerIndex_ = kNotFound;
};

}  // namespace vantrel
