/*
 * Checks the plain menu bar cells by drawing them onto the recording canvas of the shared CellTest
 * fixture and comparing what was recorded. It covers the base cell's framed cross, cell images,
 * the graph cell's width and colours, the temperature cell's text and right alignment, and the
 * spacer's dashed layout frame. The graph width factor and the temperature unit and fraction
 * setting are static. They are therefore shared by every cell of their class, and each case sets
 * them before it reads.
 */
#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXSpacerMenuBarCell.h"
#include "menubar/KVXTemperatureMenuBarCell.h"
#include "tests/menubar/CellTestSupport.h"

using namespace vantrel;
using vantrel::test::describeShapes;

namespace {

class KVXMenuBarCellsTest : public test::CellTest {};

TEST_F(KVXMenuBarCellsTest, BaseCellDrawsAFrameWithBothDiagonals) {
    KVXMenuBarCell cell;
    cell.drawWithFrame(canvas, KVXRect(3, 0, 10, 22));
    // The diagonals end one point inside the far edges: x 3 + width 10 - 1 = 12 and y 0 + height
    // 22 - 1 = 21.
    EXPECT_EQ(describeShapes(canvas),
              std::vector<std::string>{"stroke Text lw=1: Rect(3,0,10,22) M(3,0) L(12,21) M(3,21) L(12,0)"});
}

TEST_F(KVXMenuBarCellsTest, CellImageDrawsTheCellAtItsSize) {
    KVXSpacerMenuBarCell spacer;
    spacer.setIsShowingLayoutFrame(true);
    const KVXCellImage image = spacer.cellImage();
    EXPECT_EQ(image.size(), (KVXSize{spacer.width(), 22}));
    spacer.setIsShowingLayoutFrame(false);  // the image drew a copy
    image.draw(canvas);
    ASSERT_EQ(canvas.strokes().size(), 1u);
    // The layout frame is inset by 2 on every side, so a 22 high image gives y 2 and height 22 - 4
    // = 18.
    EXPECT_EQ(canvas.strokes()[0].path.elements()[0].rect, KVXRect(2, 2, spacer.width() - 4, 18));
}

TEST_F(KVXMenuBarCellsTest, GraphWidthIsThreeHeightsTimesTheFactor) {
    KVXGraphMenuBarCell cell;
    // Three times the 22 point height times the default factor 1: 3 * 22 = 66.
    EXPECT_DOUBLE_EQ(cell.width(), 66);
    KVXGraphMenuBarCell::setWidthScalingFactor(0.5);
    EXPECT_DOUBLE_EQ(cell.width(), 33);  // recomputed when read
    // Factors outside 0.5 to 2.0 are not taken, so the last accepted one, 0.5, stays in force.
    for (double ignored : {0.49, 2.01, 0.0, -3.0}) {
        KVXGraphMenuBarCell::setWidthScalingFactor(ignored);
        EXPECT_DOUBLE_EQ(cell.width(), 33) << ignored;
    }
    KVXGraphMenuBarCell::setWidthScalingFactor(2.0);
    EXPECT_DOUBLE_EQ(cell.width(), 132);
}

TEST_F(KVXMenuBarCellsTest, GraphCellDrawsInTheTextColourKeepingTheSecondaryColour) {
    KVXGraphMenuBarCell cell;
    cell.setUsesSecondaryGraph(true);
    cell.setIsHighlighted(true);
    cell.drawWithFrame(canvas, KVXRect(0, 0, cell.width(), 22));
    const auto fills = canvas.fills();
    ASSERT_EQ(fills.size(), 2u);
    // Highlighting turns the primary graph and the stroke into the highlighted text colour, while
    // the secondary graph keeps its own colour.
    EXPECT_EQ(fills[0].color, KVXColor::systemColor(KVXSystemColor::HighlightedMenuText));
    EXPECT_EQ(fills[1].color, KVXColor::systemColor(KVXSystemColor::TertiaryLabel));
    EXPECT_EQ(canvas.strokes()[0].color, KVXColor::systemColor(KVXSystemColor::HighlightedMenuText));
}

struct TemperatureCase {
    int unit;
    bool suppress;
    double centigrade;
    std::string text;
};

class KVXTemperatureText : public test::CellTest, public ::testing::WithParamInterface<TemperatureCase> {};

TEST_P(KVXTemperatureText, ShowsTheValueInTheClassWideUnit) {
    // Unit and fraction setting are class-wide, so they are set before the cell is made and hold
    // for every temperature cell.
    KVXTemperatureMenuBarCell::setTemperatureUnit(GetParam().unit);
    KVXTemperatureMenuBarCell::setSuppressesFractionDigits(GetParam().suppress);
    KVXTemperatureMenuBarCell cell;
    cell.setCentigradeValue(GetParam().centigrade);
    EXPECT_EQ(cell.valueAsString(), GetParam().text);
}

// The number is padded on the left to five characters, or to three with fraction digits
// suppressed, and a zero fraction is dropped: 20 °C gives 68 °F and 21.85 °C gives 295 K. Units 4
// and 7 read like 1 and 0 here, and the value 2.2250738585072014e-308 prints as "---" in every
// setting tried.
INSTANTIATE_TEST_SUITE_P(
    Units, KVXTemperatureText,
    ::testing::Values(TemperatureCase{1, false, 20.0, "   68\u2109"}, TemperatureCase{4, false, 20.0, "   68\u2109"},
                      TemperatureCase{2, false, 21.85, "  295K"}, TemperatureCase{2, true, 21.85, "295K"},
                      TemperatureCase{0, false, 41.3, " 41.3\u2103"}, TemperatureCase{7, false, 41.3, " 41.3\u2103"},
                      TemperatureCase{0, true, 41.3, " 41\u2103"}, TemperatureCase{1, true, 20.0, " 68\u2109"},
                      TemperatureCase{0, false, -5.0, "   -5\u2103"},
                      TemperatureCase{0, false, 2.2250738585072014e-308, "---"},
                      TemperatureCase{2, true, 2.2250738585072014e-308, "---"}));

TEST_F(KVXMenuBarCellsTest, TemperatureWidthAndRightAlignedDrawing) {
    KVXTemperatureMenuBarCell cell;
    const KVXFont font = KVXFont::menuBarFontOfSize(14);
    // The width comes from the widest expected text, measured in the 14 point menu bar font, not
    // from the current value.
    EXPECT_DOUBLE_EQ(cell.width(), measurer.advanceOfString("888.8W", font));
    EXPECT_EQ(cell.stringForPresentedValueUnit(888.8, U'W'), "888.8W");
    cell.setCentigradeValue(41.3);
    cell.drawWithFrame(canvas, KVXRect(7, 0, cell.width(), 22));
    const auto strings = canvas.strings();
    ASSERT_EQ(strings.size(), 1u);
    // Right-aligned: origin 7 plus the cell width minus the advance of the drawn text, with y at
    // 3.
    EXPECT_DOUBLE_EQ(strings[0].point.x, 7 + cell.width() - measurer.advanceOfString(" 41.3\u2103", font));
    EXPECT_DOUBLE_EQ(strings[0].point.y, 3);
}

TEST_F(KVXMenuBarCellsTest, SpacerIsAnMWideAndDrawsOnlyItsLayoutFrame) {
    KVXSpacerMenuBarCell spacer;
    EXPECT_DOUBLE_EQ(spacer.width(), measurer.advanceOfString("M", KVXFont::menuBarFontOfSize(14)));
    spacer.drawWithFrame(canvas, KVXRect(0, 0, spacer.width(), 22));
    // Without the layout frame the spacer records nothing at all.
    EXPECT_TRUE(canvas.operations().empty());
    spacer.setIsShowingLayoutFrame(true);
    spacer.drawWithFrame(canvas, KVXRect(10, 0, 20, 22));
    ASSERT_EQ(canvas.strokes().size(), 1u);
    const auto frame = canvas.strokes()[0];
    // The frame is inset by 2 from (10,0,20,22): x 10 + 2 = 12, width 20 - 4 = 16 and height 22 -
    // 4 = 18, stroked in the grid colour.
    EXPECT_EQ(describeShapes(canvas), std::vector<std::string>{"stroke Grid lw=1: Rect(12,2,16,18)"});
    EXPECT_FALSE(frame.path.lineDash().empty());
}

}  // namespace
