#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "foundation/KVXAboutPanelReflection.h"

using namespace vantrel;

namespace {

// Expectations worked out by hand from the look of the reflection: lines
// every half point from the icon's edge to the far edge, 0.2 opaque at first,
// each 1 / (1.2 x height) more, never above 1.
struct PlanCase {
    double height;
    std::size_t lines;
    double secondOpacity;
    double sixthOpacity;
    std::optional<std::size_t> firstOpaqueLine;  // the first line of opacity 1
};

const PlanCase kPlans[] = {
    // 1 / 1.2 = 0.8333: the second line is already capped.
    {1.0, 3, 1.0, 1.0, 1},
    // step 1/12; 0.2 + k/12 reaches 1 at k = 9.6.
    {10.0, 21, 0.2 + 1.0 / 12, 0.2 + 5.0 / 12, 10},
    // step 1/38.4; 1 at k = 30.72.
    {32.0, 65, 0.2 + 1.0 / 38.4, 0.2 + 5.0 / 38.4, 31},
    // A height between whole points: 97 half points, 98 lines; step 1/58.2.
    {48.5, 98, 0.2 + 1.0 / 58.2, 0.2 + 5.0 / 58.2, 47},
};

}  // namespace

TEST(KVXAboutPanelReflection, LinesEveryHalfPointFromTheIconEdgeGrowMoreOpaqueUpToOne) {
    for (const auto& c : kPlans) {
        SCOPED_TRACE(c.height);
        const auto plan = KVXAboutPanelReflection::linePlan(c.height);
        ASSERT_EQ(plan.size(), c.lines);
        EXPECT_DOUBLE_EQ(plan.front().offset, 0.0);
        EXPECT_DOUBLE_EQ(plan.back().offset, c.height - std::fmod(c.height, 0.5));
        EXPECT_DOUBLE_EQ(plan[0].opacity, 0.2);
        EXPECT_NEAR(plan[1].opacity, c.secondOpacity, 1e-12);
        if (plan.size() > 5) {
            EXPECT_NEAR(plan[5].opacity, c.sixthOpacity, 1e-12);
        }
        std::optional<std::size_t> firstOpaque;
        for (std::size_t i = 0; i < plan.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_DOUBLE_EQ(plan[i].offset, 0.5 * static_cast<double>(i));
            EXPECT_LE(plan[i].opacity, 1.0);
            if (i > 0) {
                EXPECT_GE(plan[i].opacity, plan[i - 1].opacity);
            }
            if (!firstOpaque && plan[i].opacity == 1.0) firstOpaque = i;
            // Once opaque, every further line stays exactly opaque.
            if (firstOpaque) {
                EXPECT_EQ(plan[i].opacity, 1.0);
            }
        }
        EXPECT_EQ(firstOpaque, c.firstOpaqueLine);
    }
}

TEST(KVXAboutPanelReflection, ALowReflectionHasOnlyItsFirstLine) {
    const auto plan = KVXAboutPanelReflection::linePlan(0.4);
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_DOUBLE_EQ(plan[0].opacity, 0.2);
}

TEST(KVXAboutPanelReflection, HeightsThatAreNoPositiveNumberGiveNoLinesAndHugeOnesAreBounded) {
    for (double height : {0.0, -4.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(height);
        EXPECT_TRUE(KVXAboutPanelReflection::linePlan(height).empty());
    }
    const auto huge = KVXAboutPanelReflection::linePlan(1e12);
    EXPECT_EQ(huge.size(), KVXAboutPanelReflection::kMaximumLines);
    EXPECT_DOUBLE_EQ(huge.front().opacity, 0.2);
}
