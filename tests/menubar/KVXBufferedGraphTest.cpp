/*
 * Exercises the ring-buffered history graph: how samples fill and wrap a fixed-capacity buffer,
 * how the vertical range is chosen, and which paths drawInRect records. The range can come from
 * the values since the last rebuild, from a fixed range, or from the buffer alone. In a recording,
 * the first fill is the primary series, a second fill is the secondary series, and the stroke is
 * the frame. The expected coordinates use a 2-point inset, so a 22-high rect leaves a plot area
 * starting at y = 2 with H = 18. Refused input is checked by its log lines and by state that stays
 * unchanged.
 */
#include "menubar/KVXBufferedGraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/KVXLog.h"
#include "tests/support/RecordingCanvas.h"

using namespace vantrel;
using vantrel::test::RecordingCanvas;

namespace {

// The points of a filled series after its starting corner, i.e. one per
// slot, oldest first.
std::vector<KVXPoint> samplePoints(const KVXBezierPath& path, std::uint64_t capacity) {
    // Element 0 is the starting corner, so slots are read from index 1. The loop stops early on a
    // short path, which leaves the caller's size check to catch missing samples.
    std::vector<KVXPoint> points;
    const auto& elements = path.elements();
    for (std::size_t i = 1; i <= capacity && i < elements.size(); ++i) points.push_back(elements[i].point);
    return points;
}

// A fresh graph is never empty: it has one zero sample, so drawing needs no empty-buffer case.
TEST(KVXBufferedGraph, StartsWithOneSlotOfZeroAndTheDefaultColours) {
    KVXBufferedGraph graph;
    EXPECT_EQ(graph.capacity(), 1u);
    EXPECT_EQ(graph.historyValues(), std::vector<float>{0.0f});
    EXPECT_FALSE(graph.usesSecondaryGraph());
    EXPECT_EQ(graph.currentIndex(), 0u);
    EXPECT_EQ(graph.frameColor(), KVXColor::systemColor(KVXSystemColor::Text));
    EXPECT_EQ(graph.graphColor(), KVXColor::systemColor(KVXSystemColor::Text));
    EXPECT_EQ(graph.secondaryGraphColor(), KVXColor::systemColor(KVXSystemColor::TertiaryLabel));
}

TEST(KVXBufferedGraph, RingBufferWrapsAndDrawsOldestFirst) {
    KVXBufferedGraph graph;
    graph.setCapacity(30);
    // Thirty-one values into thirty slots: 31 overwrites slot 0, which held 1, and the write
    // position moves on to slot 1.
    for (int i = 1; i <= 31; ++i) graph.addNewValue(i);
    EXPECT_EQ(graph.historyValues()[0], 31.0f);
    EXPECT_EQ(graph.historyValues()[1], 2.0f);
    // The current index is both the next slot to write and the oldest sample, so drawing starts
    // there.
    EXPECT_EQ(graph.currentIndex(), 1u);

    RecordingCanvas canvas;
    // The plot is 90 - 4 = 86 wide and 22 - 4 = 18 high. Thirty samples give 29 gaps of 86 / 29.
    // Each y is 2 + value × 18 / 31, because the range still includes the overwritten values.
    graph.drawInRect(canvas, KVXRect(0, 0, 90, 22));
    const auto fills = canvas.fills();
    ASSERT_EQ(fills.size(), 1u);
    const auto& elements = fills[0].path.elements();
    // Plot area: L = 2, B = 2, W = 86, H = 18; the range since the rebuild is 0 to 31.
    EXPECT_EQ(elements.front().point, (KVXPoint{2, 2}));
    const auto points = samplePoints(fills[0].path, 30);
    ASSERT_EQ(points.size(), 30u);
    EXPECT_DOUBLE_EQ(points[0].x, 2);
    EXPECT_DOUBLE_EQ(points[0].y, 2 + 2 * 18.0 / 31);  // the 2nd sample
    EXPECT_DOUBLE_EQ(points[29].x, 2 + 29 * (86.0 / 29));
    EXPECT_DOUBLE_EQ(points[29].y, 20);  // the 31st sample, at the top
    // After the last sample the path drops back to the bottom edge at the same x and then closes.
    // That makes 1 corner + 30 samples + 1 drop + close = 33 elements.
    EXPECT_EQ(elements[31].point, (KVXPoint{points[29].x, 2}));
    EXPECT_EQ(elements[32].type, KVXBezierPath::Element::Type::ClosePath);

    const auto strokes = canvas.strokes();
    ASSERT_EQ(strokes.size(), 1u);
    // The frame is inset by half its 1-point line width, so the stroke lies inside the plot area.
    EXPECT_EQ(strokes[0].path.elements()[0].rect, KVXRect(2.5, 2.5, 85, 17));
    EXPECT_EQ(strokes[0].path.lineWidth(), 1);
}

// With one slot there are no gaps to spread the points over, so the fill collapses onto the left
// edge with zero area and only the frame is visible.
TEST(KVXBufferedGraph, CapacityOneDrawsOnlyTheFrame) {
    KVXBufferedGraph graph;
    graph.addNewValue(5);
    RecordingCanvas canvas;
    graph.drawInRect(canvas, KVXRect(0, 0, 66, 22));
    ASSERT_EQ(canvas.fills().size(), 1u);
    const auto polygons = canvas.fills()[0].path.flattened();
    ASSERT_EQ(polygons.size(), 1u);
    for (const KVXPoint& p : polygons[0]) EXPECT_EQ(p.x, 2);
    EXPECT_EQ(test::polygonArea(polygons[0]), 0);
    EXPECT_EQ(canvas.strokes().size(), 1u);
}

// An all-zero buffer gives a range of 0; the points must still be finite and lie on the bottom
// edge rather than come from dividing by that zero width.
TEST(KVXBufferedGraph, AllZerosLieFlatOnTheBottomEdge) {
    KVXBufferedGraph graph;
    graph.setCapacity(5);
    for (int i = 0; i < 5; ++i) graph.addNewValue(0);
    float delta = -1, minimum = -1;
    graph.getForCurrentZoomModeValueDeltaMinimum(&delta, &minimum);
    EXPECT_EQ(delta, 0);
    EXPECT_EQ(minimum, 0);
    RecordingCanvas canvas;
    graph.drawInRect(canvas, KVXRect(0, 0, 66, 22));
    for (const KVXPoint& p : samplePoints(canvas.fills()[0].path, 5)) {
        EXPECT_EQ(p.y, 2);
        EXPECT_TRUE(std::isfinite(p.x));
    }
}

// The capacity and secondary-series setters rebuild only when their value actually changes, and 0
// is not a capacity.
TEST(KVXBufferedGraph, SameCapacityKeepsHistoryAnotherClearsIt) {
    KVXBufferedGraph graph;
    graph.setCapacity(4);
    graph.setUsesSecondaryGraph(true);
    graph.addNewValueSecondaryValue(3, 7);
    // Setting the current capacity again keeps the samples, the index and the maximum.
    graph.setCapacity(4);
    EXPECT_EQ(graph.historyValues()[0], 3.0f);
    EXPECT_EQ(graph.currentIndex(), 1u);
    EXPECT_EQ(graph.maximumValue(), 3.0f);
    graph.setCapacity(0);  // ignored
    EXPECT_EQ(graph.capacity(), 4u);
    EXPECT_EQ(graph.historyValues()[0], 3.0f);

    // A new capacity clears both series and both maxima and rewinds the index, but keeps the
    // secondary series switched on.
    graph.setCapacity(6);
    EXPECT_EQ(graph.historyValues(), std::vector<float>(6, 0.0f));
    ASSERT_TRUE(graph.usesSecondaryGraph());  // the secondary series stays
    EXPECT_EQ(*graph.secondaryHistoryValues(), std::vector<float>(6, 0.0f));
    EXPECT_EQ(graph.currentIndex(), 0u);
    EXPECT_EQ(graph.maximumValue(), 0.0f);
    EXPECT_EQ(graph.maximumValue2(), 0.0f);

    graph.addNewValueSecondaryValue(1, 2);
    graph.setUsesSecondaryGraph(true);  // no change: history kept
    EXPECT_EQ(graph.historyValues()[0], 1.0f);
    // Turning the secondary series off does rebuild, and that wipes the primary history as well.
    graph.setUsesSecondaryGraph(false);
    EXPECT_FALSE(graph.usesSecondaryGraph());
    EXPECT_EQ(graph.historyValues()[0], 0.0f);
}

// A range is refused when its minimum is not below its maximum, including equal bounds; the
// refusal logs a line and changes neither the zoom mode nor the data.
TEST(KVXBufferedGraph, FixedRangeRefusedWhenEmptyAndScalesUntilExceeded) {
    KVXBufferedGraph graph;
    graph.setCapacity(3);
    graph.setZoomsLocally(true);
    KVXLogCapture log;
    graph.setFixedRangeWithMinimumMaximum(10, 5);
    graph.setFixedRangeWithMinimumMaximum(5, 5);
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0], "KVXBufferedGraph: invalid range [10.000000, 5.000000], ignoring...\n");
    EXPECT_TRUE(graph.zoomsLocally());
    EXPECT_EQ(graph.maximumValue(), 0.0f);

    // A valid fixed range switches local zoom off.
    graph.setFixedRangeWithMinimumMaximum(0, 100);
    EXPECT_FALSE(graph.zoomsLocally());
    graph.addNewValue(50);
    RecordingCanvas canvas;
    graph.drawInRect(canvas, KVXRect(0, 0, 66, 22));
    // With capacity 3 and one sample in slot 0, drawing starts at slot 1, so the 50 is the third
    // point: 2 + 50 × 18 / 100 = 11.
    auto points = samplePoints(canvas.fills()[0].path, 3);
    EXPECT_DOUBLE_EQ(points[2].y, 2 + 50 * 18.0 / 100);

    // The fixed range is only a starting range: 150 exceeds 100, so the delta becomes 150 - 0.
    graph.addNewValue(150);  // a larger sample widens the range
    float delta = 0;
    graph.getForCurrentZoomModeValueDeltaMinimum(&delta, nullptr);
    EXPECT_EQ(delta, 150.0f);
}

// Local zoom looks at both series in the buffer, while the default mode keeps the extremes seen
// since the rebuild.
TEST(KVXBufferedGraph, LocalZoomUsesTheValuesInTheBuffer) {
    KVXBufferedGraph graph;
    graph.setCapacity(2);
    graph.setUsesSecondaryGraph(true);
    graph.addNewValueSecondaryValue(100, 1);
    graph.addNewValueSecondaryValue(4, 6);
    // With capacity 2 the buffer now holds primary 4 and 3 and secondary 6 and 2, but the 100
    // still counts for the default mode.
    graph.addNewValueSecondaryValue(3, 2);  // pushes the 100 out
    float delta = 0, minimum = -1;
    graph.getForCurrentZoomModeValueDeltaMinimum(&delta, &minimum);
    EXPECT_EQ(delta, 100.0f);  // range since the rebuild
    graph.setZoomsLocally(true);
    // Over the buffer the values run from 2 (secondary) to 6 (secondary), which gives a minimum of
    // 2 and a delta of 4.
    graph.getForCurrentZoomModeValueDeltaMinimum(&delta, &minimum);
    EXPECT_EQ(minimum, 2.0f);
    EXPECT_EQ(delta, 4.0f);
}

// Opposed graphs grow the primary series up from the bottom and the secondary series down from the
// top. Both use one range, the larger of the two maxima, and each gets half the height.
TEST(KVXBufferedGraph, OpposedGraphsShareTheHeightWithOneScale) {
    KVXBufferedGraph graph;
    graph.setCapacity(3);
    graph.setUsesSecondaryGraph(true);
    graph.setShowsOpposedGraphs(true);
    graph.addNewValueSecondaryValue(2, 4);
    graph.addNewValueSecondaryValue(1, 0);
    graph.addNewValueSecondaryValue(4, 3);
    RecordingCanvas canvas;
    graph.drawInRect(canvas, KVXRect(0, 0, 66, 22));
    const auto fills = canvas.fills();
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[1].color, KVXColor::systemColor(KVXSystemColor::TertiaryLabel));
    // Common range 0 to 4, H = 18, scale halved: 18 / 4 / 2 per unit.
    const double s = 18.0 / 4 / 2;
    const auto primary = samplePoints(fills[0].path, 3);
    const auto secondary = samplePoints(fills[1].path, 3);
    EXPECT_EQ(fills[0].path.elements().front().point, (KVXPoint{2, 2}));
    EXPECT_EQ(fills[1].path.elements().front().point, (KVXPoint{2, 20}));
    const double primaryValues[] = {2, 1, 4}, secondaryValues[] = {4, 0, 3};
    for (int k = 0; k < 3; ++k) {
        EXPECT_DOUBLE_EQ(primary[k].y, 2 + primaryValues[k] * s);
        EXPECT_DOUBLE_EQ(secondary[k].y, 20 - secondaryValues[k] * s);
        // The plot is 66 - 4 = 62 wide; three samples give two gaps of 31.
        EXPECT_DOUBLE_EQ(secondary[k].x, 2 + k * 31.0);
    }
    EXPECT_EQ(fills[1].path.elements()[4].point, (KVXPoint{64, 20}));  // closes at the top edge
}

// Without opposition, both series are drawn from the bottom, and the secondary fill is recorded
// after the primary. The horizontal offsets narrow the plot on both sides.
TEST(KVXBufferedGraph, SecondaryDrawnOverThePrimaryFromTheBottomWhenNotOpposed) {
    KVXBufferedGraph graph;
    graph.setCapacity(2);
    graph.setUsesSecondaryGraph(true);
    graph.setHorizontalOffsets(3);
    graph.addNewValueSecondaryValue(1, 2);
    graph.addNewValueSecondaryValue(1, 2);
    RecordingCanvas canvas;
    graph.drawInRect(canvas, KVXRect(10, 0, 66, 22));
    const auto secondary = samplePoints(canvas.fills()[1].path, 2);
    // L = 10 + 3 + 2, W = 66 - 6 - 4; range 0 to 2 over H = 18.
    EXPECT_EQ(secondary[0], (KVXPoint{15, 20}));
    EXPECT_EQ(secondary[1], (KVXPoint{71, 20}));
    EXPECT_EQ(canvas.strokes()[0].path.elements()[0].rect, KVXRect(15.5, 2.5, 55, 17));
}

// A pair is dropped whole when either value is negative: the positive partner is not stored and
// does not raise either maximum. Note that the pair message and the single-value message are
// worded differently.
TEST(KVXBufferedGraph, NegativeSamplesAreRefused) {
    KVXBufferedGraph graph;
    graph.setCapacity(3);
    graph.setUsesSecondaryGraph(true);
    KVXLogCapture log;
    graph.addNewValueSecondaryValue(-1, 5);
    graph.addNewValueSecondaryValue(5, -0.5);
    graph.addNewValue(-2.5);
    ASSERT_EQ(log.lines().size(), 3u);
    EXPECT_EQ(log.lines()[0],
              "KVXBufferedGraph: implementation is designed for positive values only. Ignoring value pair "
              "(-1.000000, 5.000000).\n");
    EXPECT_EQ(log.lines()[2],
              "KVXBufferedGraph: this implementation is designed for positive values only. Ignoring value "
              "-2.500000.\n");
    EXPECT_EQ(graph.currentIndex(), 0u);
    EXPECT_EQ(graph.historyValues(), std::vector<float>(3, 0.0f));
    EXPECT_EQ(*graph.secondaryHistoryValues(), std::vector<float>(3, 0.0f));
    EXPECT_EQ(graph.maximumValue2(), 0.0f);
}

// Every entry point refuses values that cannot be drawn. Each refusal logs one line and leaves the
// history, index and maxima as they were.
TEST(KVXBufferedGraph, SamplesThatCannotBeDrawnAreRefusedLikeNegativeOnes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // 1e39 is finite as a double but infinite as the float a sample is kept in.
    for (double bad : {nan, infinity, -infinity, 1e39}) {
        SCOPED_TRACE(bad);
        KVXBufferedGraph graph;
        graph.setCapacity(3);
        graph.setUsesSecondaryGraph(true);
        graph.addNewValueSecondaryValue(1, 2);
        KVXLogCapture log;
        graph.addNewValue(bad);
        graph.addNewValueSecondaryValue(bad, 1);
        graph.addNewValueSecondaryValue(1, bad);
        graph.setFixedRangeWithMinimumMaximum(0, bad);
        graph.setFixedRangeWithMinimumMaximum(bad, 10);
        EXPECT_EQ(log.lines().size(), 5u);
        EXPECT_EQ(graph.currentIndex(), 1u);
        EXPECT_EQ(graph.historyValues(), (std::vector<float>{1, 0, 0}));
        EXPECT_EQ(*graph.secondaryHistoryValues(), (std::vector<float>{2, 0, 0}));
        EXPECT_EQ(graph.maximumValue(), 1.0f);
        EXPECT_EQ(graph.maximumValue2(), 2.0f);

        // The graph keeps its scale: the next sample is drawn at its height.
        graph.addNewValueSecondaryValue(2, 0);
        RecordingCanvas canvas;
        graph.drawInRect(canvas, KVXRect(0, 0, 66, 22));
        const auto points = samplePoints(canvas.fills()[0].path, 3);
        EXPECT_DOUBLE_EQ(points[2].y, 2 + 2 * 18.0 / 2);  // range 0 to 2 over H = 18
    }
}

// The second value of a pair raises the secondary maximum even when no secondary history exists,
// but only the primary range then sets the scale.
TEST(KVXBufferedGraph, SecondaryRangeWidensEvenWithoutASecondarySeries) {
    KVXBufferedGraph graph;
    graph.setCapacity(2);
    graph.addNewValueSecondaryValue(1, 9);
    EXPECT_FALSE(graph.secondaryHistoryValues().has_value());
    EXPECT_EQ(graph.maximumValue2(), 9.0f);
    float delta = 0;
    graph.getForCurrentZoomModeValueDeltaMinimum(&delta, nullptr);
    EXPECT_EQ(delta, 1.0f);  // only the primary range counts without a secondary series
}

// One period spread over the capacity, raised by 1 so it stays non-negative. At steps of a quarter
// turn, 1 + sin gives 1, 2, 1, 0 and 1 + cos gives 2, 1, 0, 1. The index is left at 0.
TEST(KVXBufferedGraph, DemoValuesAreOnePeriodOfSineAndCosine) {
    KVXBufferedGraph graph;
    graph.setCapacity(4);
    graph.setUsesSecondaryGraph(true);
    graph.fillBufferWithDemoValues();
    const std::vector<float> sine = {1, 2, 1, 0}, cosine = {2, 1, 0, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(graph.historyValues()[i], sine[i], 1e-6);
        EXPECT_NEAR((*graph.secondaryHistoryValues())[i], cosine[i], 1e-6);
    }
    EXPECT_EQ(graph.currentIndex(), 0u);
}

// A copy has its own history, maxima, layout settings and colours, and none of them follow later
// changes to the original.
TEST(KVXBufferedGraph, CopiesAreIndependent) {
    KVXBufferedGraph graph;
    graph.setCapacity(3);
    graph.setUsesSecondaryGraph(true);
    graph.setHorizontalOffsets(4);
    graph.setShowsOpposedGraphs(true);
    graph.setGraphColor(KVXColor::systemColor(KVXSystemColor::Red));
    graph.addNewValueSecondaryValue(2, 3);
    KVXBufferedGraph copy = graph;
    graph.addNewValueSecondaryValue(8, 8);
    graph.setGraphColor(KVXColor::systemColor(KVXSystemColor::Green));
    EXPECT_EQ(copy.historyValues(), (std::vector<float>{2, 0, 0}));
    EXPECT_EQ(*copy.secondaryHistoryValues(), (std::vector<float>{3, 0, 0}));
    EXPECT_EQ(copy.currentIndex(), 1u);
    EXPECT_EQ(copy.maximumValue(), 2.0f);
    EXPECT_EQ(copy.maximumValue2(), 3.0f);
    EXPECT_EQ(copy.horizontalOffsets(), 4);
    EXPECT_TRUE(copy.showsOpposedGraphs());
    EXPECT_EQ(copy.graphColor(), KVXColor::systemColor(KVXSystemColor::Red));
}

}  // namespace
