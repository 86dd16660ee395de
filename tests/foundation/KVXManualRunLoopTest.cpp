#include <gtest/gtest.h>

#include "foundation/KVXManualRunLoop.h"

using namespace vantrel;

TEST(KVXManualRunLoop, TimersAndDelayedCallsRunInTimeOrder) {
    auto loop = std::make_shared<KVXManualRunLoop>();
    std::vector<std::pair<double, std::string>> log;
    auto fast = loop->scheduledTimer(0.25, true, 0.0375, [&] { log.emplace_back(loop->now(), "fast"); });
    auto once = loop->scheduledTimer(0.6, false, 0, [&] { log.emplace_back(loop->now(), "once"); });
    loop->performAfterDelay(0.3, [&] { log.emplace_back(loop->now(), "later"); });
    loop->advance(1.0);
    const std::vector<std::pair<double, std::string>> expected{{0.25, "fast"}, {0.3, "later"}, {0.5, "fast"},
                                                               {0.6, "once"},  {0.75, "fast"}, {1.0, "fast"}};
    EXPECT_EQ(log, expected);
    EXPECT_FALSE(once->isValid());
    EXPECT_EQ(loop->timerCount(), 1u);
    EXPECT_DOUBLE_EQ(fast->tolerance(), 0.0375);
}

TEST(KVXManualRunLoop, InvalidatedOrDestroyedTimersNeverFire) {
    auto loop = std::make_shared<KVXManualRunLoop>();
    int a = 0, b = 0, c = 0;
    auto ta = loop->scheduledTimer(1, true, 0, [&] { ++a; });
    auto tb = loop->scheduledTimer(1, true, 0, [&] { ++b; });
    std::unique_ptr<KVXTimer> tc;
    tc = loop->scheduledTimer(1, true, 0, [&] {
        ++c;
        tc->invalidate();  // a timer may stop itself from its callback
    });
    ta->fire();
    EXPECT_EQ(a, 1);
    ta->invalidate();
    tb.reset();
    loop->advance(3);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(loop->timerCount(), 0u);
    EXPECT_DOUBLE_EQ(loop->now(), 3);
}
