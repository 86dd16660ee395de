#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/qt/services/QtRunLoop.h"
#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;

TEST(QtRunLoop, GuardedCallsAndTimersAreSkippedOnceTheirLifetimeEnds) {
    test::qtTestApplication();
    QtRunLoop loop;
    std::vector<std::string> log;
    auto kept = std::make_unique<KVXLifetime>();
    auto ended = std::make_unique<KVXLifetime>();
    // Calls for the next turn run in the order they were made: once the kept
    // one has run, the other one has had its turn.
    loop.performAfterDelay(0, *ended, [&] { log.push_back("ended call"); });
    loop.performAfterDelay(0, *kept, [&] { log.push_back("kept call"); });
    auto keptTimer = loop.scheduledTimer(3600, true, 0, *kept, [&] { log.push_back("kept timer"); });
    auto endedTimer = loop.scheduledTimer(3600, true, 0, *ended, [&] { log.push_back("ended timer"); });
    ended.reset();

    ASSERT_TRUE(test::spinUntil([&] { return !log.empty(); }));
    keptTimer->fire();
    endedTimer->fire();
    EXPECT_EQ(log, (std::vector<std::string>{"kept call", "kept timer"}));
}
