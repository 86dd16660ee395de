/*
 * Checks timers and delayed calls on a manual run loop whose clock moves only through advance.
 * Callbacks run in order of due time as the clock moves. Timer handles, invalidation and lifetime
 * guards decide which callbacks still run.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/KVXManualRunLoop.h"

using namespace vantrel;

// The repeating 0.25 timer fires at 0.25, 0.5, 0.75 and 1.0. The delayed call at 0.3 and the
// one-shot at 0.6 fall between, and work due exactly at the new time 1.0 still runs. Afterwards
// only the repeating timer is counted.
TEST(KVXManualRunLoop, TimersAndDelayedCallsRunInTimeOrder) {
    auto loop = std::make_shared<KVXManualRunLoop>();
    std::vector<std::pair<double, std::string>> log;
    // The 0.0375 tolerance is kept, yet the firing times stay exact.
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

// fire() runs the callback at once. Invalidation or a destroyed handle stops firing on advance,
// and a timer that invalidates itself fires once. None of the three timers is still counted.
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

// Guarded timers, delayed calls and wrapped functions run while their lifetime exists. After it is
// destroyed, scheduled calls, timer firings, manual fire() and the guarded observer do nothing,
// while the kept lifetime's work continues.
TEST(KVXManualRunLoop, GuardedCallsAndTimersAreSkippedOnceTheirLifetimeEnds) {
    auto loop = std::make_shared<KVXManualRunLoop>();
    std::vector<std::string> log;
    auto kept = std::make_unique<KVXLifetime>();
    auto ended = std::make_unique<KVXLifetime>();
    auto keptTimer = loop->scheduledTimer(1, true, 0, *kept, [&] { log.push_back("kept timer"); });
    auto endedTimer = loop->scheduledTimer(1, true, 0, *ended, [&] { log.push_back("ended timer"); });
    const auto scheduleCalls = [&] {
        loop->performAfterDelay(0.5, *kept, [&] { log.push_back("kept call"); });
        loop->performAfterDelay(0.5, *ended, [&] { log.push_back("ended call"); });
    };
    auto observer =
        ended->guard([&](const std::string& name, int count) { log.push_back(name + std::to_string(count)); });

    scheduleCalls();
    loop->advance(1);
    observer("observer ", 1);
    // Calls due at 0.5 run before timers due at 1, and each in scheduling order.
    EXPECT_EQ(log, (std::vector<std::string>{"kept call", "ended call", "kept timer", "ended timer", "observer 1"}));

    log.clear();
    scheduleCalls();
    ended.reset();  // calls already scheduled are skipped too
    loop->advance(1);
    endedTimer->fire();
    observer("observer ", 2);
    EXPECT_EQ(log, (std::vector<std::string>{"kept call", "kept timer"}));
    EXPECT_TRUE(endedTimer->isValid());  // the timer runs on until invalidated; only its calls stop
}
