/*
 * Checks how KVXSamplingScheduler groups monitor items into one run loop timer per sampling
 * interval. A new interval gets a new timer that fires at once; an item added to an existing timer
 * waits for its next tick. A removed item stops updating at once but is destroyed on a later loop
 * turn, and a timer left empty is invalidated immediately. On each tick the union of the timer's
 * instruments is sampled once, then every item updates. The fixture's helpers add journalling
 * items, list the timers by interval and class name, and drain the shared journal between checks.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "agent/KVXSamplingScheduler.h"
#include "foundation/KVXManualRunLoop.h"
#include "tests/support/JournalMonitorItem.h"

using namespace vantrel;
using test::Journal;
using test::JournalInstrument;
using test::JournalMonitorItem;

namespace {

class KVXSamplingSchedulerTest : public ::testing::Test {
protected:
    JournalMonitorItem& add(const std::string& className, double interval,
                            std::vector<std::shared_ptr<KVXSystemInstrument>> instruments = {}) {
        auto item = std::make_unique<JournalMonitorItem>(className, journal, std::move(instruments));
        // addItem returns the stored item; the cast holds because every item added here is a
        // JournalMonitorItem.
        return static_cast<JournalMonitorItem&>(scheduler->addItem(std::move(item), interval));
    }
    std::shared_ptr<KVXSystemInstrument> instrument(const std::string& name) {
        return std::make_shared<JournalInstrument>(name, journal);
    }
    // Each timer's interval and the class names of its items.
    std::vector<std::pair<double, std::vector<std::string>>> timers() const {
        std::vector<std::pair<double, std::vector<std::string>>> out;
        for (const auto& timer : scheduler->timers()) {
            std::vector<std::string> names;
            for (const auto& item : timer->statusItems) names.emplace_back(item->className());
            out.emplace_back(timer->interval, names);
        }
        return out;
    }
    // The journal since the last call.
    Journal take() { return std::exchange(journal, {}); }

    Journal journal;
    std::shared_ptr<KVXManualRunLoop> loop = std::make_shared<KVXManualRunLoop>();
    // Held through a unique_ptr so a test can destroy the scheduler mid-test and watch what that
    // stops.
    std::unique_ptr<KVXSamplingScheduler> scheduler = std::make_unique<KVXSamplingScheduler>(loop);
};

}  // namespace

TEST_F(KVXSamplingSchedulerTest, OneTimerPerIntervalFiredOnceWhenItIsCreated) {
    add("Processor", 1.0);
    EXPECT_EQ(take(), Journal{"update Processor"});  // a first sample at once
    add("Memory", 1.0);
    EXPECT_EQ(take(), Journal{});  // the running timer takes it at its next tick
    add("Sensor", 5.0);
    add("Activity", 0.25);
    // Each new interval gets its own timer, fired at once in the order the items were added.
    EXPECT_EQ(take(), (Journal{"update Sensor", "update Activity"}));

    using Timers = std::vector<std::pair<double, std::vector<std::string>>>;
    // Timers are listed in creation order, and an item joins the end of its timer's list.
    EXPECT_EQ(timers(), (Timers{{1.0, {"Processor", "Memory"}}, {5.0, {"Sensor"}}, {0.25, {"Activity"}}}));
    EXPECT_EQ(loop->timerIntervals(), (std::vector<double>{1.0, 5.0, 0.25}));
    for (const auto& timer : scheduler->timers()) {
        // For example, the 5 s timer gets 0.75 s of tolerance.
        EXPECT_DOUBLE_EQ(timer->timer->tolerance(), 0.15 * timer->interval);
        EXPECT_EQ(scheduler->timerWithInterval(timer->interval), timer.get());
    }
    // Lookup is by exact interval, so 2.0 finds nothing between the 1 s and 5 s timers.
    EXPECT_EQ(scheduler->timerWithInterval(2.0), nullptr);

    loop->advance(1.0);  // at 1 s the older timer goes first
    // Worked through: the 0.25 s timer fires at 0.25, 0.5 and 0.75; at 1.0 both timers are due and
    // the 1 s one, created earlier, runs Processor and Memory before the fourth Activity update.
    EXPECT_EQ(take(), (Journal{"update Activity", "update Activity", "update Activity", "update Processor",
                               "update Memory", "update Activity"}));
}

TEST_F(KVXSamplingSchedulerTest, ItemsFoundByClassNameOnAnyTimerOrOnTheTimerOfAnInterval) {
    JournalMonitorItem& first = add("Disk", 1.0);
    JournalMonitorItem& second = add("Disk", 1.0);
    JournalMonitorItem& sensor = add("Sensor", 5.0);
    // Two items share a class name, so the first one added is returned.
    EXPECT_EQ(scheduler->itemWithClassName("Disk"), &first);
    EXPECT_EQ(scheduler->itemWithClassName("Sensor"), &sensor);
    EXPECT_EQ(scheduler->itemWithClassName("Sensor", 5.0), &sensor);
    // With an interval given, only that interval's timer is searched: the sensor lives on the 5 s
    // timer.
    EXPECT_EQ(scheduler->itemWithClassName("Sensor", 1.0), nullptr);
    EXPECT_EQ(scheduler->itemWithClassName("Network"), nullptr);
    EXPECT_TRUE(scheduler->isActive(&second));
    scheduler->removeItem(first);
    EXPECT_EQ(scheduler->itemWithClassName("Disk", 1.0), &second);
    // The removed item is no longer active even while its destruction is still pending.
    EXPECT_FALSE(scheduler->isActive(&first));
}

TEST_F(KVXSamplingSchedulerTest, AnItemMovedToAnotherIntervalLeavesItsOldTimerOnlyWhenThatOneIsEmpty) {
    JournalMonitorItem& processor = add("Processor", 1.0);
    JournalMonitorItem& memory = add("Memory", 1.0);
    take();

    // The processor kind now samples every 5 s: its item is rebuilt there.
    scheduler->removeItem(processor);
    add("Processor", 5.0);
    using Timers = std::vector<std::pair<double, std::vector<std::string>>>;
    // The 1 s timer keeps Memory, so it survives the move.
    EXPECT_EQ(timers(), (Timers{{1.0, {"Memory"}}, {5.0, {"Processor"}}}));
    EXPECT_EQ(take(), Journal{"update Processor"});  // the new item, at once; the old one still lives
    // Running the loop's pending work carries out the deferred destruction of the removed item.
    loop->runPending();
    EXPECT_EQ(take(), Journal{"destroy Processor"});

    // So does the memory kind: the 1 s timer is left empty and goes.
    scheduler->removeItem(memory);
    add("Memory", 5.0);
    // Removing Memory emptied the 1 s timer, so only the 5 s timer is left, now holding both
    // kinds.
    EXPECT_EQ(timers(), (Timers{{5.0, {"Processor", "Memory"}}}));
    EXPECT_EQ(loop->timerIntervals(), std::vector<double>{5.0});
    loop->advance(5.0);
    // The deferred destruction runs on the first turn, before the 5 s tick updates the items in
    // their list order.
    EXPECT_EQ(take(), (Journal{"destroy Memory", "update Processor", "update Memory"}));
}

TEST_F(KVXSamplingSchedulerTest, AnEmptyTimerIsRetiredAtOnceAndItsLastItemOnTheNextTurn) {
    JournalMonitorItem& sensor = add("Sensor", 5.0);
    add("Processor", 1.0);
    take();
    scheduler->removeItem(sensor);
    using Timers = std::vector<std::pair<double, std::vector<std::string>>>;
    EXPECT_EQ(timers(), (Timers{{1.0, {"Processor"}}}));
    EXPECT_EQ(loop->timerIntervals(), std::vector<double>{1.0});  // invalidated: it never fires again
    EXPECT_EQ(take(), Journal{});
    // Over 5 s the sensor is destroyed on the first turn and the 1 s timer ticks five times; the
    // retired 5 s timer adds nothing.
    loop->advance(5.0);
    EXPECT_EQ(take(), (Journal{"destroy Sensor", "update Processor", "update Processor", "update Processor",
                               "update Processor", "update Processor"}));

    add("Sensor", 5.0);  // the interval in use again: a new timer, fired at once
    EXPECT_EQ(take(), Journal{"update Sensor"});
    EXPECT_EQ(loop->timerIntervals(), (std::vector<double>{1.0, 5.0}));
}

TEST_F(KVXSamplingSchedulerTest, NothingIsDestroyedDuringATick) {
    // An item that removes itself and a later item of its timer while it updates.
    JournalMonitorItem& first = add("First", 1.0);
    JournalMonitorItem& second = add("Second", 1.0);
    add("Third", 1.0);
    first.onUpdate = [&] {
        scheduler->removeItem(first);
        scheduler->removeItem(second);
    };
    take();
    loop->advance(1.0);
    // The second item is skipped once removed, the third still updates, and both removed items are
    // destroyed after the tick in removal order.
    EXPECT_EQ(take(), (Journal{"update First", "update Third", "destroy First", "destroy Second"}));

    // An item that empties its own timer while it updates.
    JournalMonitorItem& lonely = add("Lonely", 5.0);
    take();
    lonely.onUpdate = [&] { scheduler->removeItem(lonely); };
    loop->advance(5.0);
    Journal ticks = take();
    // At the 5 s mark the older 1 s timer fires first, so only the last two entries belong to the
    // lonely item.
    ASSERT_GE(ticks.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(ticks.end() - 2, ticks.end()), (Journal{"update Lonely", "destroy Lonely"}));
    EXPECT_EQ(scheduler->timerWithInterval(5.0), nullptr);
    // A timer emptied during its own tick is retired once that tick ends.
    EXPECT_EQ(loop->timerIntervals(), std::vector<double>{1.0});
}

TEST_F(KVXSamplingSchedulerTest, EveryInstrumentIsSampledOncePerTickBeforeAnyItemUpdates) {
    auto shared = instrument("shared");
    JournalMonitorItem& processor = add("Processor", 1.0, {shared, instrument("load")});
    add("Memory", 1.0, {shared});
    take();
    loop->advance(1.0);
    // The shared instrument is sampled once though two items hold it, and all samples come before
    // the first update.
    EXPECT_EQ(take(), (Journal{"sample shared", "sample load", "update Processor", "update Memory"}));

    // The list is recomputed only when an item says its instruments changed.
    processor.setInstrumentsSilently({shared});
    loop->advance(1.0);
    // A silent change is not seen: the load instrument is still sampled.
    EXPECT_EQ(take(), (Journal{"sample shared", "sample load", "update Processor", "update Memory"}));
    processor.setInstruments({shared});
    loop->advance(1.0);
    // After the announced change the union is recomputed, and the load instrument is gone.
    EXPECT_EQ(take(), (Journal{"sample shared", "update Processor", "update Memory"}));
}

TEST_F(KVXSamplingSchedulerTest, InstrumentListBecomesTheUnionOfTheItemsInstruments) {
    std::map<std::string, std::shared_ptr<KVXSystemInstrument>> byName;
    for (const char* name : {"a", "b", "c", "d"}) byName[name] = instrument(name);
    const auto list = [&](const std::vector<std::string>& names) {
        std::vector<std::shared_ptr<KVXSystemInstrument>> out;
        for (const auto& name : names) out.push_back(byName.at(name));
        return out;
    };
    struct Case {
        std::vector<std::string> current;
        std::vector<std::vector<std::string>> items;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{}, {{"a", "b"}, {"b", "c"}}, {"a", "b", "c"}},          // a shared instrument is held once
        {{"a", "b", "c"}, {{"c"}, {"a"}}, {"a", "c"}},            // survivors keep their order
        {{"a", "b"}, {{"d", "b"}, {"c", "d"}}, {"b", "d", "c"}},  // new ones follow, in first-use order
        {{"a"}, {}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::unique_ptr<KVXMonitorItem>> items;
        for (const auto& names : c.items)
            items.push_back(std::make_unique<JournalMonitorItem>("Item", journal, list(names)));
        auto instruments = list(c.current);
        // The static helper edits the given list in place, keeping survivors in their order and
        // appending new instruments in order of first use.
        KVXSamplingScheduler::refreshInstrumentationOfStatusItems(instruments, items);
        std::vector<std::string> names;
        // Every instrument here came from the instrument helper, so the cast to JournalInstrument
        // holds.
        for (const auto& i : instruments) names.push_back(static_cast<JournalInstrument&>(*i).name());
        EXPECT_EQ(names, c.expected);
    }
}

TEST_F(KVXSamplingSchedulerTest, DestroyingTheSchedulerStopsItsTimersAndItsPendingRetirement) {
    JournalMonitorItem& processor = add("Processor", 1.0);
    add("Sensor", 5.0);
    scheduler->removeItem(processor);
    take();
    scheduler.reset();
    EXPECT_EQ(loop->timerCount(), 0u);
    // The active sensor item is destroyed before the processor item whose destruction was still
    // pending.
    EXPECT_EQ(take(), (Journal{"destroy Sensor", "destroy Processor"}));
    loop->advance(5.0);
    // No timer of the destroyed scheduler fires afterwards, and nothing is left to destroy.
    EXPECT_EQ(take(), Journal{});
}
