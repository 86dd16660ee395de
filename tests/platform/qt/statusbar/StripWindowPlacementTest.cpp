// Where the strip window goes and where its menus open: stored placements
// read defensively, windows kept inside the available area, menus below or
// above their item.

#include "platform/qt/statusbar/StripWindowPlacement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace vantrel;

namespace {

using Corner = StripWindowCorner;

// describe only feeds failure messages; when point() is empty it dereferences corner(), so each
// placement these tests print holds either a point or a corner.
std::string describe(const StripWindowPlacement& placement) {
    if (const auto point = placement.point())
        return "point " + std::to_string(point->x()) + "," + std::to_string(point->y());
    return "corner " + std::to_string(static_cast<int>(*placement.corner()));
}

// The keys are exactly "X" and "Y"; the lower-case case below shows that "x" and "y" are not
// accepted.
KVXValue position(KVXValue x, KVXValue y) { return KVXDictionary{{"X", std::move(x)}, {"Y", std::move(y)}}; }

}  // namespace

// Anything that is neither an exact corner name nor an "X"/"Y" dictionary of two finite numbers
// gives TopRight. For example, "Bottom-Left" fails on case alone, and a bool or the text "5" fails
// as a coordinate.
TEST(StripWindowPlacementTest, StoredValuesNameACornerOrAPointAndAnythingElseIsTheTopRight) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const StripWindowPlacement topRight = StripWindowPlacement::atCorner(Corner::TopRight);
    struct Case {
        const char* name;
        std::optional<KVXValue> value;
        StripWindowPlacement expected;
    };
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, topRight},
        {"top-left", KVXValue("top-left"), StripWindowPlacement::atCorner(Corner::TopLeft)},
        {"top-right", KVXValue("top-right"), topRight},
        {"bottom-left", KVXValue("bottom-left"), StripWindowPlacement::atCorner(Corner::BottomLeft)},
        {"bottom-right", KVXValue("bottom-right"), StripWindowPlacement::atCorner(Corner::BottomRight)},
        {"names are exact", KVXValue("Bottom-Left"), topRight},
        {"empty name", KVXValue(""), topRight},
        {"whole coordinates", position(120, 40), StripWindowPlacement::atPoint(QPoint(120, 40))},
        {"negative coordinates (a screen on the left)", position(-1500, -3),
         StripWindowPlacement::atPoint(QPoint(-1500, -3))},
        {"fractions round", position(12.6, -3.4), StripWindowPlacement::atPoint(QPoint(13, -3))},
        {"huge coordinates are limited", position(1e12, -1e12),
         StripWindowPlacement::atPoint(
             QPoint(StripWindowPlacement::kCoordinateLimit, -StripWindowPlacement::kCoordinateLimit))},
        {"no Y", KVXDictionary{{"X", KVXValue(5)}}, topRight},
        {"lower-case keys", KVXDictionary{{"x", KVXValue(5)}, {"y", KVXValue(6)}}, topRight},
        {"a coordinate as text", position("5", 6), topRight},
        {"a coordinate as a bool", position(true, 6), topRight},
        {"not a number", position(nan, 6), topRight},
        {"infinite", position(5, infinity), topRight},
        {"a number alone", KVXValue(5), topRight},
        {"an array", KVXValue(KVXArray{KVXValue(5), KVXValue(6)}), topRight},
        {"null", KVXValue(), topRight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An absent stored value is passed as nullptr, so fromValue has to treat a missing pointer
        // the same as any unreadable value.
        const StripWindowPlacement placement = StripWindowPlacement::fromValue(c.value ? &*c.value : nullptr);
        EXPECT_EQ(placement, c.expected) << describe(placement);
    }
}

// toValue must write a form that fromValue reads back unchanged: corners as their lower-case
// names, points as an X/Y dictionary, negative coordinates included.
TEST(StripWindowPlacementTest, StoredFormReadsBackAsTheSamePlacement) {
    struct Case {
        StripWindowPlacement placement;
        KVXValue stored;
    };
    const std::vector<Case> cases = {
        {StripWindowPlacement::atCorner(Corner::TopLeft), KVXValue("top-left")},
        {StripWindowPlacement::atCorner(Corner::TopRight), KVXValue("top-right")},
        {StripWindowPlacement::atCorner(Corner::BottomLeft), KVXValue("bottom-left")},
        {StripWindowPlacement::atCorner(Corner::BottomRight), KVXValue("bottom-right")},
        {StripWindowPlacement::atPoint(QPoint(-20, 700)), position(-20, 700)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.placement));
        const KVXValue stored = c.placement.toValue();
        EXPECT_EQ(stored, c.stored) << stored.description();
        EXPECT_EQ(StripWindowPlacement::fromValue(&stored), c.placement);
    }
}

// Corner positions follow from area and size: top right x = 0+1000-200 = 800 with y = 30, and
// bottom y = 30+700-22 = 708. On the second screen, x = 1000+800-200 = 1600. Dragged points are
// clamped the same way, so x 950 becomes 800 and y 2000 becomes 708.
TEST(StripWindowPlacementTest, WindowSitsInTheCornerOrWhereDraggedAlwaysInsideTheAvailableArea) {
    // A 1000 x 700 area below a 30-pixel panel; a second screen to the right.
    const QRect below(0, 30, 1000, 700);
    const QRect second(1000, 0, 800, 600);
    const QSize strips(200, 22);
    struct Case {
        const char* name;
        StripWindowPlacement placement;
        QSize size;
        QRect available;
        QPoint expected;
    };
    // When the window is wider than the area, the left edge wins: x is 0 for a corner and for a
    // dragged point alike, while y is still clamped normally.
    const std::vector<Case> cases = {
        {"top right", StripWindowPlacement::atCorner(Corner::TopRight), strips, below, {800, 30}},
        {"top left", StripWindowPlacement::atCorner(Corner::TopLeft), strips, below, {0, 30}},
        {"bottom left", StripWindowPlacement::atCorner(Corner::BottomLeft), strips, below, {0, 708}},
        {"bottom right", StripWindowPlacement::atCorner(Corner::BottomRight), strips, below, {800, 708}},
        {"top right of the second screen", StripWindowPlacement::atCorner(Corner::TopRight), strips, second, {1600, 0}},
        {"dragged inside", StripWindowPlacement::atPoint({100, 100}), strips, below, {100, 100}},
        {"dragged onto the right edge", StripWindowPlacement::atPoint({950, 100}), strips, below, {800, 100}},
        {"dragged over the panel and off the left", StripWindowPlacement::atPoint({-50, 5}), strips, below, {0, 30}},
        {"dragged below the screen", StripWindowPlacement::atPoint({100, 2000}), strips, below, {100, 708}},
        {"wider than the area, in a corner",
         StripWindowPlacement::atCorner(Corner::BottomRight),
         {1200, 22},
         below,
         {0, 708}},
        {"wider than the area, dragged", StripWindowPlacement::atPoint({300, 40}), {1200, 22}, below, {0, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint at = c.placement.topLeft(c.size, c.available);
        EXPECT_EQ(at, c.expected) << at.x() << "," << at.y();
    }
}

// The menu opens below its item (item top + 22) unless the item sits in the lower half, where it
// opens above (item top - 300). With the middle at 30+350 = 380, an item at 368 has its centre at
// 379 and opens below at 390, while an item at 370 has its centre at 381 and opens above at 70.
TEST(StripWindowPlacementTest, MenuOpensBelowItsItemOrAboveItInTheLowerHalf) {
    const QRect available(0, 30, 1000, 700);
    const QSize menu(150, 300);
    struct Case {
        const char* name;
        QRect item;
        QSize menu;
        QPoint expected;
    };
    // Horizontally the menu starts at the item's left and moves left to fit: 950+150 overflows
    // 1000, so x = 1000-150 = 850. A menu wider than the area starts at the area's left, 0.
    const std::vector<Case> cases = {
        {"item at the top", {700, 30, 80, 22}, menu, {700, 52}},
        {"item at the bottom", {700, 708, 80, 22}, menu, {700, 408}},
        {"item just above the middle", {10, 368, 80, 22}, menu, {10, 390}},
        {"item just below the middle", {10, 370, 80, 22}, menu, {10, 70}},
        {"item at the right edge: the menu moves left", {950, 30, 50, 22}, menu, {850, 52}},
        {"menu wider than the area starts at its left", {950, 30, 50, 22}, {1200, 300}, {0, 52}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint at = StripWindowPlacement::menuTopLeft(c.item, c.menu, available);
        EXPECT_EQ(at, c.expected) << at.x() << "," << at.y();
    }
}
