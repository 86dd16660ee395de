/*
 * Exercises KVXMenuBarSimulatorView, a strip of menu-bar cells that lays them out from the left,
 * keeps one tool tip per cell, and rearranges them by drag and drop or by direct calls. The
 * fixture builds two 320 by 22 views: a palette marked as an item source and a layout strip. It
 * installs test services with a workspace that counts beeps, and it records the object of every
 * configuration-change notification. Helpers drive a whole drag as a session would: mouse down on
 * the source, pasteboard data for the cell, hover and drop on the destination, then the end of the
 * session at the source. Tests check layout, hit testing, marker placement, drawing order,
 * capacity, refused drops with their log lines, and which changes notify.
 */
#include "configuration/KVXMenuBarSimulatorView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/KVXLog.h"
#include "foundation/KVXNotificationCenter.h"
#include "foundation/KVXPropertyList.h"
#include "menubar/KVXSpacerMenuBarCell.h"
#include "tests/menubar/CellTestSupport.h"
#include "tests/support/FixedTextMeasurer.h"
#include "tests/support/RecordingCanvas.h"
#include "tests/support/TestServices.h"

using namespace vantrel;
using vantrel::test::RecordingCanvas;
using View = KVXMenuBarSimulatorView;

namespace {

// Also used as the status bar thickness, so every cell, tool-tip rect and hit test in these tests
// spans 22 points of height.
constexpr double kHeight = 22;

class BeepCountingWorkspace : public vantrel::test::RecordingWorkspace {
public:
    // Counts beeps instead of sounding them, so tests can expect exactly one beep for a cell that
    // does not fit and none otherwise.
    void beep() override { ++beeps; }
    int beeps = 0;
};

// Four cells of different kinds, so that an order can be read from the codes.
const std::vector<std::string> kFourCodes = {"KVXNumericMenuBarCell:P", "KVXGraphMenuBarCell:1N",
                                             "KVXSpacerMenuBarCell:N", "KVXNumericMenuBarCell:B"};

class KVXMenuBarSimulatorViewTest : public ::testing::Test {
protected:
    KVXMenuBarSimulatorViewTest() {
        // Set before any cell is made, so cells created by the helpers get a height of kHeight.
        KVXMenuBarCell::setStatusBarThickness(kHeight);
        services.workspace = workspace;
        services.install("com.veltrax.demo.vantrel");
        // As an item source the palette's cells are copied out rather than moved, are not removed
        // when a drag ends, and the palette refuses drops.
        palette.setIsItemSource(true);
        // Collects the object of each configuration-change notification, so tests can expect none
        // for edits made in code and exactly the changed view for user edits.
        observer = KVXNotificationCenter::defaultCenter().addObserver(
            View::configurationChangeNotificationName(), nullptr,
            [this](const KVXNotification& n) { notified.push_back(n.object); });
    }
    // Removes the observer because its callback captures this fixture, which is destroyed after
    // the test.
    ~KVXMenuBarSimulatorViewTest() override { KVXNotificationCenter::defaultCenter().removeObserver(observer); }

    static void fill(View& view, const std::vector<std::string>& codes, bool withToolTips = false) {
        for (std::size_t i = 0; i < codes.size(); ++i) {
            auto cell = KVXMenuBarCell::newMenuBarCellForStringCode(codes[i]);
            // A fatal assertion in a void helper only returns from the helper, so a bad code stops
            // the fill without ending the test.
            ASSERT_NE(cell, nullptr) << codes[i];
            // Without tool tips each cell still gets an empty tip entry; with them the tip is 'tip
            // ' plus the code, so tips can be traced through moves.
            view.addMenuBarCellToolTipString(std::move(cell), withToolTips ? "tip " + codes[i] : std::string());
        }
    }
    // Gaps of the given widths.
    static void fillWithWidths(View& view, const std::vector<double>& widths) {
        for (double w : widths) {
            // Spacer cells keep the width set here, as the offsets checked below show, so
            // positions can be given in exact numbers.
            auto cell = KVXMenuBarCell::newMenuBarCellForStringCode("KVXSpacerMenuBarCell:N");
            cell->setWidth(w);
            view.addMenuBarCellToolTipString(std::move(cell));
        }
    }
    static std::vector<std::string> codes(const View& view) {
        std::vector<std::string> result;
        for (const auto& cell : view.menuBarCells()) result.push_back(cell->stringCode());
        return result;
    }
    // Checks that the cells lie side by side from the left edge; their total width.
    static double expectPackedFromTheLeft(const View& view) {
        // Starts at 0 and advances by each width, so a gap or overlap anywhere fails at the next
        // cell; the returned total lets a caller compare it with totalWidth.
        double x = 0;
        for (const auto& cell : view.menuBarCells()) {
            EXPECT_DOUBLE_EQ(cell->offset(), x);
            x += cell->width();
        }
        return x;
    }
    // The pointer position that places the marker at the index: over that
    // cell, or right of every cell for the index past the last.
    static KVXPoint pointForMarker(const View& view, std::size_t marker) {
        if (marker < view.countOfMenuBarCells()) {
            const KVXMenuBarCell* cell = view.menuBarCellAtIndex(marker);
            // The centre of the cell, which the view maps to the marker before that cell.
            return {cell->offset() + cell->width() / 2, kHeight / 2};
        }
        // x 319 lies right of every cell while the cells total less than the frame width, and such
        // a point puts the marker at the count of cells.
        return {view.frame().width() - 1, kHeight / 2};
    }
    // Hovers the drag over the destination and drops it there.
    static bool dropOn(View& destination, const View::DraggingInfo& info) {
        // The drag must be entered before the drop, because performDragOperation without a placed
        // marker is refused and logged.
        const auto proposed = destination.draggingEntered(info);
        destination.draggingUpdated(info);
        // Short-circuits so that a destination which proposed no operation is never asked to
        // perform one.
        return proposed != View::DragOperationNone && destination.performDragOperation(info);
    }
    // A whole drag of the source's cell at `from`: started, hovered over the
    // destination at the marker (when there is one), dropped, and ended at
    // the source with the operation the drop performed.
    struct DragResult {
        bool accepted;
        // True when the source removed its own cell as the session ended.
        bool removedAtSource;
    };
    static DragResult drag(View& source, std::size_t from, View* destination, std::size_t marker) {
        // Mouse down both picks the cell and records the description the pasteboard data is built
        // from, so it must come before pasteboardItemProvideDataForType.
        const auto item = source.mouseDown(pointForMarker(source, from));
        EXPECT_TRUE(item.has_value());
        // The location starts empty and is set only when there is a destination.
        View::DraggingInfo info{&source,
                                source.pasteboardItemProvideDataForType(View::kCellPasteboardType),
                                View::draggingSessionSourceOperationMaskForDraggingContext(true),
                                {}};
        bool accepted = false;
        View::DragOperation operation = View::DragOperationNone;
        if (destination) {
            info.location = pointForMarker(*destination, marker);
            accepted = dropOn(*destination, info);
            // Picks the operation the session ends with: move on the same view, copy on another,
            // none when the drop is refused or there is no destination.
            if (accepted) operation = destination == &source ? View::DragOperationMove : View::DragOperationCopy;
        }
        // The end point lies outside the 320 by 22 strip.
        const bool removed = source.draggingSessionEndedAtPointOperation({400, 40}, operation);
        return {accepted, removed};
    }

    // Held for the whole test so that cell widths measured from text are fixed and repeatable.
    vantrel::test::FixedTextMeasurerScope metrics;
    std::shared_ptr<BeepCountingWorkspace> workspace = std::make_shared<BeepCountingWorkspace>();
    vantrel::test::TestServices services;
    // Both views are 320 wide, the width the capacity test below fills up to.
    View palette{KVXRect(0, 0, 320, kHeight)};
    View layout{KVXRect(0, 0, 320, kHeight)};
    KVXNotificationCenter::Token observer = 0;
    std::vector<const void*> notified;
};

TEST_F(KVXMenuBarSimulatorViewTest, StartsEmptyWithoutMarkerAndOffersOneType) {
    View view;
    EXPECT_EQ(view.countOfMenuBarCells(), 0u);
    // A fresh view has no tool tips and no drag in progress.
    EXPECT_TRUE(view.toolTipStrings().empty());
    EXPECT_TRUE(view.toolTipIndexesByTags().empty());
    EXPECT_FALSE(view.dragCellDescription().has_value());
    EXPECT_EQ(view.dragMarkerIndex(), 0x7fffffffffffffffu);
    EXPECT_EQ(View::draggedTypes(), std::vector<std::string>{"com.veltrax.vantrel.menubarcell"});
    EXPECT_EQ(View::configurationChangeNotificationName(), "MenuBarConfigurationDidChangeNotification");
}

TEST_F(KVXMenuBarSimulatorViewTest, AddingCellsLaysThemOutWithToolTipsAndNoNotification) {
    // A null cell is ignored along with its tool tip, so only three cells follow.
    layout.addMenuBarCellToolTipString(nullptr, "ignored");
    fill(layout, {"KVXNumericMenuBarCell:P", "KVXSpacerMenuBarCell:N"});
    layout.addMenuBarCellToolTipString(KVXMenuBarCell::newMenuBarCellForStringCode("KVXGraphMenuBarCell:1N"), "graph");
    ASSERT_EQ(layout.countOfMenuBarCells(), 3u);
    // Cells added without a tip still take an empty entry, which keeps tips aligned with cells by
    // index.
    EXPECT_EQ(layout.toolTipStrings(), (std::vector<std::string>{"", "", "graph"}));
    // A spacer shows its layout frame once it is added to the layout strip.
    EXPECT_TRUE(static_cast<KVXSpacerMenuBarCell*>(layout.menuBarCellAtIndex(1))->isShowingLayoutFrame());

    double x = 0;
    ASSERT_EQ(layout.toolTipRects().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const KVXMenuBarCell* cell = layout.menuBarCellAtIndex(i);
        EXPECT_DOUBLE_EQ(cell->offset(), x) << i;
        EXPECT_DOUBLE_EQ(layout.locationOfCell(cell).x, x) << i;
        EXPECT_EQ(layout.indexOfCell(cell), i);
        const auto& tip = layout.toolTipRects()[i];
        // Each tool-tip rect spans its cell exactly: the same left edge and width, and the full
        // strip height.
        EXPECT_DOUBLE_EQ(tip.rect.minX(), x);
        EXPECT_DOUBLE_EQ(tip.rect.width(), cell->width());
        EXPECT_DOUBLE_EQ(tip.rect.height(), kHeight);
        // The tag maps back to the cell index, which is how the view finds the tip string for a
        // tag.
        EXPECT_EQ(layout.toolTipIndexesByTags().at(tip.tag), i);
        x += cell->width();
    }
    EXPECT_EQ(layout.viewStringForToolTipPointUserData(layout.toolTipRects()[2].tag), "graph");
    EXPECT_EQ(layout.viewStringForToolTipPointUserData(layout.toolTipRects()[0].tag), "");
    // Adding cells in code is not a configuration change, so nothing notifies.
    EXPECT_TRUE(notified.empty());
}

TEST_F(KVXMenuBarSimulatorViewTest, RemovingACellTakesItsToolTipAndRetiresOldTags) {
    fill(layout, kFourCodes, true);
    // The tag of the last cell, taken before the removal shifts it.
    const int oldTag = layout.toolTipRects()[3].tag;
    layout.removeMenuBarCellAtIndex(1);
    EXPECT_EQ(codes(layout), (std::vector<std::string>{kFourCodes[0], kFourCodes[2], kFourCodes[3]}));
    EXPECT_EQ(layout.toolTipStrings(),
              (std::vector<std::string>{"tip " + kFourCodes[0], "tip " + kFourCodes[2], "tip " + kFourCodes[3]}));
    // Every tool tip is registered again with fresh tags, so the old tag of the still-present last
    // cell no longer resolves, while its new tag at index 2 does.
    EXPECT_EQ(layout.viewStringForToolTipPointUserData(oldTag), std::nullopt);
    EXPECT_EQ(layout.viewStringForToolTipPointUserData(layout.toolTipRects()[2].tag), "tip " + kFourCodes[3]);
    EXPECT_DOUBLE_EQ(layout.menuBarCellAtIndex(1)->offset(), layout.menuBarCellAtIndex(0)->width());
    // With three cells left, index 3 is out of range for both removal and lookup, and both throw
    // std::logic_error instead of ignoring the call.
    EXPECT_THROW(layout.removeMenuBarCellAtIndex(3), std::logic_error);
    EXPECT_THROW(layout.menuBarCellAtIndex(3), std::logic_error);
    EXPECT_TRUE(notified.empty());
}

TEST_F(KVXMenuBarSimulatorViewTest, LayoutMeasuresNumericCellsAgain) {
    fill(layout, {"KVXNumericMenuBarCell:P"});
    layout.menuBarCellAtIndex(0)->setWidth(5);
    layout.refreshCells();
    // The width of 5 is discarded when the cells are refreshed; under the fixed measurer the
    // numeric cell comes back at 22, the same as kHeight.
    EXPECT_DOUBLE_EQ(layout.menuBarCellAtIndex(0)->width(), kHeight);
}

TEST_F(KVXMenuBarSimulatorViewTest, FindsCellsByPointAndIdentity) {
    // The cells span [0,10) and [10,30) across, and [0,22) in height.
    fillWithWidths(layout, {10, 20});
    const KVXMenuBarCell* first = layout.menuBarCellAtIndex(0);
    const KVXMenuBarCell* second = layout.menuBarCellAtIndex(1);
    const struct {
        KVXPoint point;
        const KVXMenuBarCell* cell;
    } cases[] = {{{0, 0}, first},    {{9.9, 21}, first}, {{10, 5}, second}, {{29.9, 5}, second},
                 {{30, 5}, nullptr}, {{5, 22}, nullptr}, {{-1, 5}, nullptr}};
    // The cases show half-open edges: x 10 belongs to the second cell, while x 30, y 22 and a
    // negative x hit no cell.
    for (const auto& c : cases) EXPECT_EQ(layout.cellAtPoint(c.point), c.cell) << c.point.x << "," << c.point.y;

    // A cell that was never added has index kNotFound, and its location falls back to x 0.
    const KVXSpacerMenuBarCell stranger;
    EXPECT_EQ(layout.indexOfCell(&stranger), View::kNotFound);
    EXPECT_DOUBLE_EQ(layout.locationOfCell(&stranger).x, 0);
    EXPECT_DOUBLE_EQ(layout.locationOfCell(second).x, 10);
}

TEST_F(KVXMenuBarSimulatorViewTest, StartingADragDescribesTheCellUnderThePointer) {
    fill(layout, kFourCodes);
    // x 319 is past the four cells, so no drag starts and there is no description or pasteboard
    // data.
    EXPECT_FALSE(layout.mouseDown({319, 5}).has_value());
    EXPECT_FALSE(layout.dragCellDescription().has_value());
    EXPECT_EQ(layout.pasteboardItemProvideDataForType(View::kCellPasteboardType), std::nullopt);

    const KVXMenuBarCell* cell = layout.menuBarCellAtIndex(2);
    const auto item = layout.mouseDown({cell->offset() + 1, 3});
    ASSERT_TRUE(item.has_value());
    // The dragging item covers the cell's frame, and its image has the cell's width.
    EXPECT_DOUBLE_EQ(item->frame.minX(), cell->offset());
    EXPECT_DOUBLE_EQ(item->frame.width(), cell->width());
    EXPECT_DOUBLE_EQ(item->frame.height(), cell->height());
    EXPECT_DOUBLE_EQ(item->image.size().width, cell->width());

    // The pasteboard data is this dictionary written as an XML property list: the cell's index in
    // the source and its string code.
    const KVXDictionary expected{{"CellIndex", KVXValue(2)}, {"CellCode", KVXValue(kFourCodes[2])}};
    EXPECT_EQ(layout.dragCellDescription(), expected);
    const auto data = layout.pasteboardItemProvideDataForType(View::kCellPasteboardType);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(KVXPropertyList::fromXML(*data), KVXValue(expected));
    // Any other pasteboard type gets no data.
    EXPECT_EQ(layout.pasteboardItemProvideDataForType("text/plain"), std::nullopt);
}

TEST_F(KVXMenuBarSimulatorViewTest, SourceOffersCopyMoveAndDeleteOnlyWithinTheProgram) {
    // Within the program a source allows copy, move and delete; outside it, nothing.
    EXPECT_EQ(View::draggingSessionSourceOperationMaskForDraggingContext(true),
              View::DragOperationCopy | View::DragOperationMove | View::DragOperationDelete);
    EXPECT_EQ(View::draggingSessionSourceOperationMaskForDraggingContext(false), View::DragOperationNone);
}

TEST_F(KVXMenuBarSimulatorViewTest, HoveringPlacesTheMarkerAndProposesAnOperation) {
    fill(palette, {"KVXStateMenuBarCell:T"});
    fill(layout, {"KVXNumericMenuBarCell:P", "KVXSpacerMenuBarCell:N"});
    const std::string data = "<plist/>";  // hovering never reads the data
    const auto all = View::draggingSessionSourceOperationMaskForDraggingContext(true);
    // Over the second cell the marker goes to 1; x 300 is past both cells and puts it at 2, the
    // count.
    const KVXPoint overSecond = pointForMarker(layout, 1), pastEnd{300, 5};
    const struct {
        const char* name;
        View* destination;
        View::DraggingInfo info;
        unsigned operation;
        std::uint64_t marker;
    } cases[] = {
        {"own cell", &layout, {&layout, data, all, overSecond}, View::DragOperationMove, 1},
        {"past the cells", &layout, {&layout, data, all, pastEnd}, View::DragOperationMove, 2},
        {"from the palette", &layout, {&palette, data, all, overSecond}, View::DragOperationCopy, 1},
        {"move not allowed", &layout, {&layout, data, View::DragOperationCopy, overSecond}, View::DragOperationNone, 1},
        {"onto the palette", &palette, {&layout, data, all, pastEnd}, View::DragOperationNone, View::kNotFound},
        {"without the type",
         &layout,
         {&layout, std::nullopt, all, overSecond},
         View::DragOperationNone,
         View::kNotFound},
        {"from another program", &layout, {nullptr, data, all, overSecond}, View::DragOperationNone, View::kNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Entering and updating propose the same operation for the same info.
        EXPECT_EQ(c.destination->draggingEntered(c.info), c.operation);
        EXPECT_EQ(c.destination->draggingUpdated(c.info), c.operation);
        // The marker is set even when no operation is allowed, as in the move-not-allowed case,
        // but stays kNotFound for a palette destination, missing data or a source from another
        // program.
        EXPECT_EQ(c.destination->dragMarkerIndex(), c.marker);
        c.destination->draggingExited();
        // Exiting clears the marker in every case.
        EXPECT_EQ(c.destination->dragMarkerIndex(), View::kNotFound);
    }
    // Hovering changes nothing, so nothing notifies.
    EXPECT_TRUE(notified.empty());
}

TEST_F(KVXMenuBarSimulatorViewTest, MovesWithinTheStripAlwaysNotify) {
    const struct {
        const char* name;
        std::size_t from;
        std::size_t marker;
        // The expected final order, as indexes into kFourCodes.
        std::vector<std::size_t> order;
    } cases[] = {
        {"index 2 to marker 0", 2, 0, {2, 0, 1, 3}}, {"index 0 to marker 3 of 4", 0, 3, {1, 2, 0, 3}},
        {"onto itself", 1, 1, {0, 1, 2, 3}},         {"just right of itself", 1, 2, {0, 1, 2, 3}},
        {"to the end", 0, 4, {1, 2, 3, 0}},          {"last to the front", 3, 0, {3, 0, 1, 2}},
    };
    // The marker counts positions before the move: taking index 0 to marker 3 lands it before the
    // old fourth cell, giving 1,2,0,3, while markers 1 and 2 around index 1 leave the order
    // unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        View strip{KVXRect(0, 0, 320, kHeight)};
        fill(strip, kFourCodes, true);
        // Cleared after filling so only the drag's notifications are counted.
        notified.clear();

        const DragResult result = drag(strip, c.from, &strip, c.marker);
        EXPECT_TRUE(result.accepted);
        // The source reports no removal for a move within itself; the drop has already rearranged
        // the cells.
        EXPECT_FALSE(result.removedAtSource);
        std::vector<std::string> expectedCodes, expectedTips;
        for (std::size_t i : c.order) {
            expectedCodes.push_back(kFourCodes[i]);
            expectedTips.push_back("tip " + kFourCodes[i]);
        }
        EXPECT_EQ(codes(strip), expectedCodes);
        // Tips travel with their cells.
        EXPECT_EQ(strip.toolTipStrings(), expectedTips);
        expectPackedFromTheLeft(strip);
        EXPECT_EQ(strip.dragMarkerIndex(), View::kNotFound);
        EXPECT_FALSE(strip.dragCellDescription().has_value());
        // Exactly one notification, from the strip, even when the order did not change.
        EXPECT_EQ(notified, std::vector<const void*>{&strip});
    }
}

TEST_F(KVXMenuBarSimulatorViewTest, PaletteCellsAreCopiedToTheMarker) {
    const struct {
        const char* name;
        std::vector<std::string> layoutCodes;
        std::size_t marker;
        std::vector<std::string> expected;
    } cases[] = {
        {"into an empty strip", {}, 0, {"KVXStateMenuBarCell:T"}},
        {"between two cells",
         {"KVXNumericMenuBarCell:P", "KVXNumericMenuBarCell:B"},
         1,
         {"KVXNumericMenuBarCell:P", "KVXStateMenuBarCell:T", "KVXNumericMenuBarCell:B"}},
        {"after the last cell", {"KVXNumericMenuBarCell:P"}, 1, {"KVXNumericMenuBarCell:P", "KVXStateMenuBarCell:T"}},
    };
    // Index 1 of the palette is the state cell, so every case copies that one.
    fill(palette, {"KVXSpacerMenuBarCell:N", "KVXStateMenuBarCell:T"}, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        View strip{KVXRect(0, 0, 320, kHeight)};
        fill(strip, c.layoutCodes);
        notified.clear();

        const DragResult result = drag(palette, 1, &strip, c.marker);
        EXPECT_TRUE(result.accepted);
        EXPECT_FALSE(result.removedAtSource);
        EXPECT_EQ(codes(strip), c.expected);
        // The copied cell arrives with an empty tip, not the palette's tip.
        EXPECT_EQ(strip.toolTipStrings()[c.marker], "");
        // The strip holds a new cell object rather than the palette's own, and the palette keeps
        // both of its cells.
        EXPECT_NE(strip.menuBarCellAtIndex(c.marker), palette.menuBarCellAtIndex(1));
        EXPECT_EQ(codes(palette), (std::vector<std::string>{"KVXSpacerMenuBarCell:N", "KVXStateMenuBarCell:T"}));
        EXPECT_EQ(notified, std::vector<const void*>{&strip});
    }
}

TEST_F(KVXMenuBarSimulatorViewTest, AFullStripRefusesACellWithABeep) {
    const struct {
        std::vector<double> layoutWidths;
        double paletteWidth;
        bool accepted;
    } cases[] = {
        {{100, 100, 100}, 30, false},
        {{100, 100, 100}, 20, true},
        {{300}, 21, false},
        {{}, 400, true},  // an empty strip takes any cell
    };
    // The strip is 320 wide: 300 plus 20 reaches 320 exactly and fits, 300 plus 30 or 21 overflows
    // and is refused, and an empty strip accepts even a 400-wide cell.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.layoutWidths.size() << " cells + " << c.paletteWidth);
        View source{KVXRect(0, 0, 320, kHeight)}, strip{KVXRect(0, 0, 320, kHeight)};
        // As a palette the source keeps its cell however the drop ends, so the count check at the
        // end holds in both outcomes.
        source.setIsItemSource(true);
        fillWithWidths(source, {c.paletteWidth});
        fillWithWidths(strip, c.layoutWidths);
        const int beepsBefore = workspace->beeps;
        notified.clear();

        // Drops at the marker past the last cell.
        const DragResult result = drag(source, 0, &strip, strip.countOfMenuBarCells());
        EXPECT_EQ(result.accepted, c.accepted);
        EXPECT_EQ(strip.countOfMenuBarCells(), c.layoutWidths.size() + (c.accepted ? 1 : 0));
        // A refused cell beeps once and sends no notification.
        EXPECT_EQ(workspace->beeps - beepsBefore, c.accepted ? 0 : 1);
        EXPECT_EQ(notified.size(), c.accepted ? 1u : 0u);
        EXPECT_EQ(strip.dragMarkerIndex(), View::kNotFound);
        EXPECT_EQ(source.countOfMenuBarCells(), 1u);
    }
}

TEST_F(KVXMenuBarSimulatorViewTest, CellsAcceptedNowhereLeaveLayoutStripsButNotThePalette) {
    using Op = View::DragOperation;
    const struct {
        const char* name;
        bool fromPalette;
        bool droppedOnPalette;
        Op operation;  // at the end of the drag, when not dropped on the palette
        bool removed;
    } cases[] = {
        {"layout cell onto the palette", false, true, View::DragOperationNone, true},
        {"layout cell nowhere", false, false, View::DragOperationNone, true},
        {"layout cell onto the trash", false, false, View::DragOperationDelete, true},
        {"layout cell copied elsewhere", false, false, View::DragOperationCopy, false},
        {"palette cell nowhere", true, false, View::DragOperationNone, false},
        {"palette cell onto the palette", true, true, View::DragOperationNone, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        View source{KVXRect(0, 0, 320, kHeight)}, target{KVXRect(0, 0, 320, kHeight)};
        // The source is a palette or a layout, while the target is always a palette, which refuses
        // every drop.
        source.setIsItemSource(c.fromPalette);
        target.setIsItemSource(true);
        fill(source, {"KVXNumericMenuBarCell:P", "KVXStateMenuBarCell:T", "KVXNumericMenuBarCell:B"}, true);
        fill(target, {"KVXSpacerMenuBarCell:N"});
        notified.clear();

        bool removed;
        // On the palette the drop is refused, so the drag helper ends the session with no
        // operation.
        if (c.droppedOnPalette) {
            removed = drag(source, 1, &target, 0).removedAtSource;
        } else {
            // Without a destination only the mouse down and the session end happen, so the case's
            // operation alone decides.
            source.mouseDown(pointForMarker(source, 1));
            removed = source.draggingSessionEndedAtPointOperation({500, 50}, c.operation);
        }
        // A layout cell is removed on no operation or delete and kept on copy; a palette cell is
        // kept in each case.
        EXPECT_EQ(removed, c.removed);
        const std::vector<std::string> kept = {"KVXNumericMenuBarCell:P", "KVXStateMenuBarCell:T",
                                               "KVXNumericMenuBarCell:B"};
        const std::vector<std::string> afterRemoval = {"KVXNumericMenuBarCell:P", "KVXNumericMenuBarCell:B"};
        EXPECT_EQ(codes(source), c.removed ? afterRemoval : kept);
        // Tips stay one per cell after a removal.
        EXPECT_EQ(source.toolTipStrings().size(), source.countOfMenuBarCells());
        EXPECT_EQ(codes(target), std::vector<std::string>{"KVXSpacerMenuBarCell:N"});
        // A removal at the end of a drag is a user change and notifies with the source as the
        // object.
        EXPECT_EQ(notified, c.removed ? std::vector<const void*>{&source} : std::vector<const void*>{});
        // The drag description is cleared however the session ended.
        EXPECT_FALSE(source.dragCellDescription().has_value());
    }
}

TEST_F(KVXMenuBarSimulatorViewTest, BadDropsAreRefusedAndLogged) {
    fill(palette, {"KVXStateMenuBarCell:T", "KVXSpacerMenuBarCell:N"});
    const std::vector<std::string> layoutCodes = {"KVXNumericMenuBarCell:P", "KVXNumericMenuBarCell:B",
                                                  "KVXGraphMenuBarCell:1N"};
    fill(layout, layoutCodes);
    auto plist = [](const KVXValue& value) { return *KVXPropertyList::toXML(value); };
    // Builds a well-formed description with the given CellIndex, so only the index can be at
    // fault.
    auto description = [&](const KVXValue& index) {
        return plist(KVXValue(KVXDictionary{{"CellIndex", index}, {"CellCode", KVXValue("KVXStateMenuBarCell:T")}}));
    };
    const struct {
        const char* name;
        const View* source;
        std::string data;
        // A fragment that must appear in a log line.
        const char* logged;
    } cases[] = {
        {"not a property list", &palette, "CellIndex=0", "malformed cell description 'CellIndex=0'"},
        {"an array", &palette, plist(KVXValue(KVXArray{KVXValue(0)})), "malformed cell description"},
        {"a string", &palette, plist(KVXValue("KVXStateMenuBarCell:T")), "malformed cell description"},
        {"no index", &palette, plist(KVXValue(KVXDictionary{{"CellCode", KVXValue("x")}})), "invalid cell index none"},
        {"index past the source's cells", &palette, description(KVXValue(2)), "invalid cell index 2 (source has 2"},
        {"negative index", &palette, description(KVXValue(-1)), "invalid cell index -1"},
        {"index as text", &palette, description(KVXValue("0")), "invalid cell index"},
        {"moved index past the cells", &layout, description(KVXValue(3)), "invalid cell index 3 (source has 3"},
        {"another program", nullptr, description(KVXValue(0)), "discarding drag operation from outside this program"},
    };
    // Index 2 fails against the palette's two cells and index 3 against the layout's three when
    // the layout is itself the source: the index is checked against the source named in the drop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KVXLogCapture log;
        notified.clear();
        // The marker is placed as by a hover from this program, then the drop
        // carries the case's source and data.
        layout.draggingEntered({&palette, std::string("<plist/>"), View::DragOperationCopy, {300, 5}});
        // x 300 is past the three cells, so the marker is 3 before each drop.
        ASSERT_EQ(layout.dragMarkerIndex(), 3u);

        // The drop carries the full operation mask but is refused on its data or source alone.
        EXPECT_FALSE(layout.performDragOperation(
            {c.source, c.data, View::draggingSessionSourceOperationMaskForDraggingContext(true), {300, 5}}));
        EXPECT_TRUE(log.contains(c.logged)) << (log.lines().empty() ? "no log line" : log.lines().front());
        EXPECT_EQ(codes(layout), layoutCodes);
        // A refused drop also clears the marker, which the next iteration sets again.
        EXPECT_EQ(layout.dragMarkerIndex(), View::kNotFound);
        EXPECT_TRUE(notified.empty());
    }
}

TEST_F(KVXMenuBarSimulatorViewTest, DropsWithoutMarkerOrTypeAreRefused) {
    fill(palette, {"KVXStateMenuBarCell:T"});
    // Starts a drag on the palette's only cell to get well-formed pasteboard data.
    palette.mouseDown({1, 1});
    const auto data = palette.pasteboardItemProvideDataForType(View::kCellPasteboardType);
    KVXLogCapture log;

    // No hover came first, so there is no marker and the drop is refused with this log line.
    EXPECT_FALSE(layout.performDragOperation({&palette, data, View::DragOperationCopy, {1, 1}}));
    EXPECT_TRUE(log.contains("KVXMenuBarSimulatorView: discarding drag operation due to invalid insertion index.\n"));

    log.clear();
    // Entering with data puts the marker at 0 in the empty strip.
    layout.draggingEntered({&palette, data, View::DragOperationCopy, {1, 1}});
    // A drop without data of the cell type is then refused without a log line.
    EXPECT_FALSE(layout.performDragOperation({&palette, std::nullopt, View::DragOperationCopy, {1, 1}}));
    EXPECT_TRUE(log.lines().empty());

    EXPECT_EQ(layout.countOfMenuBarCells(), 0u);
    EXPECT_TRUE(notified.empty());
}

TEST_F(KVXMenuBarSimulatorViewTest, DrawsBackgroundEdgeCellsAndTheMarker) {
    fillWithWidths(palette, {20});
    // The layout cells span 0 to 10 and 10 to 40.
    fillWithWidths(layout, {10, 30});
    auto accentShapes = [](const RecordingCanvas& canvas) {
        std::vector<std::string> result;
        for (const auto& op : canvas.operations()) {
            // Only accent-coloured operations belong to the marker.
            if (op.color == KVXColor::systemColor(KVXSystemColor::ControlAccent)) {
                result.push_back(vantrel::test::describe(op));
            }
        }
        return result;
    };
    const struct {
        std::optional<double> pointerX;  // none: no drag hovers
        std::vector<std::string> accent;
    } cases[] = {
        {std::nullopt, {}},
        {5, {"stroke ControlAccent lw=3: M(0,0) L(0,18)", "fill ControlAccent lw=1: Oval(-3,15,6,6)"}},
        {15, {"stroke ControlAccent lw=3: M(10,0) L(10,18)", "fill ControlAccent lw=1: Oval(7,15,6,6)"}},
        {100, {"stroke ControlAccent lw=3: M(40,0) L(40,18)", "fill ControlAccent lw=1: Oval(37,15,6,6)"}},
    };
    // x 5 and 15 lie in the first and second cells and put the marker at their left edges, 0 and
    // 10; x 100 is past both and puts it at 40. The marker is a 3-wide line from y 0 to 18 and a
    // dot of radius 3 centred at (x, 18).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pointerX ? *c.pointerX : -1);
        // Clears any marker left by the previous case before this one is set.
        layout.draggingExited();
        if (c.pointerX) layout.draggingEntered({&palette, std::string(), View::DragOperationCopy, {*c.pointerX, 5}});
        RecordingCanvas canvas;
        layout.drawRect(canvas, layout.bounds());
        const auto shapes = vantrel::test::describeShapes(canvas);
        ASSERT_GE(shapes.size(), 2u);
        // The background fills the bounds, then a one-point line is stroked at y 0.5 across the
        // width less one.
        EXPECT_EQ(shapes[0], "fill WindowBackground lw=1: Rect(0,0,320,22)");
        EXPECT_EQ(shapes[1], "stroke SecondaryLabel lw=1: M(0,0.5) L(319,0.5)");
        EXPECT_EQ(accentShapes(canvas), c.accent);
    }
}

TEST_F(KVXMenuBarSimulatorViewTest, MarkerIsDrawnRightAfterTheCellItPrecedes) {
    fillWithWidths(palette, {20});
    fill(layout, {"KVXNumericMenuBarCell:P", "KVXNumericMenuBarCell:B"});
    const KVXColor accent = KVXColor::systemColor(KVXSystemColor::ControlAccent);
    // Marker 0 comes after the first cell's drawing and before the second's;
    // marker 1 after the second cell's, as the last thing drawn.
    const struct {
        std::size_t marker;
        bool drawnLast;
    } cases[] = {{0, false}, {1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marker);
        layout.draggingEntered({&palette, std::string(), View::DragOperationCopy, pointForMarker(layout, c.marker)});
        RecordingCanvas canvas;
        layout.drawRect(canvas, layout.bounds());
        const auto& ops = canvas.operations();
        std::size_t first = 0;
        while (first < ops.size() && !(ops[first].color == accent)) ++first;
        // The marker is drawn as two accent operations in a row, the line and then the dot.
        ASSERT_LT(first + 1, ops.size());
        EXPECT_EQ(ops[first + 1].color, accent);
        EXPECT_GT(first, 2u);  // background, edge and the first cell come before
        // For the last marker nothing is drawn after the dot.
        EXPECT_EQ(first + 2 == ops.size(), c.drawnLast);
    }
}

TEST_F(KVXMenuBarSimulatorViewTest, ChangesWithoutADragActLikeTheDragAndNotify) {
    enum class Op { Move, Remove, Copy };
    // The palette: a state cell, and a gap wider than any strip, which fits
    // only into an empty one.
    fill(palette, {"KVXStateMenuBarCell:T"}, true);
    // Palette index 1: copying it into the four-cell strip is the case that beeps.
    fillWithWidths(palette, {View::kMaximumStripWidth});
    const struct {
        const char* name;
        Op op;
        bool emptyLayout;
        std::size_t index;
        std::size_t marker;  // moves only
        bool changed;
        std::vector<std::size_t> order;  // of kFourCodes; 9 stands for the palette's state cell
        bool beep;
    } cases[] = {
        {"move 2 to marker 0", Op::Move, false, 2, 0, true, {2, 0, 1, 3}, false},
        {"move 0 to marker 3", Op::Move, false, 0, 3, true, {1, 2, 0, 3}, false},
        {"move left by one", Op::Move, false, 1, 0, true, {1, 0, 2, 3}, false},
        {"move right by one", Op::Move, false, 1, 3, true, {0, 2, 1, 3}, false},
        {"move to the end", Op::Move, false, 0, 4, true, {1, 2, 3, 0}, false},
        {"move onto itself", Op::Move, false, 1, 1, true, {0, 1, 2, 3}, false},
        {"move from past the cells", Op::Move, false, 4, 0, false, {0, 1, 2, 3}, false},
        {"move to past the end", Op::Move, false, 0, 5, false, {0, 1, 2, 3}, false},
        {"remove the second", Op::Remove, false, 1, 0, true, {0, 2, 3}, false},
        {"remove the last", Op::Remove, false, 3, 0, true, {0, 1, 2}, false},
        {"remove past the cells", Op::Remove, false, 4, 0, false, {0, 1, 2, 3}, false},
        {"copy to the end", Op::Copy, false, 0, 0, true, {0, 1, 2, 3, 9}, false},
        {"copy into an empty strip", Op::Copy, true, 0, 0, true, {9}, false},
        {"copy what does not fit", Op::Copy, false, 1, 0, false, {0, 1, 2, 3}, true},
        {"copy past the palette's cells", Op::Copy, false, 2, 0, false, {0, 1, 2, 3}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        View strip{KVXRect(0, 0, 320, kHeight)};
        if (!c.emptyLayout) fill(strip, kFourCodes, true);
        notified.clear();
        const int beepsBefore = workspace->beeps;

        // Direct calls keep the drag rules: a marker beyond the count (5 of 4), an index beyond
        // the cells or a palette index past its two cells returns false without a notification.
        bool changed = false;
        switch (c.op) {
            case Op::Move:
                changed = strip.moveCellAtIndexToMarker(c.index, c.marker);
                break;
            case Op::Remove:
                changed = strip.removeCellByUser(c.index);
                break;
            case Op::Copy:
                // The copied cell lands at the end of the strip in these cases.
                changed = strip.copyCellFromView(palette, c.index);
                break;
        }
        EXPECT_EQ(changed, c.changed);
        std::vector<std::string> expectedCodes, expectedTips;
        for (std::size_t i : c.order) {
            expectedCodes.push_back(i == 9 ? "KVXStateMenuBarCell:T" : kFourCodes[i]);
            expectedTips.push_back(i == 9 ? "" : "tip " + kFourCodes[i]);
        }
        EXPECT_EQ(codes(strip), expectedCodes);
        EXPECT_EQ(strip.toolTipStrings(), expectedTips);
        // After each call the cells stay packed from the left, and totalWidth equals their sum.
        EXPECT_DOUBLE_EQ(strip.totalWidth(), expectPackedFromTheLeft(strip));
        EXPECT_EQ(notified, c.changed ? std::vector<const void*>{&strip} : std::vector<const void*>{});
        EXPECT_EQ(workspace->beeps - beepsBefore, c.beep ? 1 : 0);
        // The palette keeps both of its cells after each case.
        EXPECT_EQ(codes(palette)[0], "KVXStateMenuBarCell:T");
        EXPECT_EQ(palette.countOfMenuBarCells(), 2u);
    }
}

TEST_F(KVXMenuBarSimulatorViewTest, APaletteAndACopyOntoItselfRefuseChangesWithoutADrag) {
    fill(palette, {"KVXStateMenuBarCell:T", "KVXNumericMenuBarCell:P"});
    fill(layout, {"KVXNumericMenuBarCell:B"});
    // A palette refuses user moves, user removals and copies into it.
    EXPECT_FALSE(palette.moveCellAtIndexToMarker(1, 0));
    EXPECT_FALSE(palette.removeCellByUser(0));
    EXPECT_FALSE(palette.copyCellFromView(layout, 0));
    // A view cannot copy a cell from itself.
    EXPECT_FALSE(layout.copyCellFromView(layout, 0));
    EXPECT_EQ(codes(palette), (std::vector<std::string>{"KVXStateMenuBarCell:T", "KVXNumericMenuBarCell:P"}));
    EXPECT_EQ(codes(layout), std::vector<std::string>{"KVXNumericMenuBarCell:B"});
    EXPECT_TRUE(notified.empty());
    // These refusals are silent, with no beep, unlike a copy that does not fit.
    EXPECT_EQ(workspace->beeps, 0);
}

}  // namespace
