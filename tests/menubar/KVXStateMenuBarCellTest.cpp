/*
 * Checks how the state cell draws each of its four activity states, in both display styles and
 * with or without the up-down style, by comparing the shape descriptions from the recording
 * canvas. It also checks that the cell stays square and that the standby symbol takes the
 * highlighted text colour.
 */
#include "menubar/KVXStateMenuBarCell.h"

#include "tests/menubar/CellTestSupport.h"

using namespace vantrel;
using vantrel::test::describeShapes;

namespace {

// Geometry at w = h = 22: C = circle in (4.4, 4.4, 13.2, 13.2), D = disc in
// (5.5, 5.5, 11, 11), M = (11, 11), line width 2.2.
const std::string C = "Oval(4.4,4.4,13.2,13.2)";
// At side 22 the ring is inset by 0.2 of the side with a diameter of 0.6, and the disc is inset by
// 0.25 with a diameter of 0.5. The arcs use a radius of 0.3 of the side, which is 6.6.
const std::string D = "Oval(5.5,5.5,11,11)";
// The standby arc starts at 70 degrees, at 11 + 6.6 cos 70 = 13.2573 and 11 + 6.6 sin 70 = 17.202,
// and runs 320 degrees clockwise. The line then goes from the centre to y 19.8, 0.9 of the side.
const std::string standby =
    "stroke Text lw=2.2: M(13.2573,17.202) Arc(c=11,11 r=6.6 from 70 sweep -320) M(11,11) L(11,19.8)";

struct StateCase {
    int style;
    bool upDown;
    int state;
    std::vector<std::string> shapes;
};

class KVXStateMenuBarCellDrawing : public test::CellTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(KVXStateMenuBarCellDrawing, DrawsTheStateInTheStyle) {
    KVXStateMenuBarCell cell;
    cell.setDisplayStyle(GetParam().style);
    cell.setUsesUpDownStyle(GetParam().upDown);
    cell.setActivityState(GetParam().state);
    cell.drawWithFrame(canvas, KVXRect(0, 0, cell.width(), 22));
    EXPECT_EQ(describeShapes(canvas), GetParam().shapes);
}

// State 3 draws the same standby shapes in every style. In the up-down style, state 1 uses the
// half from 180 degrees and state 2 the half from 0 degrees. With signal colours these halves are
// drawn in green or red over the neutral ring and disc.
INSTANTIATE_TEST_SUITE_P(
    AllStatesAndStyles, KVXStateMenuBarCellDrawing,
    ::testing::Values(
        // Monochrome, plain.
        StateCase{0, false, 0, {"stroke Text lw=2.2: " + C}},
        StateCase{0, false, 1, {"stroke Text lw=2.2: " + C, "fill Text lw=2.2: Oval(8.8,8.8,4.4,4.4)"}},
        StateCase{0, false, 2, {"stroke Text lw=2.2: " + C, "fill Text lw=2.2: " + C}},
        StateCase{0, false, 3, {standby}},
        // Monochrome, up-down.
        StateCase{0, true, 0, {"stroke Text lw=2.2: M(17.6,11) Arc(c=11,11 r=6.6 from 0 sweep 360)"}},
        StateCase{0, true, 1, {"stroke Text lw=2.2: M(4.4,11) Arc(c=11,11 r=6.6 from 180 sweep 180)"}},
        StateCase{0, true, 2, {"stroke Text lw=2.2: M(17.6,11) Arc(c=11,11 r=6.6 from 0 sweep 180)"}},
        StateCase{0, true, 3, {standby}},
        // Signal colours, plain.
        StateCase{1, false, 0, {"stroke Label lw=2.2: " + C, "fill Label+0.1 lw=2.2: " + D}},
        StateCase{1, false, 1, {"stroke Green lw=2.2: " + C, "fill Green+0.1 lw=2.2: " + D}},
        StateCase{1, false, 2, {"stroke Red lw=2.2: " + C, "fill Red+0.1 lw=2.2: " + D}},
        StateCase{1, false, 3, {standby}},
        // Signal colours, up-down.
        StateCase{1, true, 0, {"stroke Label lw=2.2: " + C, "fill Label+0.1 lw=2.2: " + D}},
        StateCase{1,
                  true,
                  1,
                  {"stroke Label lw=2.2: " + C, "fill Label+0.1 lw=2.2: " + D,
                   "stroke Green lw=2.2: M(4.4,11) Arc(c=11,11 r=6.6 from 180 sweep 180)",
                   "fill Green+0.1 lw=2.2: M(11,11) L(5.5,11) Arc(c=11,11 r=5.5 from 180 sweep 180) Z"}},
        StateCase{1,
                  true,
                  2,
                  {"stroke Label lw=2.2: " + C, "fill Label+0.1 lw=2.2: " + D,
                   "stroke Red lw=2.2: M(17.6,11) Arc(c=11,11 r=6.6 from 0 sweep 180)",
                   "fill Red+0.1 lw=2.2: M(11,11) L(16.5,11) Arc(c=11,11 r=5.5 from 0 sweep 180) Z"}},
        StateCase{1, true, 3, {standby}}));

class KVXStateMenuBarCellTest : public test::CellTest {};

TEST_F(KVXStateMenuBarCellTest, IsAlwaysSquare) {
    KVXStateMenuBarCell cell;
    cell.setWidth(50);
    // The width follows the height, so setting it to 50 has no effect, while a height of 30 makes
    // the width 30.
    EXPECT_EQ(cell.width(), 22);
    cell.setHeight(30);
    EXPECT_EQ(cell.width(), 30);
}

TEST_F(KVXStateMenuBarCellTest, HighlightedStandbyUsesTheHighlightedTextColour) {
    KVXStateMenuBarCell cell;
    cell.setActivityState(3);
    cell.setDisplayStyle(KVXStateMenuBarCell::SignalColors);
    cell.setIsHighlighted(true);
    cell.drawWithFrame(canvas, KVXRect(0, 0, 22, 22));
    ASSERT_EQ(canvas.strokes().size(), 1u);
    // Even with signal colours, highlighting draws standby in the highlighted menu text colour.
    EXPECT_EQ(canvas.strokes()[0].color, KVXColor::systemColor(KVXSystemColor::HighlightedMenuText));
}

}  // namespace
