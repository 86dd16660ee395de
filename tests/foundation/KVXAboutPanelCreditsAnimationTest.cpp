#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/KVXAboutPanelCreditsAnimation.h"
#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXServices.h"

using namespace vantrel;

namespace {

// A scrolled view that, like a real one, goes no further than its end.
class ClampedScrollPosition : public KVXScrollPosition {
public:
    explicit ClampedScrollPosition(double end) : end_(end) {}
    double visibleOffset() const override { return offset_; }
    void setOffset(double offset) override { offset_ = std::clamp(offset, 0.0, end_); }
    void scrollTo(double offset) { offset_ = offset; }

private:
    double end_;
    double offset_ = 0;
};

class KVXAboutPanelCreditsAnimationTest : public ::testing::Test {
protected:
    KVXAboutPanelCreditsAnimationTest() {
        KVXServices s = KVXServices::current();
        s.runLoop = loop;
        KVXServices::install(s);
    }
    ~KVXAboutPanelCreditsAnimationTest() override { KVXServices::install({}); }

    std::shared_ptr<KVXManualRunLoop> loop = std::make_shared<KVXManualRunLoop>();
};

struct StepCase {
    const char* name;
    double end;                       // the farthest the view scrolls
    std::vector<double> offsets;      // the view's offset after each step
    std::vector<double> lastOffsets;  // the position each step saw
};

const StepCase kSteps[] = {
    // Credits shorter than the view: never move, every step starts at the top.
    {"short", 0, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
    // One point per step to the end, one step at rest there, then from the top.
    {"long", 3, {1, 2, 3, 3, 1, 2, 3, 3, 1}, {0, 1, 2, 3, 0, 1, 2, 3, 0}},
    // Half a point of room: the end is reached at the first step.
    {"half a point", 0.5, {0.5, 0.5, 0.5}, {0, 0.5, 0}},
};

}  // namespace

TEST_F(KVXAboutPanelCreditsAnimationTest, EachTickMovesOnePointAndRestartsFromTheTopAtTheEnd) {
    for (const auto& c : kSteps) {
        SCOPED_TRACE(c.name);
        ClampedScrollPosition credits(c.end);
        KVXAboutPanelCreditsAnimation animation(credits);
        animation.start();
        for (std::size_t i = 0; i < c.offsets.size(); ++i) {
            SCOPED_TRACE(i);
            loop->advance(KVXAboutPanelCreditsAnimation::kStepInterval);
            EXPECT_DOUBLE_EQ(credits.visibleOffset(), c.offsets[i]);
            EXPECT_DOUBLE_EQ(animation.lastOffset(), c.lastOffsets[i]);
        }
    }
}

TEST_F(KVXAboutPanelCreditsAnimationTest, AViewScrolledByHandIsFollowedFromWhereItStands) {
    ClampedScrollPosition credits(100);
    KVXAboutPanelCreditsAnimation animation(credits);
    animation.step();
    animation.step();
    ASSERT_DOUBLE_EQ(credits.visibleOffset(), 2);
    credits.scrollTo(40);
    animation.step();
    EXPECT_DOUBLE_EQ(animation.lastOffset(), 40);
    EXPECT_DOUBLE_EQ(credits.visibleOffset(), 41);
    // The view moved by hand from 40 to just past 41: followed.
    credits.scrollTo(41 + 1e-10);
    animation.step();
    EXPECT_DOUBLE_EQ(animation.lastOffset(), 41 + 1e-10);
    // A move far below the standstill threshold counts as standing still.
    credits.scrollTo(41 + 2e-10);
    animation.step();
    EXPECT_DOUBLE_EQ(animation.lastOffset(), 0);
    EXPECT_DOUBLE_EQ(credits.visibleOffset(), 1);
}

TEST_F(KVXAboutPanelCreditsAnimationTest, OneTimerOfThirtyMillisecondsOnlyWhileRunning) {
    ClampedScrollPosition credits(100);
    {
        KVXAboutPanelCreditsAnimation animation(credits);
        EXPECT_EQ(loop->timerCount(), 0u);
        animation.start();
        animation.start();
        EXPECT_TRUE(animation.isRunning());
        EXPECT_EQ(loop->timerIntervals(), std::vector<double>{0.03});

        loop->advance(0.3);
        EXPECT_DOUBLE_EQ(credits.visibleOffset(), 10);

        animation.stop();
        animation.stop();
        EXPECT_FALSE(animation.isRunning());
        EXPECT_EQ(loop->timerCount(), 0u);
        loop->advance(1);
        EXPECT_DOUBLE_EQ(credits.visibleOffset(), 10);

        animation.start();
        EXPECT_EQ(loop->timerCount(), 1u);
        loop->advance(0.03);
        EXPECT_DOUBLE_EQ(credits.visibleOffset(), 11);
    }
    // A running animation that ends takes its timer with it.
    EXPECT_EQ(loop->timerCount(), 0u);
    loop->advance(1);
    EXPECT_DOUBLE_EQ(credits.visibleOffset(), 11);
}
