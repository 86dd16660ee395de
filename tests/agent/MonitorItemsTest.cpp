/*
 * Tests for the processor and memory monitor items, and for helpers their base class shares. Each
 * fixture test builds an item from a list of menu bar cell codes over fake tick, memory and
 * process sources. It then drives the item through user-default changes, new samples, updates and
 * opening and closing its menu. Finally it reads the strip's cells and the menu's rows back as
 * plain strings and compares them. The fixture installs a test status bar before any item exists,
 * so every status item lands in `bar`. The second group reaches protected helpers through
 * HelperProbe, which only re-exports them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "agent/KVXCPUMonitorItem.h"
#include "agent/KVXGraphMenuView.h"
#include "agent/KVXMemoryMonitorItem.h"
#include "agent/KVXMonitorItem.h"
#include "agent/KVXSamplingScheduler.h"
#include "agent/KVXTextPairView.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXManualRunLoop.h"
#include "instruments/KVXCPULoadInstrument.h"
#include "instruments/KVXCPUTickSource.h"
#include "instruments/KVXMemoryInstrument.h"
#include "instruments/KVXMemoryStatisticsSource.h"
#include "instruments/KVXProcessInstrument.h"
#include "foundation/CDP.h"
#include "menubar/KVXMenu.h"
#include "menubar/KVXMenuBarView.h"
#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXNumericMenuBarCell.h"
#include "menubar/KVXTextMenuBarCell.h"
#include "tests/support/FakeCPUTickSource.h"
#include "tests/support/FakeMemoryStatisticsSource.h"
#include "tests/support/FakeProcessTableSource.h"
#include "tests/support/FixedTextMeasurer.h"
#include "tests/support/TestServices.h"
#include "tests/support/TestStatusBar.h"

using namespace vantrel;

namespace {

// Three processes shared by several tests. The third value is what the processor list shows
// ("busy" reads 30%), the fourth is what the memory list shows ("busy" reads 20%), and the last is
// the size the memory list shows by size. The lists are expected to leave "idle" out even though
// they have five slots.
const std::vector<KVXProcessRecord> kProcesses = {
    {1, "idle", 0.01, 0.01, 1000 * 1024},
    {2, "busy", 0.30, 0.20, 20000 * 1024},
    {3, "medium", 0.20, 0.10, 10000 * 1024},
};

// Members are initialised in declaration order before the constructor body runs, so `services` and
// `bar` already exist when the status bar is swapped in.
class MonitorItemTest : public ::testing::Test {
protected:
    MonitorItemTest() {
        // Copies the current services, replaces only the status bar, and installs the copy, so
        // every item made afterwards puts its status item into `bar`.
        KVXServices s = KVXServices::current();
        s.statusBar = bar;
        KVXServices::install(s);
    }
    // Each call replaces `ticks` and `cpu`, so `advance` and `cpu->collectNewSample()` always act
    // on the most recently built item. Returns null when the item rejects the cell list, as an
    // empty list does.
    std::unique_ptr<KVXCPUMonitorItem> cpuItem(const KVXArray& codes, std::size_t processors = 8) {
        ticks = std::make_shared<test::FakeCPUTickSource>();
        // Every processor starts with 100 ticks in slot 2 and none elsewhere; `advance` later adds
        // busy ticks to slot 0 and the rest to slot 2.
        ticks->counters.assign(processors, KVXCPUTickCounters{0, 0, 100, 0});
        ticks->logicalProcessors = ticks->physicalProcessors = processors;
        ticks->bootTime = 0;
        cpu = std::make_shared<KVXCPULoadInstrument>(ticks);
        // The same `processes` instrument goes to every item built by this fixture, so a table
        // taken by it is seen by whichever item lists processes.
        auto item = std::make_unique<KVXCPUMonitorItem>(cpu, processes);
        if (!item->initWithCellConfiguration(codes)) return nullptr;
        return item;
    }
    std::unique_ptr<KVXMemoryMonitorItem> memoryItem(const KVXArray& codes) {
        // Reads `memorySource`, so tests set the page counts they need before calling this; the
        // instrument is rebuilt on each call.
        memory = std::make_shared<KVXMemoryInstrument>(memorySource);
        auto item = std::make_unique<KVXMemoryMonitorItem>(memory, processes);
        if (!item->initWithCellConfiguration(codes)) return nullptr;
        return item;
    }
    // Turns the menu into strings: "---" for separators, "left|right" for text pair rows, "graph"
    // for graph views, "width" for the tagged width row, "view" for any other view, and the title
    // otherwise. The typed casts come before the plain view check, or every row with a view would
    // read "view".
    static std::vector<std::string> rowTexts(const KVXMonitorItem& item) {
        std::vector<std::string> out;
        for (const auto& entry : item.menu()->itemArray()) {
            if (entry->isSeparatorItem()) {
                out.push_back("---");
            } else if (auto pair = std::dynamic_pointer_cast<KVXTextPairView>(entry->view())) {
                out.push_back(pair->leftTextCell().stringValue + "|" + pair->rightTextCell().stringValue);
            } else if (std::dynamic_pointer_cast<KVXGraphMenuView>(entry->view())) {
                out.push_back("graph");
            } else if (entry->view()) {
                out.push_back(entry->tag() == KVXMonitorItem::kWidthRowTag ? "width" : "view");
            } else {
                out.push_back(entry->title());
            }
        }
        return out;
    }
    // Numeric cells go through std::to_string, which prints six decimals, so 0.375 becomes "number
    // 0.375000".
    static std::vector<std::string> cellTexts(const KVXMonitorItem& item) {
        std::vector<std::string> out;
        const KVXMenuBarView& view = *item.menuBarView();
        for (std::size_t i = 0; i < view.countOfMenuBarCells(); ++i) {
            KVXMenuBarCell* cell = view.menuBarCellAtIndex(i);
            if (auto* text = dynamic_cast<KVXTextMenuBarCell*>(cell))
                out.push_back(text->stringValue());
            else if (dynamic_cast<KVXGraphMenuBarCell*>(cell))
                out.push_back("graph");
            else if (auto* numeric = dynamic_cast<KVXNumericMenuBarCell*>(cell))
                out.push_back("number " + std::to_string(numeric->doubleValue()));
            else
                out.push_back("other");
        }
        return out;
    }
    test::TestStatusItem& statusItemOf(const KVXMonitorItem& item) {
        // The static_cast relies on the status item having been made by the TestStatusBar
        // installed in the constructor.
        return *static_cast<test::TestStatusItem*>(item.menuBarView()->statusItem());
    }

    // Processor p spends `busy` of the next 100 ticks in user mode.
    void advance(std::size_t p, std::uint32_t busy) {
        // Worked example: advance(2, 50) adds 50 to slot 0 and 50 to slot 2 of processor 2, so
        // over those 100 ticks that processor is half busy.
        ticks->counters[p][0] += busy;
        ticks->counters[p][2] += 100 - busy;
    }
    // A machine of 1000 pages of 4 KiB with 10 pages swapped out.
    static std::shared_ptr<test::FakeMemoryStatisticsSource> makeMemorySource() {
        auto source = std::make_shared<test::FakeMemoryStatisticsSource>();
        // With 4096-byte pages, the 1000 pages give the 4096000 bytes that memory totals are later
        // compared against.
        source->pageBytes = 4096;
        source->physicalBytes = 4096ull * 1000;
        // Both availability flags are set; the page counts themselves are left for each test to
        // fill in.
        source->sample.hasVMStatistics = true;
        source->sample.hasSwapUsage = true;
        source->sample.swapUsage.xsu_used = 4096ull * 10;
        return source;
    }

    // Declared first, so it exists before the other members and before the constructor reads
    // KVXServices::current().
    test::TestServices services{"com.veltrax.demo.vantrelmenu"};
    // Held for the whole test, so text measured while building cells and rows goes through the
    // fixed measurer and the widths are repeatable.
    test::FixedTextMeasurerScope metrics;
    std::shared_ptr<test::TestStatusBar> bar = std::make_shared<test::TestStatusBar>();
    // `ticks` and `cpu` stay empty until cpuItem runs, and `memory` until memoryItem runs.
    std::shared_ptr<test::FakeCPUTickSource> ticks;
    std::shared_ptr<KVXCPULoadInstrument> cpu;
    std::shared_ptr<test::FakeMemoryStatisticsSource> memorySource = makeMemorySource();
    std::shared_ptr<KVXMemoryInstrument> memory;
    // Starts without table or memory sources; tests feed it tables through takeProcessTable. One
    // test replaces it with an instrument over a fake table before building its item.
    std::shared_ptr<KVXProcessInstrument> processes = std::make_shared<KVXProcessInstrument>(nullptr, nullptr);
};

}  // namespace

// Only trailing parenthesised groups that follow other text are stripped. Unbalanced parentheses
// and a string that is only a group stay as they are, and "A (x) (y)" loses both groups.
TEST(KVXMonitorItemBase, EquipmentIdentificationWithoutSerialNumber) {
    const std::pair<const char*, const char*> cases[] = {
        {"Disk (ABC123)", "Disk"},
        {"Disk ABC)", "Disk ABC)"},
        {"Disk (ABC", "Disk (ABC"},
        {"A (x) (y)", "A"},
        {"", ""},
        {"(x)", "(x)"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(KVXMonitorItem::equipmentIdentificationWithoutSerialNumberSuffixFor(in), out) << in;
}

// An empty cell list yields no item and leaves no status item behind in the bar.
TEST_F(MonitorItemTest, EmptyConfigurationMakesNoItem) {
    EXPECT_EQ(cpuItem({}), nullptr);
    EXPECT_TRUE(bar->items.empty());
}

// With individual loads on, the whole strip (label and graph) repeats once per processor. The
// labels run from "P 1" to "P 8".
TEST_F(MonitorItemTest, IndividualLoadsRepeatTheStripPerProcessor) {
    auto item = cpuItem({"KVXTextMenuBarCell:N", "KVXGraphMenuBarCell:1N"});
    ASSERT_TRUE(item);
    EXPECT_EQ(cellTexts(*item), (std::vector<std::string>{"CPU", "graph"}));
    item->handleChangeOfUserDefaultWithKeyValue("ProcessorTopic-ShowIndividualCPUs", true);
    std::vector<std::string> expected;
    for (int p = 1; p <= 8; ++p) {
        expected.push_back("P " + std::to_string(p));
        expected.push_back("graph");
    }
    EXPECT_EQ(cellTexts(*item), expected);

    // Each processor's copy gets that processor's load.
    advance(2, 50);
    cpu->collectNewSample();
    item->updateInterface();
    // Cells alternate label and graph, so index 5 is the graph after "P 3", which is processor
    // index 2, the one advanced above.
    auto* graph = dynamic_cast<KVXGraphMenuBarCell*>(item->menuBarView()->menuBarCellAtIndex(5));
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->capacity(), 30u);

    // An empty list leaves no cell at all with individual loads, the asterism without.
    item->handleChangeOfUserDefaultWithKeyValue("ProcessorTopic-MenuBarConfiguration", KVXArray{});
    EXPECT_EQ(item->menuBarView()->countOfMenuBarCells(), 0u);
    item->handleChangeOfUserDefaultWithKeyValue("ProcessorTopic-ShowIndividualCPUs", false);
    EXPECT_EQ(cellTexts(*item), std::vector<std::string>{"\u2042"});
}

// Worked numbers: with four processors, processor 1 is half busy and processor 3 fully busy. Each
// cell shows its own processor's load, and the single cell shows the mean, (0 + 0.5 + 0 + 1) / 4 =
// 0.375.
TEST_F(MonitorItemTest, ProcessorNumbersFollowTheLoadOfTheirProcessor) {
    auto item = cpuItem({"KVXNumericMenuBarCell:T"}, 4);
    item->setShowsIndividualLoadsInBar(true);
    advance(1, 50);
    advance(3, 100);
    cpu->collectNewSample();
    item->updateInterface();
    EXPECT_EQ(cellTexts(*item),
              (std::vector<std::string>{"number 0.000000", "number 0.500000", "number 0.000000", "number 1.000000"}));
    // Turning individual loads off rebuilds the strip into one cell; the next update fills it with
    // the mean load.
    item->setShowsIndividualLoadsInBar(false);
    item->updateInterface();
    EXPECT_EQ(cellTexts(*item), std::vector<std::string>{"number 0.375000"});
}

TEST_F(MonitorItemTest, ProcessorGraphsFollowTheirSetting) {
    auto item = cpuItem({"KVXTextMenuBarCell:N"}, 4);
    // The second list replaces the first outright. Index 2, set on by the first list, has no entry
    // in the second and so is off, like any index past the list's end, such as 9.
    item->handleChangeOfUserDefaultWithKeyValue("ProcessorTopic-ShowCPUGraphs", KVXArray{true, false, true});
    item->handleChangeOfUserDefaultWithKeyValue("ProcessorTopic-ShowCPUGraphs", KVXArray{false, true});
    EXPECT_FALSE(item->isDetailGraphEnabledForProcessorAtIndex(0));
    EXPECT_TRUE(item->isDetailGraphEnabledForProcessorAtIndex(1));
    EXPECT_FALSE(item->isDetailGraphEnabledForProcessorAtIndex(2));  // no entry: off
    EXPECT_FALSE(item->isDetailGraphEnabledForProcessorAtIndex(3));
    EXPECT_FALSE(item->isDetailGraphEnabledForProcessorAtIndex(9));
    // Only processor index 1 has a graph row, and its label is numbered from one, "Processor 2".
    auto rows = rowTexts(*item);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "graph"), 1);
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Processor 2|"), rows.end());

    // Every update feeds the graph; off and on again, it starts empty (the
    // rebuild itself adds the one sample it then holds).
    ASSERT_NE(item->graphForProcessorAtIndex(1), nullptr);
    // Each updateInterface adds one sample, so two updates move the buffer's index on by exactly
    // two.
    const auto before = item->graphForProcessorAtIndex(1)->bufferedGraph().currentIndex();
    item->updateInterface();
    item->updateInterface();
    EXPECT_EQ(item->graphForProcessorAtIndex(1)->bufferedGraph().currentIndex(), before + 2);
    // Turning the graph off drops it entirely. Turning it back on builds a new one, and the
    // rebuild's own sample is the single entry it holds.
    item->setIsDetailGraphEnabledForProcessorAtIndex(false, 1);
    EXPECT_EQ(item->graphForProcessorAtIndex(1), nullptr);
    item->setIsDetailGraphEnabledForProcessorAtIndex(true, 1);
    EXPECT_EQ(item->graphForProcessorAtIndex(1)->bufferedGraph().currentIndex(), 1u);
}

// Two processors; the process list is only read while the menu is open, shown by the instrument
// count going from 2 to 1 on close.
TEST_F(MonitorItemTest, TopProcessesShowTheBusiestAndNeverTheLeastBusy) {
    auto item = cpuItem({"KVXTextMenuBarCell:N"}, 2);
    item->handleChangeOfUserDefaultWithKeyValue("ProcessorTopic-ShowTopProcesses", true);
    item->openAttachedMenu();
    EXPECT_EQ(item->monitorInstruments().size(), 2u);  // read while the menu lists processes
    // The table is taken after opening, because opening starts a new measurement.
    ASSERT_TRUE(processes->takeProcessTable(kProcesses));
    item->updateInterface();
    auto rows = rowTexts(*item);
    auto top = std::find(rows.begin(), rows.end(), "Top 5 Processes|");
    ASSERT_NE(top, rows.end());
    // Five slots for three processes: the two busiest fill the first two and the rest stay empty,
    // so "idle" never shows. The total process count sits seven rows below the header.
    EXPECT_EQ(std::vector<std::string>(top + 1, top + 6),
              (std::vector<std::string>{"busy| 30%", "medium| 20%", "|", "|", "|"}));
    EXPECT_EQ(*(top + 7), "Processes:|    3");
    item->closeAttachedMenu();
    EXPECT_EQ(item->monitorInstruments().size(), 1u);
}

// Worked numbers for the four readings: from t=100 to t=110, "worker" goes from 0 to 4 s, which
// would read 40% over the 10 s gap. From t=110 to t=111 it stays at 4 s, reading 0%, while
// "steady" goes from 27.5 to 27.75 s, reading 25%. From t=111 to t=112 both keep those figures.
TEST_F(MonitorItemTest, BusiestProcessesAreMeasuredWhileTheMenuIsOpen) {
    // "worker" burned 4 s of processor time and then slept; "steady" uses a
    // quarter of a processor throughout.
    auto table = std::make_shared<test::FakeProcessTableSource>();
    const auto reading = [](double time, double worker, double steady) {
        return KVXProcessTableReading{
            time, {{1, "worker", worker, 0.0, 1}, {2, "steady", steady, 0.0, 1}, {3, "idle", 0, 0, 1}}};
    };
    table->queued = {reading(100, 0, 25), reading(110, 4, 27.5), reading(111, 4, 27.75), reading(112, 4, 28)};
    processes = std::make_shared<KVXProcessInstrument>(table, memorySource);
    // The services installed for the tests run on a manual run loop, so time only moves when
    // `clock->advance` is called.
    auto clock = std::dynamic_pointer_cast<KVXManualRunLoop>(KVXServices::current().runLoop);
    ASSERT_TRUE(clock);
    KVXSamplingScheduler scheduler(clock);
    // The scheduler takes ownership and hands back a base reference. The reads at 0.5 s and 1.0 s
    // below show a one-second sampling interval.
    auto& item = static_cast<KVXCPUMonitorItem&>(scheduler.addItem(cpuItem({"KVXTextMenuBarCell:N"}, 2), 1.0));
    item.handleChangeOfUserDefaultWithKeyValue("ProcessorTopic-ShowTopProcesses", true);
    // Returns the two rows after the "Top 5 Processes" header, or nothing when the menu has no
    // such header.
    const auto topRows = [&item] {
        const auto rows = rowTexts(item);
        const auto top = std::find(rows.begin(), rows.end(), "Top 5 Processes|");
        return top == rows.end() ? std::vector<std::string>{} : std::vector<std::string>(top + 1, top + 3);
    };

    // A first opening, a while ago.
    item.openAttachedMenu();
    EXPECT_EQ(topRows(), (std::vector<std::string>{"Measuring...|", "|"}));
    item.closeAttachedMenu();
    clock->advance(10.0);

    // Opened again: compared with the old reading "worker" would read 40 %
    // though it sleeps. The list waits for a reading one interval later.
    item.openAttachedMenu();
    // Reopening takes a fresh reading (t=110) at once, but that reading is only used as the start
    // of the next interval.
    EXPECT_EQ(table->reads, 2);
    EXPECT_EQ(topRows(), (std::vector<std::string>{"Measuring...|", "|"}));
    clock->advance(0.5);
    EXPECT_EQ(topRows(), (std::vector<std::string>{"Measuring...|", "|"}));
    clock->advance(0.5);
    // The third read (t=111) comes one interval after reopening, and only then do real percentages
    // replace "Measuring...".
    EXPECT_EQ(table->reads, 3);
    EXPECT_EQ(topRows(), (std::vector<std::string>{"steady| 25%", "worker|  0%"}));
    clock->advance(1.0);
    EXPECT_EQ(topRows(), (std::vector<std::string>{"steady| 25%", "worker|  0%"}));
    item.closeAttachedMenu();
}

// A string for a flag and a bool for the graph list are each refused with one log line. False for
// an already-off flag is accepted but changes nothing in the menu, which the change handler would
// count.
TEST_F(MonitorItemTest, WrongValueTypesAndUnchangedSettingsChangeNothing) {
    auto item = cpuItem({"KVXTextMenuBarCell:N"}, 2);
    int changes = 0;
    item->menu()->setChangeHandler([&](KVXMenuChange) { ++changes; });
    KVXLogCapture log;
    item->handleChangeOfUserDefaultWithKeyValue("ProcessorTopic-ShowTopProcesses", "yes");
    item->handleChangeOfUserDefaultWithKeyValue("ProcessorTopic-ShowCPUGraphs", true);
    item->handleChangeOfUserDefaultWithKeyValue("ProcessorTopic-ShowTopProcesses", false);  // unchanged
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(item->showsProcessStatistics());
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "KVXCPUMonitorItem: could not handle change of user default 'ProcessorTopic-ShowTopProcesses'.\n",
                  "KVXCPUMonitorItem: could not handle change of user default 'ProcessorTopic-ShowCPUGraphs'.\n"}));
}

// The menu ends with "Launch Activity Monitor", then "Preferences...", then the width row.
TEST_F(MonitorItemTest, PreferencesIsLastWithOnlyTheWidthRowAfterIt) {
    auto item = cpuItem({"KVXTextMenuBarCell:N"}, 2);
    item->openAttachedMenu();
    auto rows = rowTexts(*item);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[rows.size() - 2], "Preferences...");
    EXPECT_EQ(rows.back(), "width");
    EXPECT_EQ(rows[rows.size() - 3], "Launch Activity Monitor");

    // A wider row replaces the width row; it is never duplicated.
    item->adjustMenuWidthForNeededWidth(400);
    item->adjustMenuWidthForNeededWidth(500);
    rows = rowTexts(*item);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "width"), 1);
    EXPECT_DOUBLE_EQ(item->menu()->itemWithTag(KVXMonitorItem::kWidthRowTag)->view()->frame().width(), 500);
    // Never narrower than the strip.
    item->adjustMenuWidthForNeededWidth(1);
    EXPECT_GE(item->menu()->width(), item->menuBarView()->statusItem()->length());
}

// Processor 0 is fully busy and processor 1 idle, so over the two processors the menu reads 50%
// user and 50% idle. The rows are refreshed on opening, since no update is called before reading
// them.
TEST_F(MonitorItemTest, MenuOpeningIsReportedAndRowsRefreshOnOpen) {
    auto item = cpuItem({"KVXTextMenuBarCell:N"}, 2);
    advance(0, 100);
    cpu->collectNewSample();
    EXPECT_FALSE(item->isMenuVisible());
    item->openAttachedMenu();
    EXPECT_TRUE(item->isMenuVisible());
    EXPECT_TRUE(item->menuBarView()->isHighlighted());
    auto rows = rowTexts(*item);
    EXPECT_EQ(rows[1], "User:| 50%");
    EXPECT_EQ(rows[4], "Idle:| 50%");
    item->closeAttachedMenu();
    EXPECT_FALSE(item->isMenuVisible());
    EXPECT_FALSE(item->menuBarView()->isHighlighted());
}

// The status item's autosave name is the class name and the user may remove it. Unlinking takes it
// out of the bar, stops observing it and drops the menu.
TEST_F(MonitorItemTest, RemovalByTheUserIsNoticedAndUnlinkLeavesTheBar) {
    auto item = cpuItem({"KVXTextMenuBarCell:N"}, 2);
    EXPECT_EQ(statusItemOf(*item).autosaveName(), "KVXCPUMonitorItem");
    EXPECT_TRUE(statusItemOf(*item).removalAllowed);
    EXPECT_TRUE(item->isObservingStatusItem());
    EXPECT_EQ(bar->items.size(), 1u);
    item->unlinkFromMenu();
    EXPECT_TRUE(bar->items.empty());
    EXPECT_FALSE(item->isObservingStatusItem());
    EXPECT_EQ(item->menu(), nullptr);
}

// Worked numbers for terminology 0 over 1000 pages: used is active + inactive + wired = 300 + 100
// + 100 = 500, a fraction of 0.5. Counting inactive as free leaves 400, so 0.4. The change takes
// effect without another update.
TEST_F(MonitorItemTest, MemoryShareByTerminologyAndInactiveAsFree) {
    memorySource->sample.vmStatistics.active_count = 300;
    memorySource->sample.vmStatistics.inactive_count = 100;
    memorySource->sample.vmStatistics.wire_count = 100;
    memorySource->sample.vmStatistics.free_count = 500;
    memorySource->sample.vmStatistics.internal_page_count = 250;
    memorySource->sample.vmStatistics.external_page_count = 150;
    auto item = memoryItem({"KVXNumericMenuBarCell:T"});
    ASSERT_TRUE(item);
    item->setTerminologyStyle(0);
    item->updateInterface();
    EXPECT_EQ(cellTexts(*item), std::vector<std::string>{"number 0.500000"});
    item->handleChangeOfUserDefaultWithKeyValue("MemoryTopic-HandleInactiveAsFree", true);
    EXPECT_EQ(cellTexts(*item), std::vector<std::string>{"number 0.400000"});  // at once

    // For terminologies 1 and 2 the item's used figure comes from the matching instrument method,
    // and the total stays 4096 × 1000 bytes.
    for (int style : {1, 2}) {
        item->handleChangeOfUserDefaultWithKeyValue("MemoryTopic-MemoryTerminology", style);
        auto [used, total] = item->usedAndTotal();
        EXPECT_EQ(total, 4096u * 1000) << style;
        EXPECT_EQ(used, style == 1 ? memory->usedMemory() : memory->usedMemoryYosemite()) << style;
    }
}

TEST_F(MonitorItemTest, MemoryUsedAboveTheTotalShowsFullAndNothingFree) {
    // Locked pages count both as application memory and as wired, so the
    // figures of a terminology can add up to more than the machine has.
    struct Case {
        int style;
        std::uint32_t internal, wired, free, speculative;
    };
    // The first case has 900 + 300 = 1200 of 1000 pages used. In every case the bar fraction is
    // clamped to 1, and the free or available figures read 0 B rather than going below zero.
    const Case cases[] = {
        {2, 900, 300, 0, 0},  // 1200 of 1000 pages used
        {1, 0, 0, 10, 20},    // free pages below the speculative ones
        {2, 1000, 0, 0, 0},   // exactly all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        KVXVMStatistics& vm = memorySource->sample.vmStatistics;
        vm.internal_page_count = c.internal;
        vm.wire_count = c.wired;
        vm.free_count = c.free;
        vm.speculative_count = c.speculative;
        auto item = memoryItem({"KVXNumericMenuBarCell:T", "KVXTextMenuBarCell:2"});
        ASSERT_TRUE(item);
        item->setTerminologyStyle(c.style);
        item->openAttachedMenu();
        item->updateInterface();
        auto [used, total] = item->usedAndTotal();
        EXPECT_GE(used, total);
        EXPECT_EQ(cellTexts(*item)[0], "number 1.000000");
        auto* twoLine = dynamic_cast<KVXTextMenuBarCell*>(item->menuBarView()->menuBarCellAtIndex(1));
        // The second line of the two-line cell is tab-separated: label, padded number, unit.
        EXPECT_EQ(twoLine->secondaryStringValue(), "\tF:\t    0\t B");
        auto rows = rowTexts(*item);
        const std::string remaining = c.style == 2 ? "Available:|0  B" : "Free:|0  B";
        EXPECT_NE(std::find(rows.begin(), rows.end(), remaining), rows.end()) << testing::PrintToString(rows);
    }
}

TEST_F(MonitorItemTest, MemoryRowsFollowTheTerminology) {
    auto item = memoryItem({"KVXTextMenuBarCell:N"});
    // Collects the labels of the rows from index 1 up to the first separator, which is where the
    // category rows sit.
    const auto categoryLabels = [&item] {
        auto rows = rowTexts(*item);
        std::vector<std::string> found;
        for (std::size_t i = 1; i < rows.size() && rows[i] != "---"; ++i)
            found.push_back(rows[i].substr(0, rows[i].find('|')));
        return found;
    };
    // A system that compresses no memory (Linux without zswap) has no
    // compressed row: it would always read 0. Terminology 2 leaves the caches
    // out of the used figure, so what remains is available, not free.
    const std::pair<int, std::vector<std::string>> cases[] = {
        {0, {"Reserved:", "Active:", "Inactive:", "Free:", "Physical:"}},
        {1, {"Apps:", "File Cache:", "Wired:", "Free:"}},
        {2, {"Apps:", "Wired:", "File Cache:", "Available:"}},
        {5, {}},
    };
    // An unknown terminology, 5, builds no category rows at all.
    for (const auto& [style, labels] : cases) {
        item->setTerminologyStyle(style);
        EXPECT_EQ(categoryLabels(), labels) << style;
    }

    KVXLogCapture log;
    // A string is refused: the style stays 5 and exactly one line is logged.
    item->handleChangeOfUserDefaultWithKeyValue("MemoryTopic-MemoryTerminology", "1");
    EXPECT_EQ(item->terminologyStyle(), 5);
    EXPECT_EQ(log.lines().size(), 1u);

    // Once the system has compressed a page, the row comes with the next
    // build of the menu, and stays.
    item->setTerminologyStyle(2);
    // Setting the counters alone changes nothing until a new sample is collected and the interface
    // updated.
    memorySource->sample.vmStatistics.compressions = 3;
    memorySource->sample.vmStatistics.compressor_page_count = 2;
    // The swap rows show the pages read from swap and written to it.
    memorySource->sample.vmStatistics.swapins = 7;
    memorySource->sample.vmStatistics.swapouts = 9;
    item->memoryInstrument()->collectNewSample();
    item->updateInterface();
    EXPECT_EQ(categoryLabels(),
              (std::vector<std::string>{"Apps:", "Wired:", "Compressed:", "File Cache:", "Available:"}));
    item->openAttachedMenu();
    item->updateInterface();
    const auto rows = rowTexts(*item);
    // The compressed row shows 2 pages of 4096 bytes, which is 8192 bytes, in the shared size
    // text.
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Compressed:|" + CDP::displayTextForMemorySize(2 * 4096)), rows.end())
        << testing::PrintToString(rows);
    // Swaps are shown as counts because swaps-as-bytes is off by default, as the settings cases
    // further down confirm.
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Page-Ins:|    7"), rows.end()) << testing::PrintToString(rows);
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Page-Outs:|    9"), rows.end()) << testing::PrintToString(rows);
    // The compressed count drops back to zero, yet the row stays after the next rebuild under
    // terminology 1.
    memorySource->sample.vmStatistics.compressor_page_count = 0;
    item->memoryInstrument()->collectNewSample();
    item->closeAttachedMenu();
    item->setTerminologyStyle(1);
    EXPECT_EQ(categoryLabels(), (std::vector<std::string>{"Apps:", "File Cache:", "Wired:", "Compressed:", "Free:"}));
}

// Terminology 0 with 500 active and 500 free pages fills the two-line cell with a "U:" line and a
// "F:" line; the one-line text cell shows the fixed label "MEM".
TEST_F(MonitorItemTest, MemoryTextCellsAndGraph) {
    memorySource->sample.vmStatistics.active_count = 500;
    memorySource->sample.vmStatistics.wire_count = 0;
    memorySource->sample.vmStatistics.free_count = 500;
    auto item = memoryItem({"KVXTextMenuBarCell:N", "KVXTextMenuBarCell:2"});
    item->setTerminologyStyle(0);
    item->updateInterface();
    auto cells = cellTexts(*item);
    EXPECT_EQ(cells[0], "MEM");
    EXPECT_NE(cells[1].find("U:"), std::string::npos);
    auto* twoLine = dynamic_cast<KVXTextMenuBarCell*>(item->menuBarView()->menuBarCellAtIndex(1));
    EXPECT_NE(twoLine->secondaryStringValue().find("F:"), std::string::npos);

    item->handleChangeOfUserDefaultWithKeyValue("MemoryTopic-ShowMenuGraph", true);
    item->updateInterface();
    // Enabling the graph rebuilds the menu, and the rebuild adds one sample; the update adds the
    // second.
    EXPECT_EQ(item->memoryGraph()->bufferedGraph().currentIndex(), 2u);  // the rebuild's sample and this one
    // Changing terminology rebuilds again, so the graph restarts holding only the rebuild's own
    // sample.
    item->setTerminologyStyle(1);  // a rebuild starts the graph empty (plus the rebuild's own sample)
    EXPECT_EQ(item->memoryGraph()->bufferedGraph().currentIndex(), 1u);
}

// The memory list ranks by the fourth field, so "busy" (20%) leads "medium" (10%) and "idle" is
// left out.
TEST_F(MonitorItemTest, MemoryProcessesWithFewerThanSixEntries) {
    auto item = memoryItem({"KVXTextMenuBarCell:N"});
    item->handleChangeOfUserDefaultWithKeyValue("MemoryTopic-ShowTopProcesses", true);
    ASSERT_TRUE(processes->takeProcessTable(kProcesses));
    item->openAttachedMenu();
    auto rows = rowTexts(*item);
    auto top = std::find(rows.begin(), rows.end(), "Top 5 Processes|");
    ASSERT_NE(top, rows.end());
    EXPECT_EQ(std::vector<std::string>(top + 1, top + 6),
              (std::vector<std::string>{"busy| 20%", "medium| 10%", "|", "|", "|"}));
    // Showing memory by size swaps the percentage for the size text of the fifth field, here 20000
    // KiB.
    item->handleChangeOfUserDefaultWithKeyValue("MemoryTopic-ShowMemoryBySize", true);
    rows = rowTexts(*item);
    top = std::find(rows.begin(), rows.end(), "Top 5 Processes|");
    EXPECT_EQ(*(top + 1), "busy|" + CDP::displayTextForMemorySize(20000ull * 1024));
}

// Each case first sends a value of the wrong kind, which is logged once and leaves the setting
// off. It then sends one of the right kind, which turns the setting on without logging. A flag
// also accepts the integer 1; the graph list refuses a bare bool.
TEST_F(MonitorItemTest, ProcessorSettingsNeedTheirValueType) {
    struct Case {
        std::string key;
        KVXValue accepted;
        KVXValue refused;
        bool (*isOn)(const KVXCPUMonitorItem&);
    };
    const Case cases[] = {
        {"ProcessorTopic-ShowIndividualCPUs", true, KVXArray{true},
         [](const KVXCPUMonitorItem& item) { return item.showsIndividualLoadsInBar(); }},
        {"ProcessorTopic-ShowTopProcesses", 1, "1",
         [](const KVXCPUMonitorItem& item) { return item.showsProcessStatistics(); }},
        {"ProcessorTopic-ShowCPUGraphs", KVXArray{false, true}, true,
         [](const KVXCPUMonitorItem& item) { return item.isDetailGraphEnabledForProcessorAtIndex(1); }},
    };
    for (const Case& c : cases) {
        auto item = cpuItem({"KVXTextMenuBarCell:N"}, 2);
        KVXLogCapture log;
        item->handleChangeOfUserDefaultWithKeyValue(c.key, c.refused);
        EXPECT_FALSE(c.isOn(*item)) << c.key;
        EXPECT_EQ(log.lines(), std::vector<std::string>{"KVXCPUMonitorItem: could not handle change of user default '" +
                                                        c.key + "'.\n"});
        item->handleChangeOfUserDefaultWithKeyValue(c.key, c.accepted);
        EXPECT_TRUE(c.isOn(*item)) << c.key;
        EXPECT_EQ(log.lines().size(), 1u) << c.key;
    }
}

// The string "1" is refused for every memory setting, while bools, integers and doubles are
// accepted.
TEST_F(MonitorItemTest, MemorySettingsTakeNumbersOnly) {
    struct Case {
        std::string key;
        KVXValue accepted;
        int expected;
        int (*read)(const KVXMemoryMonitorItem&);
    };
    const Case cases[] = {
        {"MemoryTopic-HandleInactiveAsFree", true, 1,
         [](const KVXMemoryMonitorItem& item) { return int{item.showsInactiveAsFree()}; }},
        {"MemoryTopic-ShowTopProcesses", 1, 1,
         [](const KVXMemoryMonitorItem& item) { return int{item.showsProcessStatistics()}; }},
        {"MemoryTopic-ShowMemoryBySize", true, 1,
         [](const KVXMemoryMonitorItem& item) { return int{item.showsMemoryBySize()}; }},
        {"MemoryTopic-ShowMenuGraph", 1.0, 1,
         [](const KVXMemoryMonitorItem& item) { return int{item.isMemoryGraphEnabled()}; }},
        {"MemoryTopic-ShowSwapsAsBytes", true, 1,
         [](const KVXMemoryMonitorItem& item) { return int{item.showsSwapsAsBytes()}; }},
        // The low byte, signed: 0x1FE reads as -2.
        {"MemoryTopic-MemoryTerminology", 0x1FE, -2,
         [](const KVXMemoryMonitorItem& item) { return item.terminologyStyle(); }},
    };
    for (const Case& c : cases) {
        auto item = memoryItem({"KVXTextMenuBarCell:N"});
        const int before = c.read(*item);
        // Checked first, so the accepted value is shown to change the setting rather than match
        // its default.
        ASSERT_NE(before, c.expected) << c.key;
        KVXLogCapture log;
        item->handleChangeOfUserDefaultWithKeyValue(c.key, "1");
        EXPECT_EQ(c.read(*item), before) << c.key;
        EXPECT_EQ(log.lines(), std::vector<std::string>{
                                   "KVXMemoryMonitorItem: could not handle change of user default '" + c.key + "'.\n"});
        item->handleChangeOfUserDefaultWithKeyValue(c.key, c.accepted);
        EXPECT_EQ(c.read(*item), c.expected) << c.key;
        EXPECT_EQ(log.lines().size(), 1u) << c.key;
    }
}

// Worked length for the log line: the 12-character "MemoryTopic-" prefix, 1 << 20 = 1048576 'x's
// and the one-digit suffix "0" make 1048589 bytes. The logged key is cut to its first 200
// characters, and only kLinesPerWindow of the 100 lines get through.
TEST_F(MonitorItemTest, UnknownKeysAreLoggedShortAndLimited) {
    auto item = memoryItem({"KVXTextMenuBarCell:N"});
    ASSERT_TRUE(item);
    KVXLogCapture log;
    const std::string huge = "MemoryTopic-" + std::string(1 << 20, 'x');
    for (int i = 0; i < 100; ++i) item->handleChangeOfUserDefaultWithKeyValue(huge + std::to_string(i), 1);
    ASSERT_EQ(log.lines().size(), KVXLog::kLinesPerWindow);
    EXPECT_EQ(log.lines()[0], "KVXMemoryMonitorItem: could not handle change of user default '" + huge.substr(0, 200) +
                                  "... (1048589 bytes)'.\n");
}

// "Topic-ShowTopProcesses" reaches both kinds of item, because only the part after the first dash
// is matched against setting names.
TEST_F(MonitorItemTest, MenusWidenToTheirWidestProcessRow) {
    const std::string name = "a-process-with-a-rather-long-command-name";
    std::unique_ptr<KVXMonitorItem> items[] = {cpuItem({"KVXTextMenuBarCell:N"}, 2),
                                               memoryItem({"KVXTextMenuBarCell:N"})};
    for (const auto& item : items) {
        item->handleChangeOfUserDefaultWithKeyValue("Topic-ShowTopProcesses", true);
        item->openAttachedMenu();
        // A table taken while the menu is open (opening starts a new measurement).
        ASSERT_TRUE(
            processes->takeProcessTable({{1, "idle", 0.01, 0.01, 1000 * 1024}, {2, name, 0.30, 0.20, 20000 * 1024}}));
        item->updateInterface();
        std::shared_ptr<KVXTextPairView> row;
        for (const auto& entry : item->menu()->itemArray())
            if (auto pair = std::dynamic_pointer_cast<KVXTextPairView>(entry->view()))
                if (pair->leftTextCell().stringValue == name) row = pair;
        ASSERT_NE(row, nullptr) << item->className();
        // In whole points: the widest row rounded up.
        EXPECT_DOUBLE_EQ(item->menu()->itemWithTag(KVXMonitorItem::kWidthRowTag)->view()->frame().width(),
                         std::ceil(row->optimumWidth()))
            << item->className();
        item->closeAttachedMenu();
    }
}

namespace {

// Opens the helpers item kinds share to the tests.
class HelperProbe : public KVXMonitorItem {
public:
    // Exposes the base class's route type so the routing test can build its own table of routes.
    template <typename Item>
    using Route = KVXMonitorItem::SettingRoute<Item>;
    using KVXMonitorItem::applySetting;
    using KVXMonitorItem::CellHandlers;
    using KVXMonitorItem::fractionHandlers;
    using KVXMonitorItem::visitCell;
    using KVXMonitorItem::widestRow;

    std::string_view className() const override { return "HelperProbe"; }

    // Records which route handler ran, in order, for the routing test to compare.
    std::vector<std::string> applied;
};

class MonitorItemHelpersTest : public ::testing::Test {
protected:
    test::FixedTextMeasurerScope metrics;
};

}  // namespace

// Text, numeric and graph cells reach their typed handler and any other kind reaches `other`. When
// only typed handlers are set, other kinds reach nothing. When only `other` is set, every kind
// falls back to it.
TEST_F(MonitorItemHelpersTest, VisitCellHandsEachKindToItsHandlerElseToOther) {
    struct Case {
        const char* code;
        std::string kind;  // the typed handler the cell reaches, or "other"
    };
    const Case cases[] = {
        {"KVXTextMenuBarCell:2", "text"},         {"KVXNumericMenuBarCell:P", "numeric"},
        {"KVXGraphMenuBarCell:2O", "graph"},      {"KVXStateMenuBarCell:T", "other"},
        {"KVXTemperatureMenuBarCell:N", "other"}, {"KVXSpacerMenuBarCell:N", "other"},
    };
    std::string reached;
    const HelperProbe::CellHandlers typed{.text = [&](KVXTextMenuBarCell&) { reached += "text"; },
                                          .numeric = [&](KVXNumericMenuBarCell&) { reached += "numeric"; },
                                          .graph = [&](KVXGraphMenuBarCell&) { reached += "graph"; }};
    HelperProbe::CellHandlers all = typed;
    all.other = [&](KVXMenuBarCell&) { reached += "other"; };
    const HelperProbe::CellHandlers otherOnly{.other = [&](KVXMenuBarCell&) { reached += "other"; }};

    for (const Case& c : cases) {
        auto cell = KVXMenuBarCell::newMenuBarCellForStringCode(c.code);
        ASSERT_NE(cell, nullptr) << c.code;
        reached.clear();
        HelperProbe::visitCell(*cell, all);
        EXPECT_EQ(reached, c.kind) << c.code;
        reached.clear();
        HelperProbe::visitCell(*cell, typed);
        EXPECT_EQ(reached, c.kind == "other" ? "" : c.kind) << c.code;
        reached.clear();
        HelperProbe::visitCell(*cell, otherOnly);
        EXPECT_EQ(reached, "other") << c.code;
    }
}

// A fraction goes to numeric cells as their value and is appended to graphs on each visit, so two
// visits give index 2 with 0.25 at slot 1. Text cells are left untouched.
TEST_F(MonitorItemHelpersTest, FractionsGoToNumbersAndGraphsAndLeaveLabelsAlone) {
    const HelperProbe::CellHandlers fraction = HelperProbe::fractionHandlers(0.25);
    KVXNumericMenuBarCell numeric;
    HelperProbe::visitCell(numeric, fraction);
    EXPECT_EQ(numeric.doubleValue(), 0.25);

    KVXGraphMenuBarCell graph;
    graph.setCapacity(4);
    HelperProbe::visitCell(graph, fraction);
    HelperProbe::visitCell(graph, fraction);
    EXPECT_EQ(graph.bufferedGraph().currentIndex(), 2u);
    EXPECT_EQ(graph.bufferedGraph().historyValues()[1], 0.25f);

    KVXTextMenuBarCell text;
    text.setStringValue("CPU");
    HelperProbe::visitCell(text, fraction);
    EXPECT_EQ(text.stringValue(), "CPU");
}

TEST_F(MonitorItemHelpersTest, WidestRowIgnoresRowsThatLeftTheMenu) {
    auto row = [](const char* left) {
        auto view = std::make_shared<KVXTextPairView>(KVXRect(0, 0, 100, 17));
        view->setLeftStringValue(left);
        return view;
    };
    const auto narrow = row("ab");
    const auto wide = row("abcdefghij");
    // The row is held only by this weak pointer, so it is released at once and `gone` is already
    // expired.
    std::weak_ptr<KVXTextPairView> gone = row("a row much wider than the others, already released");
    ASSERT_LT(narrow->optimumWidth(), wide->optimumWidth());

    const std::weak_ptr<KVXTextPairView> rows[] = {narrow, gone, wide};
    // Expired entries are skipped wherever they fall, and the result is the largest optimum width
    // among the rows still alive.
    EXPECT_DOUBLE_EQ(HelperProbe::widestRow(rows), wide->optimumWidth());
    EXPECT_DOUBLE_EQ(HelperProbe::widestRow({wide, narrow}), wide->optimumWidth());
    // The second argument is a floor, which is also the result when no row is alive.
    EXPECT_DOUBLE_EQ(HelperProbe::widestRow({narrow}, 1000), 1000);  // never below the width given
    EXPECT_DOUBLE_EQ(HelperProbe::widestRow({gone}, 3), 3);
}

// A route applies when the part of the key after its first dash (or the whole key when it has
// none) equals the setting name exactly, case included, and the value has the setting's kind.
// Flags take integers and bools; text takes strings; lists take arrays. "Other-Topic-Flag" fails
// because its part after the first dash is "Topic-Flag". applySetting returns true only when a
// handler ran.
TEST_F(MonitorItemHelpersTest, ApplySettingTakesTheRowOfTheWholeSuffixWhenTheValueHasItsKind) {
    static constexpr KVXSetting kFlag{"Flag", KVXSettingKind::Flag};
    static constexpr KVXSetting kName{"Name", KVXSettingKind::Text};
    static constexpr KVXSetting kList{"List", KVXSettingKind::List};
    static constexpr std::array<HelperProbe::Route<HelperProbe>, 3> kRoutes{{
        {&kFlag, [](HelperProbe& probe, const KVXValue&) { probe.applied.push_back("flag"); }},
        {&kName,
         [](HelperProbe& probe, const KVXValue& value) { probe.applied.push_back("name " + value.stringValue()); }},
        {&kList, [](HelperProbe& probe, const KVXValue&) { probe.applied.push_back("list"); }},
    }};
    struct Case {
        const char* key;
        KVXValue value;
        std::string applied;  // empty: no row applies
    };
    const Case cases[] = {
        {"Topic-Flag", 1, "flag"},
        {"Topic-Flag", true, "flag"},
        {"Flag", true, "flag"},  // a key without a topic is all suffix
        {"Topic-Flag", "on", ""},
        {"Topic-Flag", KVXArray{}, ""},
        {"Topic-FlagX", 1, ""},
        {"Topic-XFlag", 1, ""},  // ends like the setting, but is another key
        {"Topic-flag", 1, ""},
        {"Other-Topic-Flag", 1, ""},
        {"Topic-Name", "x", "name x"},
        {"Topic-Name", 2.5, ""},
        {"Topic-List", KVXArray{}, "list"},
        {"", 1, ""},
    };
    for (const Case& c : cases) {
        HelperProbe probe;
        const bool applied = HelperProbe::applySetting(probe, kRoutes, c.key, c.value);
        EXPECT_EQ(applied, !c.applied.empty()) << c.key;
        EXPECT_EQ(probe.applied, c.applied.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.applied})
            << c.key;
    }
}

// Twenty updates with loads that change every tick must only change row contents. Nothing may be
// reported, and the menu's item objects must stay the same ones.
TEST_F(MonitorItemTest, TicksRefreshAnOpenMenuInPlaceAndNewRowsAreToldAtOnce) {
    auto item = cpuItem({"KVXTextMenuBarCell:N"}, 2);
    item->openAttachedMenu();
    KVXMenu& menu = *item->menu();
    std::string reported;
    menu.setChangeHandler([&](KVXMenuChange change) { reported += change == KVXMenuChange::Structure ? "S" : "A"; });
    const std::vector<std::shared_ptr<KVXMenuItem>> entries = menu.itemArray();
    const std::vector<std::string> rowsBefore = rowTexts(*item);

    // Loads that change every tick, so values and wanted widths change too.
    for (std::uint32_t tick = 1; tick <= 20; ++tick) {
        // Worked numbers: at tick 3 processor 0 gets 3 × 37 % 101 = 10 busy ticks and processor 1
        // gets 3 × 53 % 101 = 58.
        advance(0, tick * 37 % 101);
        advance(1, tick * 53 % 101);
        cpu->collectNewSample();
        item->updateInterface();
    }
    EXPECT_EQ(reported, "");                 // nothing for the menu to rebuild
    EXPECT_EQ(menu.itemArray(), entries);    // no row removed, replaced or added
    EXPECT_NE(rowTexts(*item), rowsBefore);  // while the rows show the new values

    // A setting that makes new rows: they are in the menu at once and told
    // at once, so that the open menu shows them (and keeps moving) in place.
    item->handleChangeOfUserDefaultWithKeyValue("ProcessorTopic-ShowCPUGraphs", KVXArray{true});
    cpu->collectNewSample();
    item->updateInterface();
    EXPECT_NE(reported.find('S'), std::string::npos);
    const std::vector<std::string> rows = rowTexts(*item);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "graph"), 1);
    const std::size_t told = reported.size();
    item->closeAttachedMenu();
    EXPECT_EQ(reported.size(), told) << "closing the menu told of changes again";
}

// Each case builds a bare HelperProbe item, sizes the width row with the menu closed, then asks
// for a second width. Worked numbers: 196.5 becomes 197, and a second 197 changes nothing. With
// the menu open, 250.2 grows the row to 251, while 100 leaves it at 250. With the menu closed it
// follows 100, and 0 falls back to the status item's length, rounded up.
TEST_F(MonitorItemTest, TheWidthRowTakesWholePointsAndOnlyGrowsWhileTheMenuIsOpen) {
    struct Case {
        const char* name;
        double first;  // with the menu closed: makes the row
        bool open;     // whether the menu is open for the second width
        double second;
        std::optional<double> expected;  // none: as wide as the strip
    };
    const Case cases[] = {
        {"196.5 is 197 wide, and 197 changes nothing", 196.5, true, 197, 197},
        {"an open menu grows", 196.5, true, 250.2, 251},
        {"an open menu does not shrink", 250, true, 100, 250},
        {"a closed menu follows its rows", 250, false, 100, 100},
        {"never narrower than the strip", 250, false, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = KVXMonitorItem::create<HelperProbe>(KVXArray{"KVXTextMenuBarCell:N"});
        ASSERT_NE(item, nullptr);
        KVXMenu& menu = *item->menu();
        item->adjustMenuWidthForNeededWidth(c.first);
        const KVXMenuItem* row = menu.itemWithTag(KVXMonitorItem::kWidthRowTag);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->view()->frame().width(), std::ceil(c.first));

        if (c.open) item->openAttachedMenu();
        std::string reported;
        menu.setChangeHandler([&](KVXMenuChange) { reported += "x"; });
        int redraws = 0;
        // The display handler counts redraws, so a resize that keeps the same width must not
        // redraw.
        row->view()->setDisplayHandler([&] { ++redraws; });
        item->adjustMenuWidthForNeededWidth(c.second);

        // The same row, resized in place: the menu has nothing to rebuild.
        EXPECT_EQ(menu.itemWithTag(KVXMonitorItem::kWidthRowTag), row);
        EXPECT_EQ(std::count_if(menu.itemArray().begin(), menu.itemArray().end(),
                                [](const auto& entry) { return entry->tag() == KVXMonitorItem::kWidthRowTag; }),
                  1);
        EXPECT_EQ(reported, "");
        const double expected = c.expected.value_or(std::ceil(item->menuBarView()->statusItem()->length()));
        EXPECT_EQ(row->view()->frame().width(), expected);
        // The row redraws exactly once when its width changes and not at all otherwise; its height
        // stays 1 point in every case.
        EXPECT_EQ(redraws, expected == std::ceil(c.first) ? 0 : 1);
        EXPECT_EQ(row->view()->frame().height(), 1.0);
    }
}
