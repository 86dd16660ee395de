#include "agent/KVXLevelIndicatorMenuView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/RecordingCanvas.h"

using namespace vantrel;
using vantrel::test::RecordingCanvas;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

KVXColor green() { return KVXColor::systemColor(KVXSystemColor::Green); }
KVXColor yellow() { return KVXColor::systemColor(KVXSystemColor::Yellow); }
KVXColor red() { return KVXColor::systemColor(KVXSystemColor::Red); }

TEST(KVXLevelIndicatorMenuView, RowIsCreatedAsAFreeSpaceBar) {
    KVXLevelIndicatorMenuView view;
    EXPECT_EQ(view.frame(), KVXRect(0, 0, 50, 17));
    EXPECT_TRUE(view.isWidthSizable());
    const KVXLevelIndicator& bar = view.levelIndicator();
    EXPECT_EQ(bar.frame(), KVXRect(20, 0, 10, 17));
    EXPECT_EQ(bar.minValue(), 0);
    EXPECT_EQ(bar.maxValue(), 1);
    EXPECT_EQ(bar.warningValue(), 0.2);
    EXPECT_EQ(bar.criticalValue(), 0.1);
    EXPECT_EQ(view.doubleValue(), 0);
}

TEST(KVXLevelIndicatorMenuView, BarKeepsItsMarginsWhenTheMenuWidensTheRow) {
    KVXLevelIndicatorMenuView view;
    view.setFrame(KVXRect(0, 0, 240, 17));
    EXPECT_EQ(view.levelIndicator().frame(), KVXRect(20, 0, 200, 17));
    // Narrower than both margins: no bar at all rather than a negative one.
    view.setFrame(KVXRect(0, 0, 30, 17));
    EXPECT_EQ(view.levelIndicator().frame(), KVXRect(20, 0, 0, 17));
    RecordingCanvas canvas;
    view.drawRect(canvas, view.bounds());
    EXPECT_TRUE(canvas.operations().empty());
}

// Free shares: lower is worse; a value on a threshold is still the better side.
// A bar that warns shows its colour in its fill and its frame, even with
// nothing left to fill (a full volume); a bar in order has the plain frame.
TEST(KVXLevelIndicatorMenuView, ColourFollowsTheThresholds) {
    struct Case {
        double value;
        KVXColor color;
    };
    const Case cases[] = {
        {1.0, green()}, {0.5, green()}, {0.2, green()}, {0.19, yellow()},     {0.1, yellow()},     {0.099, red()},
        {0.0, red()},   {-3.0, red()},  {7.0, green()}, {kInfinity, green()}, {-kInfinity, red()},
    };
    const KVXColor plainFrame = KVXColor::systemColor(KVXSystemColor::SecondaryLabel);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        KVXLevelIndicatorMenuView view;
        view.setFrame(KVXRect(0, 0, 142, 17));
        view.setDoubleValue(c.value);
        RecordingCanvas canvas;
        view.drawRect(canvas, view.bounds());
        const auto fills = canvas.fills();
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].color, c.color);
        const auto strokes = canvas.strokes();
        ASSERT_EQ(strokes.size(), 1u);
        EXPECT_EQ(strokes[0].color, c.color == green() ? plainFrame : c.color);
    }

    // No number is no reading (an unmounted volume): empty, plain, no alarm.
    KVXLevelIndicatorMenuView view;
    view.setFrame(KVXRect(0, 0, 142, 17));
    view.setDoubleValue(kNaN);
    EXPECT_EQ(view.levelIndicator().level(), KVXLevelIndicator::Level::Normal);
    RecordingCanvas canvas;
    view.drawRect(canvas, view.bounds());
    EXPECT_TRUE(canvas.fills().empty());
    ASSERT_EQ(canvas.strokes().size(), 1u);
    EXPECT_EQ(canvas.strokes()[0].color, plainFrame);
}

// The fill is the share of the inside of the track (the bar less its frame
// line on both sides); values outside 0 to 1 and NaN never leave the track.
// A bar that warns keeps at least a sliver of fill.
TEST(KVXLevelIndicatorMenuView, FillIsTheValueShareOfTheTrack) {
    struct Case {
        double value;
        double fillWidth;  // 0: no fill
    };
    // Row 142 wide: bar at x 20, 102 wide, inside 100 wide from x 21.
    const Case cases[] = {
        {1.0, 100}, {0.75, 75}, {0.25, 25}, {0.15, 15}, {0.05, 5},        {0.02, 3},
        {0.005, 3}, {0.0, 3},   {1.5, 100}, {-0.5, 3},  {kInfinity, 100}, {kNaN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        KVXLevelIndicatorMenuView view;
        view.setFrame(KVXRect(0, 0, 142, 17));
        view.setDoubleValue(c.value);
        RecordingCanvas canvas;
        view.drawRect(canvas, view.bounds());

        const auto strokes = canvas.strokes();
        ASSERT_EQ(strokes.size(), 1u);
        EXPECT_EQ(strokes[0].path.lineWidth(), 1);
        EXPECT_EQ(strokes[0].path.bounds(), KVXRect(20.5, 0.5, 101, 16));

        const auto fills = canvas.fills();
        if (c.fillWidth == 0) {
            EXPECT_TRUE(fills.empty());
            continue;
        }
        ASSERT_EQ(fills.size(), 1u);
        const KVXRect fill = fills[0].path.bounds();
        EXPECT_DOUBLE_EQ(fill.minX(), 21);
        EXPECT_DOUBLE_EQ(fill.width(), c.fillWidth);
        EXPECT_EQ(fill.minY(), 1);
        EXPECT_EQ(fill.height(), 15);
    }

    // A track narrower than the sliver is filled, never overrun.
    KVXLevelIndicatorMenuView narrow;
    narrow.setFrame(KVXRect(0, 0, 42.5, 17));
    RecordingCanvas canvas;
    narrow.drawRect(canvas, narrow.bounds());
    ASSERT_EQ(canvas.fills().size(), 1u);
    EXPECT_DOUBLE_EQ(canvas.fills()[0].path.bounds().width(), 0.5);
}

TEST(KVXLevelIndicatorMenuView, RedrawsOnlyWhenTheValueChanges) {
    KVXLevelIndicatorMenuView view;
    int displays = 0;
    view.setDisplayHandler([&] { ++displays; });
    view.setDoubleValue(0.5);
    view.setDoubleValue(0.5);
    EXPECT_EQ(displays, 1);
    view.setDoubleValue(kNaN);
    view.setDoubleValue(kNaN);
    EXPECT_EQ(displays, 2);
    view.setDoubleValue(0.25);
    EXPECT_EQ(displays, 3);
    EXPECT_EQ(view.doubleValue(), 0.25);
}

// High values are the bad ones when the critical value lies above the warning value.
TEST(KVXLevelIndicator, RisingThresholdsWarnAboveThem) {
    struct Case {
        double warning;
        double critical;
        double value;
        KVXLevelIndicator::Level level;
    };
    using L = KVXLevelIndicator::Level;
    const Case cases[] = {
        {0.7, 0.9, 0.5, L::Normal},    {0.7, 0.9, 0.7, L::Normal}, {0.7, 0.9, 0.8, L::Warning},
        {0.7, 0.9, 0.95, L::Critical}, {0.5, 0.5, 0.9, L::Normal}, {0.5, 0.5, 0.1, L::Normal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        KVXLevelIndicator bar(KVXRect(0, 0, 10, 10));
        bar.setWarningValue(c.warning);
        bar.setCriticalValue(c.critical);
        bar.setDoubleValue(c.value);
        EXPECT_EQ(bar.level(), c.level);
    }
}

TEST(KVXLevelIndicator, RangeOtherThanZeroToOneScalesTheFill) {
    KVXLevelIndicator bar(KVXRect(0, 0, 10, 10));
    bar.setMinValue(10);
    bar.setMaxValue(30);
    bar.setDoubleValue(15);
    EXPECT_DOUBLE_EQ(bar.filledFraction(), 0.25);
    // An empty or reversed range fills nothing.
    bar.setMaxValue(10);
    EXPECT_EQ(bar.filledFraction(), 0);
    bar.setMaxValue(5);
    EXPECT_EQ(bar.filledFraction(), 0);
}

}  // namespace
