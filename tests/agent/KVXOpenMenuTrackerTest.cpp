/*
 * Checks that an open status item menu passes to a neighbouring item when the pointer moves onto
 * that item's frame, and stays put otherwise. The fixture places two items side by side on a
 * scheduler and wires their menu callbacks to the tracker, as the controller does. It then opens
 * the processor's menu and empties the journal, so every test starts from one open menu and no
 * recorded events. Each test sets the bar's pointer and advances the manual run loop to let the
 * tracker poll.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "agent/KVXOpenMenuTracker.h"
#include "agent/KVXSamplingScheduler.h"
#include "foundation/KVXManualRunLoop.h"
#include "tests/support/JournalMonitorItem.h"
#include "tests/support/TestStatusBar.h"

using namespace vantrel;
using test::Journal;
using test::JournalMonitorItem;

namespace {

// Two items side by side whose menus report opening and closing to the
// tracker, as monitor items do through the controller; the processor's menu
// is open.
class KVXOpenMenuTrackerTest : public ::testing::Test {
protected:
    KVXOpenMenuTrackerTest() {
        processor = &add("Processor", KVXRect(100, 0, 40, 22));
        memory = &add("Memory", KVXRect(140, 0, 30, 22));
        processor->openAttachedMenu();
        // The opening of the processor's menu is journalled too; clearing leaves only what each
        // test causes.
        journal.clear();
    }
    JournalMonitorItem& add(const std::string& className, KVXRect frame) {
        auto& item = static_cast<JournalMonitorItem&>(
            scheduler.addItem(std::make_unique<JournalMonitorItem>(className, journal), 60));
        item.frame = frame;
        // The item is captured by reference, which holds because the scheduler keeps it at a fixed
        // address until it is removed.
        item.onOpen = [this, &item] { tracker.registerOpenMenuForMonitorItem(&item); };
        item.onClose = [this] { tracker.registerOpenMenuForMonitorItem(nullptr); };
        return item;
    }

    Journal journal;
    std::shared_ptr<KVXManualRunLoop> loop = std::make_shared<KVXManualRunLoop>();
    std::shared_ptr<test::TestStatusBar> bar = std::make_shared<test::TestStatusBar>();
    KVXSamplingScheduler scheduler{loop};
    // Members are built in declaration order, so the loop, the bar and the scheduler exist before
    // the tracker takes them.
    KVXOpenMenuTracker tracker{loop, bar, scheduler};
    JournalMonitorItem* processor = nullptr;
    JournalMonitorItem* memory = nullptr;
};

}  // namespace

TEST_F(KVXOpenMenuTrackerTest, PointerElsewhereOrOverTheOpenItemChangesNothing) {
    // Frames span x 100 to 140 and 140 to 170 and y 0 to 22, right and bottom edges excluded:
    // 139.9 still hits the processor, y 22 misses both, and no position at all means the pointer
    // is off the bar.
    const std::optional<KVXPoint> positions[] = {std::nullopt, KVXPoint{120, 10}, KVXPoint{139.9, 0}, KVXPoint{150, 22},
                                                 KVXPoint{300, 10}};
    for (const auto& position : positions) {
        bar->mouse = position;
        loop->advance(0.1);
        EXPECT_EQ(journal, Journal{});
        EXPECT_EQ(tracker.itemWithOpenMenu(), processor);
    }
}

TEST_F(KVXOpenMenuTrackerTest, PointerOverAnotherStripClosesTheMenuNowAndOpensTheOtherOnTheNextTurn) {
    // x 140 is the memory item's left edge, which counts as inside its frame.
    bar->mouse = KVXPoint{140, 10};
    loop->advance(0.1);
    EXPECT_EQ(journal, (Journal{"close Processor", "open Memory"}));
    EXPECT_EQ(tracker.itemWithOpenMenu(), memory);

    journal.clear();
    memory->closeAttachedMenu();
    EXPECT_EQ(tracker.itemWithOpenMenu(), nullptr);
    // With no menu open, the tracker's own poll timer has gone.
    EXPECT_EQ(loop->timerIntervals(), std::vector<double>{60});  // only the sampling timer is left
    loop->advance(0.5);
    // The close of the memory menu appears in the journal only once the loop has run.
    EXPECT_EQ(journal, Journal{"close Memory"});
}

TEST_F(KVXOpenMenuTrackerTest, AnItemRemovedBeforeItsTurnDoesNotOpen) {
    processor->onClose = [this] {
        tracker.registerOpenMenuForMonitorItem(nullptr);
        // Removing the memory item between the close and the deferred open means its turn finds it
        // gone, so it is destroyed and never opened.
        scheduler.removeItem(*memory);
    };
    bar->mouse = KVXPoint{150, 10};
    loop->advance(0.1);
    EXPECT_EQ(journal, (Journal{"close Processor", "destroy Memory"}));
    EXPECT_EQ(tracker.itemWithOpenMenu(), nullptr);
}
