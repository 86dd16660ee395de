#include <gtest/gtest.h>

#include "menubar/KVXGeometry.h"

using namespace vantrel;

TEST(KVXRect, ContainsPointsUpToButExcludingTheRightAndBottomEdges) {
    struct Case {
        KVXPoint point;
        bool inside;
    };
    const KVXRect strip(100, 0, 40, 22);
    const Case cases[] = {
        {{120, 10}, true},     {{100, 0}, true},    // the top-left corner belongs to it
        {{139.9, 21.9}, true}, {{140, 10}, false},  // the right edge belongs to the next strip
        {{120, 22}, false},                         // so does the bottom edge
        {{99.9, 10}, false},   {{120, -0.1}, false}, {{-120, -10}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(strip.contains(c.point), c.inside) << "(" << c.point.x << ", " << c.point.y << ")";
    EXPECT_FALSE(KVXRect(5, 5, 0, 10).contains(KVXPoint{5, 6}));  // an empty rectangle holds no point
}
