/*
 * Checks the menu graph view: the colours and defaults it gives its buffered graph, that its
 * setters reach the graph, and that new values and offset changes ask for a redraw while an
 * unchanged offset asks for none. A RecordingCanvas captures fills and strokes, so the plot drawn
 * inside the horizontal offsets can be compared point by point.
 */
#include "agent/KVXGraphMenuView.h"

#include <gtest/gtest.h>

#include "tests/support/RecordingCanvas.h"

using namespace vantrel;
using vantrel::test::RecordingCanvas;

namespace {

TEST(KVXGraphMenuView, GraphIsCreatedInTheMenuColours) {
    KVXGraphMenuView view(KVXRect(0, 0, 100, 30));
    EXPECT_EQ(view.bufferedGraph().frameColor(), KVXColor::systemColor(KVXSystemColor::Label));
    EXPECT_EQ(view.bufferedGraph().graphColor(), KVXColor::systemColor(KVXSystemColor::ControlAccent));
    EXPECT_EQ(view.bufferedGraph().secondaryGraphColor(), KVXColor::systemColor(KVXSystemColor::Label));
    // Capacity starts at 1 and the offsets at 0 until they are set.
    EXPECT_EQ(view.capacity(), 1u);
    EXPECT_EQ(view.horizontalOffsets(), 0);
}

TEST(KVXGraphMenuView, OperationsReachTheGraph) {
    KVXGraphMenuView view;
    int displays = 0;
    view.setDisplayHandler([&] { ++displays; });

    view.setCapacity(3);
    view.setUsesSecondaryGraph(true);
    view.setShowsOpposedGraphs(true);
    view.setZoomsLocally(true);
    const KVXBufferedGraph& graph = view.bufferedGraph();
    EXPECT_EQ(graph.capacity(), 3u);
    EXPECT_TRUE(view.usesSecondaryGraph());
    EXPECT_TRUE(graph.showsOpposedGraphs());
    EXPECT_TRUE(view.zoomsLocally());

    // A fixed range turns local zoom off and sets the maximum to 100.
    view.setFixedRangeWithMinimumMaximum(0, 100);
    EXPECT_FALSE(graph.zoomsLocally());
    EXPECT_EQ(graph.maximumValue(), 100.0f);

    const int before = displays;
    view.addNewValue(4);
    EXPECT_EQ(displays, before + 1);
    view.addNewValueSecondaryValue(5, 7);
    EXPECT_EQ(displays, before + 2);
    view.setHorizontalOffsets(6);
    EXPECT_EQ(displays, before + 3);
    view.setHorizontalOffsets(6);  // unchanged: not drawn again
    EXPECT_EQ(displays, before + 3);
    EXPECT_EQ(graph.horizontalOffsets(), 6);
    // With capacity 3 and two samples, the histories hold 4 then 5 and 0 then 7, and the unused
    // slot is 0. The single-value add gives 0 to the second series.
    EXPECT_EQ(graph.historyValues(), (std::vector<float>{4, 5, 0}));
    EXPECT_EQ(graph.secondaryHistoryValues(), (std::vector<float>{0, 7, 0}));

    // Rebuilding without the second series also zeroes the history.
    view.rebuildHistoryBuffersUseSecondary(false);
    EXPECT_FALSE(view.usesSecondaryGraph());
    EXPECT_EQ(graph.historyValues(), (std::vector<float>{0, 0, 0}));
}

TEST(KVXGraphMenuView, DrawsTheGraphInsideTheOffsets) {
    KVXGraphMenuView view(KVXRect(40, 50, 100, 30));
    view.setCapacity(2);
    view.setHorizontalOffsets(10);
    view.addNewValue(0);
    view.addNewValue(10);

    RecordingCanvas canvas;
    view.drawRect(canvas, view.bounds());
    // Plot area inside the bounds: L = 10 + 2, B = 2, W = 100 - 20 - 4, H = 26; the range is 0 to 10.
    const auto fills = canvas.fills();
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].color, KVXColor::systemColor(KVXSystemColor::ControlAccent));
    const auto& elements = fills[0].path.elements();
    ASSERT_GE(elements.size(), 3u);
    // The fill starts at the lower left corner, (12, 2). The first value, 0, stays there, and the
    // second, 10, the maximum, reaches the upper right at (12 + 76, 2 + 26) = (88, 28).
    EXPECT_EQ(elements[0].point, (KVXPoint{12, 2}));
    EXPECT_EQ(elements[1].point, (KVXPoint{12, 2}));
    EXPECT_EQ(elements[2].point, (KVXPoint{88, 28}));

    const auto strokes = canvas.strokes();
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0].color, KVXColor::systemColor(KVXSystemColor::Label));
    // The frame is the plot area inset by half a point: it starts at (12.5, 2.5) and measures 76 -
    // 1 = 75 by 26 - 1 = 25.
    EXPECT_EQ(strokes[0].path.elements()[0].rect, KVXRect(12.5, 2.5, 75, 25));
}

}  // namespace
