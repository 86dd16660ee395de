/*
 * Exercises the menu-bar view, which owns an ordered list of cells and gives each cell an offset
 * equal to the summed widths before it. It pushes that total as the length of the status item it
 * owns and fills. Opening the attached menu highlights the view and every cell before the delegate
 * hears of it, and closing clears them before the close is reported. Drawing asks the status item
 * for its background and then draws each cell in its slot. A narrower form can be measured with
 * lengthInForm without effect and is applied only by setForm.
 */
#include "menubar/KVXMenuBarView.h"

#include <gtest/gtest.h>

#include "foundation/KVXLog.h"
#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXMenu.h"
#include "menubar/KVXTextMenuBarCell.h"
#include "tests/support/TestStatusBar.h"
#include "tests/support/FixedTextMeasurer.h"
#include "tests/support/RecordingCanvas.h"

using namespace vantrel;
using vantrel::test::TestStatusItem;

namespace {

std::unique_ptr<KVXMenuBarCell> cellOfWidth(double width) {
    auto cell = std::make_unique<KVXMenuBarCell>();
    cell->setWidth(width);
    return cell;
}

// Records each callback with the highlight of every cell at that moment.
class RecordingDelegate : public KVXMenuBarViewDelegate {
public:
    // Reads the view at the moment of each callback, so the string shows whether highlighting
    // already changed. "open menu H111" means a menu was passed and the view and all three cells
    // were highlighted. Holds a reference, so it must not outlive the view.
    explicit RecordingDelegate(const KVXMenuBarView& view) : view_(view) {}
    void menuWillOpen(KVXMenu* menu) override { events.push_back(event("open", menu)); }
    void menuDidClose(KVXMenu* menu) override { events.push_back(event("close", menu)); }
    std::vector<std::string> events;

private:
    std::string event(const char* name, KVXMenu* menu) {
        std::string s = std::string(name) + (menu ? " menu" : " none") + (view_.isHighlighted() ? " H" : " -");
        for (std::size_t i = 0; i < view_.countOfMenuBarCells(); ++i) {
            s += view_.menuBarCellAtIndex(i)->isHighlighted() ? "1" : "0";
        }
        return s;
    }
    const KVXMenuBarView& view_;
};

class KVXMenuBarViewTest : public ::testing::Test {
protected:
    // Thickness 22 is set class-wide before any cell is built. The widths 20, 5 and 30 give
    // offsets 0, 20 and 25 and a length of 55.
    KVXMenuBarViewTest() {
        KVXMenuBarCell::setStatusBarThickness(22);
        auto owned = std::make_unique<TestStatusItem>();
        item = owned.get();
        view.setStatusItem(std::move(owned));
        for (double w : {20.0, 5.0, 30.0}) view.addMenuBarCell(cellOfWidth(w));
    }
    // Resets the class-wide graph factor that the refresh test halves, so later tests start at
    // 1.0.
    ~KVXMenuBarViewTest() override { KVXGraphMenuBarCell::setWidthScalingFactor(1.0); }

    std::vector<double> offsets() const {
        std::vector<double> result;
        for (std::size_t i = 0; i < view.countOfMenuBarCells(); ++i) {
            result.push_back(view.menuBarCellAtIndex(i)->offset());
        }
        return result;
    }

    test::FixedTextMeasurerScope metrics;
    KVXMenuBarView view;
    TestStatusItem* item = nullptr;
};

TEST_F(KVXMenuBarViewTest, LaysCellsOutSideBySide) {
    EXPECT_EQ(item->content(), &view);
    EXPECT_EQ(offsets(), (std::vector<double>{0, 20, 25}));
    EXPECT_EQ(item->length(), 55);
    const int redraws = item->needsDisplayCount;
    // Removing the 5-wide middle cell moves the 30-wide one to offset 20, giving a length of 20 +
    // 30 = 50, and requests a redraw.
    view.removeMenuBarCellAtIndex(1);
    EXPECT_EQ(offsets(), (std::vector<double>{0, 20}));
    EXPECT_EQ(item->length(), 50);
    EXPECT_GT(item->needsDisplayCount, redraws);
    view.removeMenuBarCellAtIndex(0);
    view.removeMenuBarCellAtIndex(0);
    EXPECT_EQ(view.countOfMenuBarCells(), 0u);
    EXPECT_EQ(item->length(), 0);
}

TEST_F(KVXMenuBarViewTest, RefreshPicksUpChangedWidthsIncludingGraphs) {
    auto graph = std::make_unique<KVXGraphMenuBarCell>();
    view.addMenuBarCell(std::move(graph));
    // A default graph is 66 wide here. After the first cell drops to 10 and the factor halves,
    // refreshCells gives offsets 0, 10, 15 and 45 and a graph of 33, so the length is 45 + 33 =
    // 78.
    EXPECT_EQ(item->length(), 55 + 66);
    view.menuBarCellAtIndex(0)->setWidth(10);
    KVXGraphMenuBarCell::setWidthScalingFactor(0.5);
    view.refreshCells();
    EXPECT_EQ(offsets(), (std::vector<double>{0, 10, 15, 45}));
    EXPECT_EQ(item->length(), 45 + 33);
}

TEST_F(KVXMenuBarViewTest, InvalidIndexesAreWarnedAboutAndChangeNothing) {
    KVXLogCapture log;
    EXPECT_EQ(view.menuBarCellAtIndex(3), nullptr);
    view.removeMenuBarCellAtIndex(3);
    // With a 64-bit size_t, size_t(-1) is 2^64 − 1, the number in the third warning. Neither bad
    // index removes anything.
    view.removeMenuBarCellAtIndex(static_cast<std::size_t>(-1));
    ASSERT_EQ(log.lines().size(), 3u);
    EXPECT_EQ(log.lines()[0], "Warning: attempt to access menu bar cell with invalid index (3)!\n");
    EXPECT_EQ(log.lines()[1], "Warning: attempt to remove menu bar cell with invalid index (3)!\n");
    EXPECT_EQ(log.lines()[2], "Warning: attempt to remove menu bar cell with invalid index (18446744073709551615)!\n");
    EXPECT_EQ(view.countOfMenuBarCells(), 3u);
    EXPECT_EQ(item->length(), 55);
}

TEST_F(KVXMenuBarViewTest, AddingNoCellIsIgnored) {
    // A null cell is not stored, so the count stays at three.
    view.addMenuBarCell(nullptr);
    EXPECT_EQ(view.countOfMenuBarCells(), 3u);
}

TEST_F(KVXMenuBarViewTest, AStatusItemGivenLaterGetsTheLength) {
    KVXMenuBarView other;
    other.addMenuBarCell(cellOfWidth(12));
    other.addMenuBarCell(cellOfWidth(8));
    auto owned = std::make_unique<TestStatusItem>();
    TestStatusItem* later = owned.get();
    other.setStatusItem(std::move(owned));
    EXPECT_EQ(later->length(), 20);
    EXPECT_EQ(later->content(), &other);
    // Clearing the item is allowed, and layout still runs, placing the next cell after 12 + 8 =
    // 20.
    other.setStatusItem(nullptr);
    EXPECT_EQ(other.statusItem(), nullptr);
    other.addMenuBarCell(cellOfWidth(1));  // works without a status item
    EXPECT_EQ(other.menuBarCellAtIndex(2)->offset(), 20);
}

TEST_F(KVXMenuBarViewTest, OpeningHighlightsEveryCellAndClosingClearsItBeforeTheDelegateHears) {
    RecordingDelegate delegate(view);
    view.setDelegate(&delegate);
    item->setMenu(std::make_shared<KVXMenu>());

    view.openAttachedMenu();
    EXPECT_TRUE(view.isHighlighted());
    EXPECT_EQ(item->popUpCount, 1);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(view.menuBarCellAtIndex(i)->isHighlighted());

    view.closeAttachedMenu();
    EXPECT_FALSE(view.isHighlighted());
    EXPECT_EQ(item->cancelCount, 1);
    // H111 on open and -000 on close show highlighting is set before menuWillOpen is reported and
    // cleared before menuDidClose.
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"open menu H111", "close menu -000"}));

    // The menu closing on its own (the user dismissed it) clears the highlight too.
    view.mouseDown();
    // mouseDown pops the menu up a second time, and menuDidClose then clears the highlight like
    // closeAttachedMenu. rightMouseDown pops it up a third time.
    view.menuDidClose();
    EXPECT_EQ(delegate.events.back(), "close menu -000");
    view.rightMouseDown();
    EXPECT_EQ(item->popUpCount, 3);
}

TEST_F(KVXMenuBarViewTest, WithoutAMenuOpeningAndClosingDoNothing) {
    RecordingDelegate delegate(view);
    view.setDelegate(&delegate);
    view.openAttachedMenu();
    view.mouseDown();
    EXPECT_FALSE(view.isHighlighted());
    EXPECT_EQ(item->popUpCount, 0);
    // With no menu, a highlight set directly survives closeAttachedMenu, nothing is cancelled and
    // no callback is made.
    view.setIsHighlighted(true);
    view.closeAttachedMenu();
    EXPECT_TRUE(view.isHighlighted());
    EXPECT_EQ(item->cancelCount, 0);
    EXPECT_TRUE(delegate.events.empty());
}

TEST_F(KVXMenuBarViewTest, DrawsTheBackgroundThenEachCellInItsSlot) {
    item->setMenu(std::make_shared<KVXMenu>());
    view.openAttachedMenu();
    test::RecordingCanvas canvas;
    // Opening first makes the background highlighted. Each base cell strokes its slot, x = offset
    // by cell width by the full 22, in the highlighted text colour.
    view.drawRect(canvas, KVXRect(0, 0, 55, 22));
    ASSERT_EQ(item->backgroundDraws.size(), 1u);
    EXPECT_EQ(item->backgroundDraws[0].rect, KVXRect(0, 0, 55, 22));
    EXPECT_TRUE(item->backgroundDraws[0].highlighted);
    const auto strokes = canvas.strokes();
    ASSERT_EQ(strokes.size(), 3u);
    const KVXRect expected[] = {{0, 0, 20, 22}, {20, 0, 5, 22}, {25, 0, 30, 22}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(strokes[i].path.elements()[0].rect, expected[i]);
        EXPECT_EQ(strokes[i].color, KVXColor::systemColor(KVXSystemColor::HighlightedMenuText));
    }
}

// Panels short of room: a one-line label takes its vertical form (three
// letters stacked), graphs narrow by the form's scale, two-line values and
// other cells keep their widths; the item's length follows the form.
TEST_F(KVXMenuBarViewTest, NarrowerFormsCompactOneLineLabelsAndScaleGraphs) {
    while (view.countOfMenuBarCells() > 0) view.removeMenuBarCellAtIndex(0);
    auto label = KVXTextMenuBarCell::initWithDetailStringCode("N");
    label->setStringValue("CPU");
    auto values = KVXTextMenuBarCell::initWithDetailStringCode("2");
    values->setStringValue("I: 1.2 MB/s");
    auto graph = KVXGraphMenuBarCell::initWithDetailStringCode("1N");
    const double labelWidth = label->width(), valuesWidth = values->width(), graphWidth = graph->width();
    auto vertical = KVXTextMenuBarCell::initWithDetailStringCode("V");
    vertical->setStringValue("CPU");
    const double verticalWidth = vertical->width();
    // The vertical form must be narrower, or the lengths below could not show that it is used.
    ASSERT_LT(verticalWidth, labelWidth);
    view.addMenuBarCell(std::move(label));
    view.addMenuBarCell(std::move(values));
    view.addMenuBarCell(std::move(graph));

    const double full = labelWidth + valuesWidth + graphWidth;
    // The empty form uses configured widths. {true, 1} swaps only the one-line label for its
    // vertical width, and {true, 0.5} also halves the graph. The two-line value keeps its width
    // throughout.
    EXPECT_DOUBLE_EQ(*view.lengthInForm({}), full);
    EXPECT_DOUBLE_EQ(*view.lengthInForm({true, 1}), verticalWidth + valuesWidth + graphWidth);
    EXPECT_DOUBLE_EQ(*view.lengthInForm({true, 0.5}), verticalWidth + valuesWidth + graphWidth / 2);
    EXPECT_DOUBLE_EQ(item->length(), full) << "measuring is not applying";

    view.setForm({true, 0.5});
    EXPECT_DOUBLE_EQ(item->length(), verticalWidth + valuesWidth + graphWidth / 2);
    test::RecordingCanvas canvas;
    view.drawRect(canvas, KVXRect(0, 0, item->length(), 22));
    std::vector<std::string> letters;
    // Only each string's text is kept; the first three must be the label's letters, written one
    // per string.
    for (const auto& string : canvas.strings()) letters.push_back(string.text);
    ASSERT_GE(letters.size(), 3u);
    EXPECT_EQ((std::vector<std::string>(letters.begin(), letters.begin() + 3)),
              (std::vector<std::string>{"C", "P", "U"}))
        << "the label is not drawn stacked";
    // A form changes layout and drawing only; the cell keeps its configured width.
    EXPECT_EQ(view.menuBarCellAtIndex(0)->width(), labelWidth) << "the configured cell changed";

    view.setForm({});
    EXPECT_DOUBLE_EQ(item->length(), full);
}

}  // namespace
