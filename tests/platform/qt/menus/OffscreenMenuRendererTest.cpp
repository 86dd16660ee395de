/*
 * Renders menus and status bars into images without showing any window.
 * OffscreenMenuRenderer::render lays out a KVXMenu's titles, separators and view rows inside a
 * frame, for a given device pixel ratio and set of held modifiers. composeStatusBarWithMenu then
 * places such an image under a status item in a snapshot of the bar. The fixture gives the colour
 * scheme fixed colours so pixels can be compared exactly. The helpers read pixels at point
 * positions by scaling with the image's device pixel ratio. Expected positions are built from the
 * renderer's own constants (frame width, title row height, separator height), so they follow
 * changes to those values.
 */
#include "platform/qt/menus/OffscreenMenuRenderer.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <cmath>

#include "menubar/KVXCanvas.h"
#include "menubar/KVXMenu.h"
#include "menubar/KVXView.h"
#include "platform/qt/statusbar/OffscreenStatusBar.h"
#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;

namespace {

// Fills (10, 4, 30, 8) red, from its bottom-left corner.
class RedBlockView : public KVXView {
public:
    using KVXView::KVXView;
    // The dirty rectangle is ignored and the same block is filled on every draw, so the red pixels
    // depend only on where the row is placed.
    void drawRect(KVXCanvas& canvas, const KVXRect&) override {
        canvas.fill(KVXBezierPath::rect(KVXRect(10, 4, 30, 8)), KVXColor::rgba(1, 0, 0));
    }
};

class OffscreenMenuRendererTest : public ::testing::Test {
protected:
    // Background white, text black, secondary label half-transparent black, grid mid grey. The
    // frame and separator checks below compare pixels against that grey.
    void SetUp() override {
        test::qtTestApplication();
        scheme.setColor(KVXSystemColor::WindowBackground, Qt::white);
        scheme.setColor(KVXSystemColor::Text, Qt::black);
        scheme.setColor(KVXSystemColor::SecondaryLabel, QColor(0, 0, 0, 128));
        scheme.setColor(KVXSystemColor::Grid, QColor(128, 128, 128));
    }

    // The darkest grey of the image's pixels in the band of rows (points).
    static int darkest(const QImage& image, double top, double bottom) {
        // Scans the band row by row in device pixels and skips two points at each side, so the
        // frame's grey columns are not counted. An empty band returns 255.
        const double r = image.devicePixelRatio();
        int darkest = 255;
        for (int y = static_cast<int>(top * r); y < static_cast<int>(bottom * r); ++y)
            for (int x = 2 * static_cast<int>(r); x < image.width() - 2 * static_cast<int>(r); ++x)
                darkest = std::min(darkest, qGray(image.pixel(x, y)));
        return darkest;
    }
    static QColor at(const QImage& image, double x, double y) {
        const double r = image.devicePixelRatio();
        // The scaled coordinates are truncated, so an offset of half a point picks the pixel that
        // lies inside the given point.
        return image.pixelColor(static_cast<int>(x * r), static_cast<int>(y * r));
    }
    // The loose thresholds accept slightly blended edge pixels as red.
    static bool isRed(const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }

    QtColorScheme scheme;
};

// Of the six items, only the first entry, the disabled one, the separator and the 17-point view
// row take room: the alternate shares its entry's row and the hidden item has none. The height is
// therefore frame + 2 title rows + separator + 17 + frame.
TEST_F(OffscreenMenuRendererTest, RowsStackedInTheMenuWidthInsideTheFrame) {
    KVXMenu menu;
    menu.setMinimumWidth(220);
    menu.addItem(KVXMenuItem::itemWithTitle("Preferences...", [] {}));
    auto alternate = KVXMenuItem::itemWithTitle("Advanced...", [] {});
    alternate->setAlternate(true, KVXMenuItem::Option);
    menu.addItem(alternate);
    menu.addItem(KVXMenuItem::itemWithTitle("Unavailable"));  // no action: disabled
    menu.addItem(KVXMenuItem::separatorItem());
    menu.addItem(KVXMenuItem::itemWithView(std::make_shared<RedBlockView>(KVXRect(0, 0, 100, 17))));
    auto hidden = KVXMenuItem::itemWithTitle("Hidden", [] {});
    hidden->setHidden(true);
    menu.addItem(hidden);

    const double title = OffscreenMenuRenderer::titleRowHeight();
    // A title row taller than its padding shows that the text's own height is counted.
    ASSERT_GT(title, OffscreenMenuRenderer::kTitleRowPadding);
    const double frame = OffscreenMenuRenderer::kFrameWidth;
    const double separatorTop = frame + 2 * title;
    const double viewTop = separatorTop + OffscreenMenuRenderer::kSeparatorHeight;
    const double height = viewTop + 17 + frame;

    for (double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage image = OffscreenMenuRenderer::render(menu, ratio, KVXMenuItem::None, scheme);
        ASSERT_EQ(image.width(), static_cast<int>(220 * ratio));
        // The height in points can be fractional, so the pixel height is rounded up.
        ASSERT_EQ(image.height(), static_cast<int>(std::ceil(height * ratio)));
        EXPECT_EQ(image.devicePixelRatio(), ratio);

        // The frame, the background, the separator's line.
        EXPECT_EQ(at(image, 0, 0), QColor(128, 128, 128));
        // The bottom-right corner pixel belongs to the frame as well.
        EXPECT_EQ(at(image, 219.5, height - 0.5), QColor(128, 128, 128));
        // One point above the view row lies inside the separator's space but off its line, so it
        // shows the background.
        EXPECT_EQ(at(image, 200, viewTop - 1), Qt::white);
        EXPECT_EQ(at(image, 100, separatorTop + 3), QColor(128, 128, 128));

        // Titles: black when enabled, dimmed when disabled.
        EXPECT_LT(darkest(image, frame, frame + title), 60);
        // The disabled title must be drawn, but lighter than black: its darkest pixel falls
        // between 90 and 200.
        const int dimmed = darkest(image, frame + title, separatorTop);
        EXPECT_GT(dimmed, 90);
        EXPECT_LT(dimmed, 200);

        // The view row's red block: x 10 to 40, 4 to 12 points above the row's bottom.
        const double rowBottom = viewTop + 17;
        // y runs down from the image top, so rowBottom - 8 is 8 points above the row's bottom,
        // inside the block's 4 to 12. rowBottom - 11.5 at x 11 lies just inside the block's
        // top-left corner. The three negative checks lie right of, below and above the block.
        EXPECT_TRUE(isRed(at(image, 25, rowBottom - 8)));
        EXPECT_TRUE(isRed(at(image, 11, rowBottom - 11.5)));
        EXPECT_FALSE(isRed(at(image, 45, rowBottom - 8)));
        EXPECT_FALSE(isRed(at(image, 25, rowBottom - 2)));
        EXPECT_FALSE(isRed(at(image, 25, rowBottom - 14)));
    }

    // Holding Option shows the alternate in its entry's place: same size,
    // another text in the first row only.
    const QImage plain = OffscreenMenuRenderer::render(menu, 1.0, KVXMenuItem::None, scheme);
    // The Option render must keep the same size; only the first row's pixels may differ.
    const QImage optioned = OffscreenMenuRenderer::render(menu, 1.0, KVXMenuItem::Option, scheme);
    ASSERT_EQ(optioned.size(), plain.size());
    // The first band covers the frame and the first title row, truncated to whole pixels at ratio
    // 1.
    const int firstRowEnd = static_cast<int>(frame + title);
    EXPECT_NE(plain.copy(0, 0, plain.width(), firstRowEnd), optioned.copy(0, 0, plain.width(), firstRowEnd));
    EXPECT_EQ(plain.copy(0, firstRowEnd, plain.width(), plain.height() - firstRowEnd),
              optioned.copy(0, firstRowEnd, plain.width(), plain.height() - firstRowEnd));
}

// A width-sizable view is resized to the image width, and a long title makes that width exceed
// 100. A ratio of 0 or NaN gives a null image.
TEST_F(OffscreenMenuRendererTest, WidthSizableViewsTakeTheMenuWidthAndTitlesWidenIt) {
    KVXMenu menu;
    auto sizable = std::make_shared<KVXView>(KVXRect(0, 0, 30, 17));
    sizable->setWidthSizable(true);
    menu.addItem(KVXMenuItem::itemWithView(sizable));
    menu.addItem(KVXMenuItem::itemWithTitle("A rather long title for such a narrow menu", [] {}));
    const QImage image = OffscreenMenuRenderer::render(menu, 1.0, KVXMenuItem::None, scheme);
    EXPECT_GT(image.width(), 100);
    // The render call sets the view's frame itself, which is why the view's width equals the image
    // width afterwards.
    EXPECT_DOUBLE_EQ(sizable->frame().width(), image.width());
    EXPECT_TRUE(OffscreenMenuRenderer::render(menu, 0, KVXMenuItem::None, scheme).isNull());
    EXPECT_TRUE(OffscreenMenuRenderer::render(menu, std::nan(""), KVXMenuItem::None, scheme).isNull());
}

TEST_F(OffscreenMenuRendererTest, TheMenuHangsBelowItsItemInsideTheImage) {
    struct Case {
        double barWidth, itemX, menuWidth, ratio;
        int expectedWidth;  // points
        double expectedLeft;
    };
    // The menu's left edge starts at the item's x and moves left far enough for the menu to end
    // inside the result, but never past 0. With the item at 80, a 50-wide menu and a 100-wide bar,
    // the left edge is 100 - 50 = 50. The result is as wide as the wider of bar and menu, and 22 +
    // 30 = 52 points tall.
    const std::vector<Case> cases = {
        {100, 10, 50, 1, 100, 10},  // below the item
        {100, 80, 50, 2, 100, 50},  // moved left to fit
        {60, 30, 120, 1, 120, 0},   // wider than the bar: the image widens
        {100, -5, 50, 1, 100, 0},   // never left of the image
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.itemX);
        QImage bar(static_cast<int>(c.barWidth * c.ratio), static_cast<int>(22 * c.ratio), QImage::Format_ARGB32);
        bar.setDevicePixelRatio(c.ratio);
        bar.fill(Qt::blue);
        // The menu image keeps a device pixel ratio of 1, so its 50 by 30 pixels count as points
        // and are scaled up in the ratio-2 case.
        QImage open(static_cast<int>(c.menuWidth), 30, QImage::Format_ARGB32);
        open.fill(Qt::green);
        const QImage image = OffscreenMenuRenderer::composeStatusBarWithMenu(bar, KVXRect(c.itemX, 0, 20, 22), open);
        ASSERT_EQ(image.width(), static_cast<int>(c.expectedWidth * c.ratio));
        ASSERT_EQ(image.height(), static_cast<int>(52 * c.ratio));
        EXPECT_EQ(image.devicePixelRatio(), c.ratio);
        EXPECT_EQ(at(image, 1, 1), QColor(Qt::blue));
        // The checks sample the menu's top-left and bottom-right points, one point under the bar
        // and at the last row.
        EXPECT_EQ(at(image, c.expectedLeft + 0.5, 23), QColor(Qt::green));
        EXPECT_EQ(at(image, c.expectedLeft + c.menuWidth - 0.5, 51), QColor(Qt::green));
        if (c.expectedLeft > 0) {
            // Beside the menu, below the bar, the result is transparent.
            EXPECT_EQ(at(image, c.expectedLeft - 1, 23).alpha(), 0);
        }
    }
}

// Status items in an offscreen bar open only a menu they hold. Their screen frame locates the menu
// in the composed image, and cancelMenuTracking closes it again.
TEST_F(OffscreenMenuRendererTest, AnOffscreenItemOpensAndClosesItsMenu) {
    OffscreenStatusBar bar(22);
    auto first = bar.statusItemWithVariableLength();
    auto second = bar.statusItemWithVariableLength();
    first->setLength(40);
    second->setLength(30);
    // The item has no menu yet, so popping up must leave it closed.
    second->popUpMenu();  // no menu: nothing opens
    EXPECT_FALSE(static_cast<OffscreenStatusItem*>(second.get())->isMenuOpen());

    auto menu = std::make_shared<KVXMenu>();
    menu->setMinimumWidth(60);
    menu->addItem(KVXMenuItem::itemWithView(std::make_shared<RedBlockView>(KVXRect(0, 0, 60, 17))));
    second->setMenu(menu);
    second->popUpMenu();
    EXPECT_TRUE(menu->isOpen());

    const QImage image = OffscreenMenuRenderer::composeStatusBarWithMenu(
        bar.snapshot(1.0), *second->screenFrame(), OffscreenMenuRenderer::render(*menu, 1.0, 0, scheme));
    // The menu, 60 wide below the item at x 40, moves left to end with the 70-point bar.
    EXPECT_EQ(image.width(), 70);
    // The menu's left edge is 70 - 60 = 10, so x 35 is inside the red block. y adds the 22-point
    // bar, one point of frame and the 17-point row, then moves 8 points back up into the block.
    EXPECT_TRUE(isRed(at(image, 10 + 25, 22 + 1 + 17 - 8)));
    // x 65 would be red only if the menu had stayed under the item at x 40.
    EXPECT_FALSE(isRed(at(image, 40 + 25, 22 + 1 + 17 - 8)));

    second->cancelMenuTracking();
    EXPECT_FALSE(menu->isOpen());
}

}  // namespace
