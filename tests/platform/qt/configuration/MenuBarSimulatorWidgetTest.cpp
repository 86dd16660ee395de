// The strip editor widget on the offscreen platform: its size, its texts for
// assistive tools, tool tips, and the keyboard path, driven by QTest key
// events. Drags need a real X server (tests/integration/StripEditorTest.cpp):
// offscreen ends every drag at once without a drop.

#include "platform/qt/configuration/MenuBarSimulatorWidget.h"

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QImage>
#include <QTest>
#include <QToolTip>
#include <memory>
#include <string>
#include <vector>

#include "foundation/KVXNotificationCenter.h"
#include "menubar/KVXMenuBarCell.h"
#include "tests/platform/qt/QtTestApplication.h"
#include "tests/support/FixedTextMeasurer.h"
#include "tests/support/TestServices.h"

using namespace vantrel;
using View = KVXMenuBarSimulatorView;

namespace {

// Set as the status bar thickness in the fixture, so every strip here is 22 pixels high.
constexpr double kThickness = 22;

// Counts beep() calls, so a refused copy can be shown to beep exactly once.
class BeepCountingWorkspace : public test::RecordingWorkspace {
public:
    void beep() override { ++beeps; }
    int beeps = 0;
};

// Three cells of different kinds, so that an order can be read from the codes.
const std::vector<std::string> kCodes = {"KVXNumericMenuBarCell:P", "KVXStateMenuBarCell:T", "KVXNumericMenuBarCell:B"};

// Each test gets two strips. The palette is an item source with the layout as its partner, so keys
// on the palette copy into the layout. Every configuration-change notification is recorded with
// the object it names.
class MenuBarSimulatorWidgetTest : public ::testing::Test {
protected:
    MenuBarSimulatorWidgetTest() {
        test::qtTestApplication();
        KVXMenuBarCell::setStatusBarThickness(kThickness);
        services.workspace = workspace;
        services.install("com.veltrax.demo.vantrel");
        // Records each notification's object pointer, so a test can compare it with a strip's
        // view() to see which strip changed and how often.
        observer = KVXNotificationCenter::defaultCenter().addObserver(
            View::configurationChangeNotificationName(), nullptr,
            [this](const KVXNotification& n) { notified.push_back(n.object); });
        palette = std::make_unique<MenuBarSimulatorWidget>();
        layout = std::make_unique<MenuBarSimulatorWidget>();
        palette->view().setIsItemSource(true);
        palette->setPartnerStrip(layout.get());
    }
    // The observer's lambda captures this, so it must be removed before the fixture is gone.
    ~MenuBarSimulatorWidgetTest() override { KVXNotificationCenter::defaultCenter().removeObserver(observer); }

    // Each cell gets the tip "tip " followed by its code, which the tool-tip test reads back.
    static void fill(MenuBarSimulatorWidget& strip, const std::vector<std::string>& codes) {
        for (const auto& code : codes)
            strip.view().addMenuBarCellToolTipString(KVXMenuBarCell::newMenuBarCellForStringCode(code), "tip " + code);
    }
    // Spacer cells with the given widths and no tip, for tests that need only the sizes.
    static void fillWithWidths(MenuBarSimulatorWidget& strip, const std::vector<double>& widths) {
        for (double w : widths) {
            auto cell = KVXMenuBarCell::newMenuBarCellForStringCode("KVXSpacerMenuBarCell:N");
            cell->setWidth(w);
            strip.view().addMenuBarCellToolTipString(std::move(cell));
        }
    }
    // The cells' codes in strip order, for comparing orders.
    static std::vector<std::string> codes(const MenuBarSimulatorWidget& strip) {
        std::vector<std::string> result;
        for (const auto& cell : strip.view().menuBarCells()) result.push_back(cell->stringCode());
        return result;
    }
    // Maps indices into kCodes: {1, 0, 2} gives T, P, B.
    static std::vector<std::string> codesInOrder(const std::vector<std::size_t>& order) {
        std::vector<std::string> result;
        for (std::size_t i : order) result.push_back(kCodes[i]);
        return result;
    }

    // The first member, so it is built before any strip and destroyed after both strips.
    test::FixedTextMeasurerScope metrics;
    std::shared_ptr<BeepCountingWorkspace> workspace = std::make_shared<BeepCountingWorkspace>();
    test::TestServices services;
    // Stays 0 until the constructor adds the observer.
    KVXNotificationCenter::Token observer = 0;
    std::vector<const void*> notified;
    std::unique_ptr<MenuBarSimulatorWidget> palette;
    std::unique_ptr<MenuBarSimulatorWidget> layout;
};

// One key press. The modifiers default to none, so a plain arrow is written as {Qt::Key_Right}.
struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// Strips are at least 320 wide. Cells wider than that in total widen the strip: 200 + 150.5 =
// 350.5 comes out as 351.
TEST_F(MenuBarSimulatorWidgetTest, IsAsHighAsThePanelAndWideEnoughForAFullStrip) {
    const struct {
        const char* name;
        std::vector<double> widths;
        int width;
    } cases[] = {
        {"empty", {}, 320},
        {"narrow cells", {30, 40}, 320},
        {"a stored layout over the limit", {200, 150.5}, 351},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MenuBarSimulatorWidget strip;
        fillWithWidths(strip, c.widths);
        // The size hint, the widget's actual size and its view's frame must all agree.
        EXPECT_EQ(strip.sizeHint(), QSize(c.width, 22));
        EXPECT_EQ(strip.size(), QSize(c.width, 22));
        EXPECT_DOUBLE_EQ(strip.view().frame().width(), c.width);
        EXPECT_DOUBLE_EQ(strip.view().frame().height(), kThickness);
    }
    // A strip narrower again gives the room back.
    MenuBarSimulatorWidget strip;
    // 400 wide at first. Removing the 100-wide cell leaves 300, under the minimum, so the strip
    // shrinks back to 320.
    fillWithWidths(strip, {300, 100});
    strip.view().removeMenuBarCellAtIndex(1);
    EXPECT_EQ(strip.size(), QSize(320, 22));
}

TEST_F(MenuBarSimulatorWidgetTest, NamesItselfByItsKindUnlessGivenTexts) {
    // With no texts given, the name follows the kind: the item source is the palette, and the
    // other strip is the layout.
    EXPECT_EQ(palette->accessibleName(), "Available cells");
    EXPECT_EQ(layout->accessibleName(), "Cells shown in the panel");
    EXPECT_FALSE(palette->accessibleDescription().isEmpty());
    EXPECT_NE(palette->accessibleDescription(), layout->accessibleDescription());

    // Once texts are given, they stay, even when the strip is then turned into an item source.
    layout->setAccessibleTexts("Processor cells", "The processor item's cells");
    layout->view().setIsItemSource(true);
    EXPECT_EQ(layout->accessibleName(), "Processor cells");
    EXPECT_EQ(layout->accessibleDescription(), "The processor item's cells");
    // StrongFocus lets the strip take focus both by Tab and by a click, which the keyboard path
    // needs.
    EXPECT_EQ(palette->focusPolicy(), Qt::StrongFocus);
}

TEST_F(MenuBarSimulatorWidgetTest, ShowsTheToolTipOfTheCellUnderThePointer) {
    fill(*palette, kCodes);
    // A fourth cell, added without a tip.
    palette->view().addMenuBarCellToolTipString(KVXMenuBarCell::newMenuBarCellForStringCode("KVXStateMenuBarCell:T"));
    palette->show();
    const auto& cells = palette->view().menuBarCells();
    const struct {
        const char* name;
        double x;
        QString tip;
    } cases[] = {
        {"first cell", cells[0]->offset() + 1, "tip KVXNumericMenuBarCell:P"},
        {"third cell", cells[2]->offset() + cells[2]->width() - 1, "tip KVXNumericMenuBarCell:B"},
        {"a cell without tip", cells[3]->offset() + 1, ""},
        {"past the cells", 318, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A tip leaves a moment after it is hidden.
        QToolTip::hideText();
        // Waits until the previous tip is gone, so a tip seen below comes from this case's event.
        ASSERT_TRUE(test::spinUntil([] { return !QToolTip::isVisible(); }));
        // y is 11, half the 22-pixel height.
        const QPoint at(static_cast<int>(c.x), 11);
        QHelpEvent help(QEvent::ToolTip, at, palette->mapToGlobal(at));
        QApplication::sendEvent(palette.get(), &help);
        EXPECT_EQ(QToolTip::isVisible(), !c.tip.isEmpty());
        if (!c.tip.isEmpty()) {
            EXPECT_EQ(QToolTip::text(), c.tip);
        }
    }
    // Hidden at the end, so no later test starts with a tip showing.
    QToolTip::hideText();
}

TEST_F(MenuBarSimulatorWidgetTest, KeysArrangeTheLayoutStripAndNotifyLikeADrag) {
    const struct {
        const char* name;
        std::vector<Key> keys;
        std::vector<std::size_t> order;
        std::size_t notifications;
        std::size_t selected;
    } cases[] = {
        {"select only", {{Qt::Key_Right}, {Qt::Key_Right}, {Qt::Key_Left}}, {0, 1, 2}, 0, 1},
        {"selection stops at the ends",
         {{Qt::Key_Left}, {Qt::Key_Right}, {Qt::Key_Right}, {Qt::Key_Right}},
         {0, 1, 2},
         0,
         2},
        {"move the first right", {{Qt::Key_Right, Qt::ControlModifier}}, {1, 0, 2}, 1, 1},
        {"move the first to the end",
         {{Qt::Key_Right, Qt::ControlModifier}, {Qt::Key_Right, Qt::ControlModifier}},
         {1, 2, 0},
         2,
         2},
        {"move past the end does nothing",
         {{Qt::Key_Right}, {Qt::Key_Right}, {Qt::Key_Right, Qt::ControlModifier}},
         {0, 1, 2},
         0,
         2},
        {"move the last left",
         {{Qt::Key_Right}, {Qt::Key_Right}, {Qt::Key_Left, Qt::ControlModifier}},
         {0, 2, 1},
         1,
         1},
        {"move before the first does nothing", {{Qt::Key_Left, Qt::ControlModifier}}, {0, 1, 2}, 0, 0},
        {"delete the middle", {{Qt::Key_Right}, {Qt::Key_Delete}}, {0, 2}, 1, 1},
        {"backspace the last", {{Qt::Key_Right}, {Qt::Key_Right}, {Qt::Key_Backspace}}, {0, 1}, 1, 1},
        {"delete everything", {{Qt::Key_Delete}, {Qt::Key_Delete}, {Qt::Key_Delete}, {Qt::Key_Delete}}, {}, 3, 0},
        {"return does not copy within a layout strip", {{Qt::Key_Return}}, {0, 1, 2}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh strip per case, so the cases do not share a selection or an order.
        MenuBarSimulatorWidget strip;
        fill(strip, kCodes);
        notified.clear();
        for (const Key& key : c.keys) QTest::keyClick(&strip, key.key, key.modifiers);
        EXPECT_EQ(codes(strip), codesInOrder(c.order));
        // Each change sends exactly one notification, naming this strip's view. Moving only the
        // selection sends none.
        EXPECT_EQ(notified, std::vector<const void*>(c.notifications, &strip.view()));
        // An empty strip has no selection at all.
        if (c.order.empty()) {
            EXPECT_EQ(strip.selectedIndex(), std::nullopt);
        } else {
            EXPECT_EQ(strip.selectedIndex(), c.selected);
        }
    }
}

TEST_F(MenuBarSimulatorWidgetTest, KeysCopyPaletteCellsToThePartnerStrip) {
    // The palette and its selection carry over from case to case. After the Enter case the
    // selection stays on index 2, so Space copies kCodes[2] a second time.
    fill(*palette, kCodes);
    fill(*layout, {"KVXStateMenuBarCell:T"});
    const struct {
        const char* name;
        std::vector<Key> keys;
        std::vector<std::string> layoutCodes;
    } cases[] = {
        {"return copies the first", {{Qt::Key_Return}}, {"KVXStateMenuBarCell:T", kCodes[0]}},
        {"enter copies the selected",
         {{Qt::Key_Right}, {Qt::Key_Right}, {Qt::Key_Enter}},
         {"KVXStateMenuBarCell:T", kCodes[0], kCodes[2]}},
        {"space copies again", {{Qt::Key_Space}}, {"KVXStateMenuBarCell:T", kCodes[0], kCodes[2], kCodes[2]}},
        {"moving and deleting leave the palette alone",
         {{Qt::Key_Left, Qt::ControlModifier}, {Qt::Key_Delete}, {Qt::Key_Backspace}},
         {"KVXStateMenuBarCell:T", kCodes[0], kCodes[2], kCodes[2]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = layout->view().countOfMenuBarCells();
        notified.clear();
        // Return, Enter and Space append the palette's selected cell to the end of the layout.
        // Moving and deleting keys change nothing in the palette.
        for (const Key& key : c.keys) QTest::keyClick(palette.get(), key.key, key.modifiers);
        EXPECT_EQ(codes(*layout), c.layoutCodes);
        EXPECT_EQ(codes(*palette), kCodes);
        // One notification from the layout's view for each cell this case added.
        EXPECT_EQ(notified, std::vector<const void*>(c.layoutCodes.size() - before, &layout->view()));
    }
    EXPECT_EQ(workspace->beeps, 0);
}

TEST_F(MenuBarSimulatorWidgetTest, ACopyIntoAFullPartnerIsRefusedWithOneBeep) {
    // The layout is already 300 wide. Adding the 30-wide cell would make 330 and is refused, while
    // the 20-wide one brings it to exactly 320 and is accepted.
    fillWithWidths(*palette, {30, 20});
    fillWithWidths(*layout, {100, 100, 100});
    QTest::keyClick(palette.get(), Qt::Key_Return);
    EXPECT_EQ(layout->view().countOfMenuBarCells(), 3u);
    EXPECT_EQ(workspace->beeps, 1);
    EXPECT_TRUE(notified.empty());

    QTest::keyClick(palette.get(), Qt::Key_Right);
    QTest::keyClick(palette.get(), Qt::Key_Return);
    EXPECT_EQ(layout->view().countOfMenuBarCells(), 4u);
    EXPECT_EQ(workspace->beeps, 1);
    EXPECT_EQ(notified, std::vector<const void*>{&layout->view()});

    // Without a partner the keys do nothing.
    palette->setPartnerStrip(nullptr);
    // With the partner removed, Return copies nothing, and the layout keeps its 4 cells.
    QTest::keyClick(palette.get(), Qt::Key_Return);
    EXPECT_EQ(layout->view().countOfMenuBarCells(), 4u);
}

TEST_F(MenuBarSimulatorWidgetTest, DrawsTheStripAndFramesTheSelectedCellWhileFocused) {
    // Two cells, 40 and 60 wide, so x = 1 lies inside the first cell's left edge and x = 41 inside
    // the second's.
    fillWithWidths(*layout, {40, 60});
    layout->show();
    // Grabs a new image on every call and reads the middle row, so each check sees the strip as it
    // is drawn now.
    auto framePixels = [&](int x) {
        const QImage image = layout->grab().toImage();
        return image.pixelColor(x, image.height() / 2);
    };
    const QColor highlight = layout->palette().color(QPalette::Highlight);
    EXPECT_NE(framePixels(1), highlight);  // no focus, no frame

    layout->activateWindow();
    layout->setFocus();
    // Focus arrives through the event queue, so the test waits for it before reading pixels.
    ASSERT_TRUE(test::spinUntil([&] { return layout->hasFocus(); }));
    EXPECT_EQ(framePixels(1), highlight);   // first cell's left edge
    EXPECT_NE(framePixels(41), highlight);  // the second cell's
    // Right moves the selection to the second cell, and the frame moves with it.
    QTest::keyClick(layout.get(), Qt::Key_Right);
    EXPECT_EQ(framePixels(41), highlight);
    EXPECT_NE(framePixels(1), highlight);
}

}  // namespace
