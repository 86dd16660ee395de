/*
 * Exercises the numeric cell's three styles at a thickness of 22. Text shows the value as a padded
 * percent, a bar fills an outlined rounded rectangle upward, and a pie sweeps a sector from the
 * top. Widths, drawn geometry, clamping of values below 0 or above 1 when drawn, the class-wide
 * bar factor and fraction setting, and the highlighted colour are checked.
 */
#include "menubar/KVXNumericMenuBarCell.h"

#include "tests/menubar/CellTestSupport.h"

using namespace vantrel;
using vantrel::test::describeShapes;

namespace {

class KVXNumericMenuBarCellTest : public test::CellTest {};

TEST_F(KVXNumericMenuBarCellTest, WidthsOfTheThreeStyles) {
    KVXNumericMenuBarCell cell;
    // Text: the widest value, "  100%", in the menu-bar font of size h - 8.
    EXPECT_DOUBLE_EQ(cell.width(), measurer.advanceOfString("  100%", KVXFont::menuBarFontOfSize(14)));
    cell.setDisplayStyle(KVXNumericMenuBarCell::BarStyle);
    // A bar is 22 × 0.67 = 14.74 wide; a pie is a 22 × 22 square.
    EXPECT_DOUBLE_EQ(cell.width(), 22 * 0.67);
    cell.setDisplayStyle(KVXNumericMenuBarCell::PieStyle);
    EXPECT_DOUBLE_EQ(cell.width(), 22);
}

TEST_F(KVXNumericMenuBarCellTest, BarWidthFollowsTheClassWideFactorWithinItsRange) {
    KVXNumericMenuBarCell::setBarChartWidthScalingFactor(1.5);
    KVXNumericMenuBarCell cell;
    cell.setDisplayStyle(KVXNumericMenuBarCell::BarStyle);
    // 14.74 × 1.5 = 22.11. The factor 0.4 and 2.5 are rejected and 0.5 and 2.0 accepted; a
    // rejected value leaves 1.5 in place.
    EXPECT_NEAR(cell.width(), 22.11, 1e-9);
    for (double ignored : {2.5, 0.4, 0.0, -1.0}) {
        KVXNumericMenuBarCell::setBarChartWidthScalingFactor(ignored);
        EXPECT_EQ(KVXNumericMenuBarCell::barChartWidthScalingFactor(), 1.5) << ignored;
    }
    KVXNumericMenuBarCell::setBarChartWidthScalingFactor(0.5);
    // The width is read after recomputeWidth, so the existing cell uses the new factor: 14.74 ×
    // 0.5 = 7.37.
    cell.recomputeWidth();
    EXPECT_NEAR(cell.width(), 7.37, 1e-9);
    KVXNumericMenuBarCell::setBarChartWidthScalingFactor(2.0);
    EXPECT_EQ(KVXNumericMenuBarCell::barChartWidthScalingFactor(), 2.0);
}

struct LevelCase {
    double value;
    double fillHeight;
    const char* sector;
};

class KVXNumericLevel : public test::CellTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(KVXNumericLevel, BarFillsFromTheBottomAndPieSweepsClockwiseFromTheTop) {
    KVXNumericMenuBarCell bar;
    bar.setDisplayStyle(KVXNumericMenuBarCell::BarStyle);
    bar.setDoubleValue(GetParam().value);
    const double w = bar.width();
    bar.drawWithFrame(canvas, KVXRect(10, 0, w, 22));
    const auto shapes = describeShapes(canvas);
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[0].rfind("stroke Text lw=1.4667: RoundRect(", 0), 0u) << shapes[0];
    EXPECT_EQ(shapes[1].rfind("fill Text lw=1.4667: RoundRect(", 0), 0u) << shapes[1];
    const auto strokes = canvas.strokes();
    const auto& outline = strokes[0].path.elements()[0];
    // The outline is inset 12.5 % on each side, making it 0.75 × w wide. It sits 10 % from the
    // bottom and top, at y 2.2 with height 17.6, corner radius 2.2 and line width 22 / 15 ≈
    // 1.4667.
    EXPECT_DOUBLE_EQ(outline.rect.minX(), 10 + 0.125 * w);
    EXPECT_DOUBLE_EQ(outline.rect.minY(), 2.2);
    EXPECT_DOUBLE_EQ(outline.rect.width(), 0.75 * w);
    EXPECT_DOUBLE_EQ(outline.rect.height(), 17.6);
    EXPECT_DOUBLE_EQ(outline.radius, 2.2);
    EXPECT_DOUBLE_EQ(strokes[0].path.lineWidth(), 22.0 / 15);
    const auto level = canvas.fills()[0].path.elements()[0];
    EXPECT_DOUBLE_EQ(level.rect.minX(), outline.rect.minX());
    EXPECT_DOUBLE_EQ(level.rect.minY(), 2.2);
    EXPECT_DOUBLE_EQ(level.rect.width(), outline.rect.width());
    // The level shares the outline's bottom edge and width, and its height is 17.6 × the clamped
    // value. 0.634 gives 11.1584, −0.2 gives 0 and 1.7 gives 17.6.
    EXPECT_NEAR(level.rect.height(), GetParam().fillHeight, 1e-9);

    canvas.clear();
    KVXNumericMenuBarCell pie;
    pie.setDisplayStyle(KVXNumericMenuBarCell::PieStyle);
    pie.setDoubleValue(GetParam().value);
    pie.drawWithFrame(canvas, KVXRect(0, 0, 22, 22));
    // The circle of radius 8.8 is centred at (11, 11). The sector starts at 90 degrees, the point
    // (11, 19.8), and sweeps −360 × value, so 0.634 gives −228.24.
    EXPECT_EQ(describeShapes(canvas),
              (std::vector<std::string>{"stroke Text lw=1.4667: Oval(2.2,2.2,17.6,17.6)",
                                        std::string("fill Text lw=1.4667: M(11,11) ") + GetParam().sector}));
}

INSTANTIATE_TEST_SUITE_P(Values, KVXNumericLevel,
                         ::testing::Values(LevelCase{0.634, 17.6 * 0.634,
                                                     "L(11,19.8) Arc(c=11,11 r=8.8 from 90 sweep -228.24) Z"},
                                           LevelCase{-0.2, 0.0, "L(11,19.8) Arc(c=11,11 r=8.8 from 90 sweep 0) Z"},
                                           LevelCase{1.7, 17.6, "L(11,19.8) Arc(c=11,11 r=8.8 from 90 sweep -360) Z"}));

TEST_F(KVXNumericMenuBarCellTest, TextIsRightAlignedWithTheSharedPercentFormatter) {
    KVXNumericMenuBarCell cell;
    cell.setDoubleValue(0.123);
    // Texts are left-padded to six characters, or to four when fraction digits are suppressed: "
    // 12.3%", "  100%", "  -20%", " 12%" and "100%". A negative value keeps its sign in text.
    EXPECT_EQ(cell.valueAsString(), " 12.3%");
    cell.drawWithFrame(canvas, KVXRect(5, 0, cell.width(), 22));
    const auto strings = canvas.strings();
    ASSERT_EQ(strings.size(), 1u);
    const KVXFont font = KVXFont::menuBarFontOfSize(14);
    EXPECT_EQ(strings[0].text, " 12.3%");
    EXPECT_EQ(strings[0].attributes.font, font);
    // Right-aligned: x is 5 + cell width − the string's advance, and y is 3 in the 22-high frame.
    EXPECT_DOUBLE_EQ(strings[0].point.x, 5 + cell.width() - measurer.advanceOfString(" 12.3%", font));
    EXPECT_DOUBLE_EQ(strings[0].point.y, 3);

    // The setting is class-wide, so the test switches it back before ending.
    KVXNumericMenuBarCell::setSuppressesFractionDigits(true);
    EXPECT_EQ(cell.valueAsString(), " 12%");
    EXPECT_EQ(cell.stringForValue(1.0), "100%");
    KVXNumericMenuBarCell::setSuppressesFractionDigits(false);
    EXPECT_EQ(cell.stringForValue(1.0), "  100%");
    EXPECT_EQ(cell.stringForValue(-0.2), "  -20%");
}

TEST_F(KVXNumericMenuBarCellTest, HighlightedCellDrawsInTheHighlightedTextColour) {
    KVXNumericMenuBarCell cell;
    cell.setDisplayStyle(KVXNumericMenuBarCell::PieStyle);
    cell.setIsHighlighted(true);
    cell.drawWithFrame(canvas, KVXRect(0, 0, 22, 22));
    for (const auto& op : canvas.operations()) {
        EXPECT_EQ(op.color, KVXColor::systemColor(KVXSystemColor::HighlightedMenuText));
    }
    // Only the pie's outline stroke and sector fill are drawn, both in the highlighted colour.
    EXPECT_EQ(canvas.operations().size(), 2u);
}

}  // namespace
