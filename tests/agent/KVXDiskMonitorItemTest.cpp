/*
 * Drives a disk monitor item through a fake disk registry, a manual run loop and a fake session
 * that supplies volume names, and checks its menu sections, offline bookkeeping, rates, peaks and
 * menu bar strip. Before each test the fixture installs a test status bar and two disks, sda and
 * sdb, with zeroed counters. makeItem builds the item from cell codes, and the followed list is
 * then set through handleChangeOfUserDefaultWithKeyValue. tick stands in for the sampling timer.
 * Plug and unplug events are posted as notifications that carry a type and an identification.
 */
#include <gtest/gtest.h>

#include "agent/KVXDiskMonitorItem.h"
#include "agent/KVXGraphMenuView.h"
#include "agent/KVXTextPairView.h"
#include "foundation/CDP.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXMessages.h"
#include "foundation/KVXNotificationCenter.h"
#include "foundation/KVXPreferencesStore.h"
#include "instruments/KVXDiskInstrument.h"
#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXMenu.h"
#include "menubar/KVXMenuBarView.h"
#include "menubar/KVXTextMenuBarCell.h"
#include "tests/support/FakeDiskRegistrySource.h"
#include "tests/support/FixedTextMeasurer.h"
#include "tests/support/TestServices.h"
#include "tests/support/TestStatusBar.h"

using namespace vantrel;

namespace {

using Texts = std::vector<std::string>;

// gtest builds a new fixture for each test, so services, registry, clock, peaks and offline sets
// never carry over from one test to the next.
class KVXDiskMonitorItemTest : public ::testing::Test {
protected:
    // The body runs after every member is built, so the test services, the bar and the registry it
    // touches already exist. Both disks start at zero, so the rates of a test's first tick are the
    // counters it sets divided by the elapsed time.
    KVXDiskMonitorItemTest() {
        KVXServices s = KVXServices::current();
        s.statusBar = bar;
        KVXServices::install(s);
        // This is null if the installed run loop is not a manual one; SetUp then fails the test.
        clock = std::dynamic_pointer_cast<KVXManualRunLoop>(KVXServices::current().runLoop);
        registry->disks = {test::fakeDisk("sda", "Disk A", "A1"), test::fakeDisk("sdb", "Disk B", "B1")};
        registry->setCounters("sda", 0, 0, 0, 0);
        registry->setCounters("sdb", 0, 0, 0, 0);
    }
    // The check sits in SetUp rather than the constructor so that a failing assertion stops the
    // test before tick can dereference a null clock.
    void SetUp() override { ASSERT_TRUE(clock); }

    // The fake session is owned by the item. session is a raw pointer into it, valid only while
    // that item lives, and the tests use it to feed volume names. A failed
    // initWithCellConfiguration gives nullptr rather than a half-built item.
    std::unique_ptr<KVXDiskMonitorItem> makeItem(const KVXArray& codes = {"KVXTextMenuBarCell:2"}) {
        auto names = std::make_unique<test::FakeArbitrationSession>();
        session = names.get();
        auto item = std::make_unique<KVXDiskMonitorItem>(std::move(names));
        if (!item->initWithCellConfiguration(codes)) return nullptr;
        return item;
    }
    // One sampling tick `seconds` after the last: the instruments sample, then the item updates.
    void tick(KVXDiskMonitorItem& item, double seconds = 1.0) {
        // The clock moves first, so each instrument's sample carries the new time and the rates
        // divide by exactly `seconds`.
        clock->advance(seconds);
        for (const auto& instrument : item.monitorInstruments()) instrument->collectNewSample();
        item.updateInterface();
    }
    // Both announcements carry the equipment type and identification in the dictionary, so the
    // item can tell disks from other equipment.
    static void post(std::string_view name, const std::string& type, const std::string& identification) {
        KVXServices::current().notifications->postNotification(
            name, nullptr, KVXDictionary{{"Type", KVXValue(type)}, {"ID", KVXValue(identification)}});
    }
    static void plugged(const std::string& identification, const std::string& type = "Disk") {
        post("KVXEquipmentWasAddedNotification", type, identification);
    }
    static void unplugged(const std::string& identification, const std::string& type = "Disk") {
        post("KVXEquipmentWasRemovedNotification", type, identification);
    }
    // Reads the left text of each per-disk title row. Rows whose view has already gone are
    // skipped, so a removed section drops out of the result.
    static Texts sectionTitles(const KVXDiskMonitorItem& item) {
        Texts out;
        for (const auto& views : item.menuViewsPerDisk())
            if (auto title = views.title.lock()) out.push_back(title->leftTextCell().stringValue);
        return out;
    }
    // A destroyed row gives "(gone)", so the expectation fails with a readable value instead of
    // dereferencing null.
    static std::string right(const std::weak_ptr<KVXTextPairView>& row) {
        auto view = row.lock();
        return view ? view->rightTextCell().stringValue : "(gone)";
    }
    // Builds the text the menu shows for a byte rate: the memory-size text followed by /s.
    static std::string perSecond(std::uint64_t bytes) { return CDP::displayTextForMemorySize(bytes) + "/s"; }

    test::TestServices services{"com.veltrax.demo.vantrelmenu"};
    test::FixedTextMeasurerScope metrics;
    std::shared_ptr<test::TestStatusBar> bar = std::make_shared<test::TestStatusBar>();
    std::shared_ptr<KVXManualRunLoop> clock;
    test::InstalledDiskRegistry registry;
    test::FakeArbitrationSession* session = nullptr;
};

}  // namespace

// Sections follow the order of the stored list, not the registry's order, so Disk B comes first.
TEST_F(KVXDiskMonitorItemTest, MenuHasASectionPerFollowedDisk) {
    auto item = makeItem();
    item->handleChangeOfUserDefaultWithKeyValue("DiskTopic-MonitoredDisks", KVXArray{"Disk B (B1)", "Disk A (A1)"});
    EXPECT_EQ(item->monitoredDiskIdentifications(), (Texts{"Disk B (B1)", "Disk A (A1)"}));
    EXPECT_EQ(sectionTitles(*item), (Texts{"Disk B (B1)", "Disk A (A1)"}));
    EXPECT_EQ(item->monitorInstruments().size(), 2u);
    EXPECT_EQ(item->diskInstrumentAtIndex(0)->diskIdentification(), "Disk B (B1)");
    EXPECT_TRUE(item->hasChangedInstruments());

    // One section: title, volumes, graph, six rates, totals; then "Preferences...".
    Texts rows;
    // Flattens the menu to one label per entry. The width row, tagged kWidthRowTag, is left out of
    // the comparison.
    for (const auto& entry : item->menu()->itemArray()) {
        if (entry->isSeparatorItem())
            rows.push_back("---");
        else if (auto pair = std::dynamic_pointer_cast<KVXTextPairView>(entry->view()))
            rows.push_back(pair->leftTextCell().stringValue);
        else if (std::dynamic_pointer_cast<KVXGraphMenuView>(entry->view()))
            rows.push_back("graph");
        else if (entry->tag() != KVXMonitorItem::kWidthRowTag)
            rows.push_back(entry->title());
    }
    // Each section starts with the volume placeholder, which stays until the menu is opened and
    // the names are loaded.
    const Texts section = {"Loading volume names...",
                           "graph",
                           "Read Throughput:",
                           "Write Throughput:",
                           "Reads:",
                           "Writes:",
                           "Peak value (read):",
                           "Peak value (write):",
                           "---",
                           "Read Data:",
                           "Written Data:",
                           "Reads:",
                           "Writes:",
                           "---"};
    // Expected layout: the header, then each disk's title followed by one copy of the section,
    // then Preferences.
    Texts expected = {"Storage Disks", "Disk B (B1)"};
    expected.insert(expected.end(), section.begin(), section.end());
    expected.push_back("Disk A (A1)");
    expected.insert(expected.end(), section.begin(), section.end());
    expected.push_back("Preferences...");
    EXPECT_EQ(rows, expected);
    // The menu graph keeps 30 samples and has a second series, which is where the write rates go.
    ASSERT_TRUE(item->menuViewsPerDisk()[0].graph);
    EXPECT_TRUE(item->menuViewsPerDisk()[0].graph->usesSecondaryGraph());
    EXPECT_EQ(item->menuViewsPerDisk()[0].graph->capacity(), 30u);

    // The same disk twice is followed once.
    item->addDiskWithIdentification("Disk A (A1)");
    EXPECT_EQ(item->monitoredDiskIdentifications().size(), 2u);
}

// Disk A is missing at first, so it waits in the offline set. Its section appears only when it is
// plugged in, and then after Disk B rather than at its listed place.
TEST_F(KVXDiskMonitorItemTest, AbsentDiskWaitsOfflineAndComesBackAtTheEnd) {
    registry->removeDisk("sda");
    auto item = makeItem();
    item->handleChangeOfUserDefaultWithKeyValue("DiskTopic-MonitoredDisks", KVXArray{"Disk A (A1)", "Disk B (B1)"});
    EXPECT_EQ(item->monitoredDiskIdentifications(), Texts{"Disk B (B1)"});
    EXPECT_EQ(item->offlineDiskIdentifications(), (std::set<std::string>{"Disk A (A1)"}));
    EXPECT_EQ(sectionTitles(*item), Texts{"Disk B (B1)"});

    // Other kinds of equipment, and disks nobody wants, change nothing.
    registry->disks.push_back(test::fakeDisk("sda", "Disk A", "A1"));
    plugged("Disk A (A1)", "Net");
    plugged("Disk C");
    EXPECT_EQ(item->monitoredDiskIdentifications(), Texts{"Disk B (B1)"});

    plugged("Disk A (A1)");
    EXPECT_EQ(item->monitoredDiskIdentifications(), (Texts{"Disk B (B1)", "Disk A (A1)"}));
    EXPECT_TRUE(item->offlineDiskIdentifications().empty());
    EXPECT_EQ(sectionTitles(*item), (Texts{"Disk B (B1)", "Disk A (A1)"}));
    // The peak arrays grow with the list and hold one entry per followed disk.
    EXPECT_EQ(item->readBytesMaxima().size(), 2u);
}

TEST_F(KVXDiskMonitorItemTest, UnpluggedDiskLosesItsSectionAndPeaks) {
    auto item = makeItem();
    item->handleChangeOfUserDefaultWithKeyValue("DiskTopic-MonitoredDisks", KVXArray{"Disk A (A1)", "Disk B (B1)"});
    // Only sda moves, 8000 bytes read and 4000 written in one second, so A's peaks become 8000 and
    // 4000 while B's stay 0.
    registry->setCounters("sda", 8000, 4000, 2, 1);
    tick(*item);
    EXPECT_EQ(item->readBytesMaxima(), (std::vector<std::uint64_t>{8000, 0}));
    EXPECT_EQ(item->writtenBytesMaxima(), (std::vector<std::uint64_t>{4000, 0}));

    // An announcement of the wrong type leaves both disks followed.
    unplugged("Disk A (A1)", "Net");
    EXPECT_EQ(item->monitoredDiskIdentifications().size(), 2u);
    // The registry loses sda before the announcement, so Disk A is moved to the offline set rather
    // than forgotten.
    registry->removeDisk("sda");
    unplugged("Disk A (A1)");
    EXPECT_EQ(item->monitoredDiskIdentifications(), Texts{"Disk B (B1)"});
    EXPECT_EQ(item->offlineDiskIdentifications(), (std::set<std::string>{"Disk A (A1)"}));
    EXPECT_EQ(sectionTitles(*item), Texts{"Disk B (B1)"});
    // Only B's peak entry remains; A's 8000 is dropped, not kept for its return.
    EXPECT_EQ(item->readBytesMaxima(), std::vector<std::uint64_t>{0});
    EXPECT_EQ(item->monitorInstruments().size(), 1u);

    // Back again: at the end, with peaks from 0.
    registry->disks.push_back(test::fakeDisk("sda", "Disk A", "A1"));
    registry->disks.back().generation = 1;
    // The counters already read 9000 when the disk returns. With no change before the tick, the
    // new entry's peak stays 0 instead of counting the 9000 as one second's traffic.
    registry->setCounters("sda", 9000, 9000, 9, 9);
    plugged("Disk A (A1)");
    EXPECT_EQ(item->monitoredDiskIdentifications(), (Texts{"Disk B (B1)", "Disk A (A1)"}));
    EXPECT_EQ(item->readBytesMaxima(), (std::vector<std::uint64_t>{0, 0}));
    tick(*item);
    EXPECT_EQ(item->readBytesMaxima(), (std::vector<std::uint64_t>{0, 0}));
}

// Setting the list again replaces the offline set as well as the followed list.
TEST_F(KVXDiskMonitorItemTest, ReplacingTheListEmptiesTheOfflineSet) {
    registry->removeDisk("sda");
    auto item = makeItem();
    item->handleChangeOfUserDefaultWithKeyValue("DiskTopic-MonitoredDisks", KVXArray{"Disk A (A1)"});
    EXPECT_EQ(item->offlineDiskIdentifications(), (std::set<std::string>{"Disk A (A1)"}));

    // Deselected while unplugged: it must not come back when plugged in.
    item->handleChangeOfUserDefaultWithKeyValue("DiskTopic-MonitoredDisks", KVXArray{"Disk B (B1)", "Disk Z", 7});
    EXPECT_EQ(item->monitoredDiskIdentifications(), Texts{"Disk B (B1)"});
    EXPECT_EQ(item->offlineDiskIdentifications(), (std::set<std::string>{"Disk Z"}));
    registry->disks.push_back(test::fakeDisk("sda", "Disk A", "A1"));
    plugged("Disk A (A1)");
    EXPECT_EQ(item->monitoredDiskIdentifications(), Texts{"Disk B (B1)"});

    // An empty list clears the followed disks, the offline set and every menu section.
    item->handleChangeOfUserDefaultWithKeyValue("DiskTopic-MonitoredDisks", KVXArray{});
    EXPECT_TRUE(item->monitoredDiskIdentifications().empty());
    EXPECT_TRUE(item->offlineDiskIdentifications().empty());
    EXPECT_TRUE(item->menuViewsPerDisk().empty());
}

TEST_F(KVXDiskMonitorItemTest, RatesDivideByTheTimeBetweenTheReads) {
    auto item = makeItem({"KVXTextMenuBarCell:2", "KVXGraphMenuBarCell:2N"});
    item->handleChangeOfUserDefaultWithKeyValue("DiskTopic-MonitoredDisks", KVXArray{"Disk A (A1)", "Disk B (B1)"});
    // The menu is open, so the update fills the rows read below.
    item->openAttachedMenu();
    // A timer 15 % late: 2300 bytes in 1.15 s are 2000 bytes a second.
    registry->setCounters("sda", 2300, 1150, 23, 0);
    // sdb reads 1150 bytes in the same 1.15 s, which is 1000 bytes a second. That becomes its read
    // peak and adds to the strip sums.
    registry->setCounters("sdb", 1150, 0, 0, 0);
    tick(*item, 1.15);

    const auto& views = item->menuViewsPerDisk()[0];
    // Rows 0 to 3 are the rates: 2300/1.15 = 2000 bytes read, 1150/1.15 = 1000 bytes written,
    // 23/1.15 = 20 reads and 0 writes, with the counts right-aligned in five columns.
    EXPECT_EQ(right(views.rows[0]), perSecond(2000));
    EXPECT_EQ(right(views.rows[1]), perSecond(1000));
    EXPECT_EQ(right(views.rows[2]), "   20/s");
    EXPECT_EQ(right(views.rows[3]), "    0/s");
    // Row 4 is the read peak, equal to the only read rate so far; row 5, the write peak, is not
    // checked.
    EXPECT_EQ(right(views.rows[4]), perSecond(2000));
    // Rows 6 to 8 are totals: the raw counters, with no division by time.
    EXPECT_EQ(right(views.rows[6]), CDP::displayTextForMemorySize(2300));
    EXPECT_EQ(right(views.rows[7]), CDP::displayTextForMemorySize(1150));
    EXPECT_EQ(right(views.rows[8]), "   23");
    // One read peak per disk, in list order: A's 2000 and B's 1000.
    EXPECT_EQ(item->readBytesMaxima(), (std::vector<std::uint64_t>{2000, 1000}));

    // The strip shows the sums of both disks.
    auto* text = dynamic_cast<KVXTextMenuBarCell*>(item->menuBarView()->menuBarCellAtIndex(0));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->stringValue(),
              "\tR:\t" + CDP::displayTextForMemorySizeUsingTabStopForUnitSeparation(3000, true) + "/s");
    EXPECT_EQ(text->secondaryStringValue(),
              "\tW:\t" + CDP::displayTextForMemorySizeUsingTabStopForUnitSeparation(1000, true) + "/s");
    auto* graph = dynamic_cast<KVXGraphMenuBarCell*>(item->menuBarView()->menuBarCellAtIndex(1));
    ASSERT_TRUE(graph);
    // The strip graph plots these sums, while Disk A's menu graph plots only its own 2000.
    EXPECT_EQ(graph->bufferedGraph().maximumValue(), 3000.0f);
    EXPECT_EQ(graph->bufferedGraph().maximumValue2(), 1000.0f);
    EXPECT_EQ(views.graph->bufferedGraph().maximumValue(), 2000.0f);
}

// A counter that is lower than its last reading yields no new peak, so the earlier 5000 holds in
// the maxima and in both graphs.
TEST_F(KVXDiskMonitorItemTest, CounterThatWentDownIsNoPeak) {
    auto item = makeItem({"KVXGraphMenuBarCell:2N"});
    item->handleChangeOfUserDefaultWithKeyValue("DiskTopic-MonitoredDisks", KVXArray{"Disk A (A1)"});
    // Counting from zero, the first tick sees 5000 bytes read and 5000 written in one second.
    registry->setCounters("sda", 5000, 5000, 5, 5);
    tick(*item);
    // Another disk's counters under the same entry, before its unplug is announced.
    registry->setCounters("sda", 100, 100, 1, 1);
    tick(*item);
    EXPECT_EQ(item->readBytesMaxima(), std::vector<std::uint64_t>{5000});
    EXPECT_EQ(item->writtenBytesMaxima(), std::vector<std::uint64_t>{5000});
    auto* graph = dynamic_cast<KVXGraphMenuBarCell*>(item->menuBarView()->menuBarCellAtIndex(0));
    EXPECT_EQ(graph->bufferedGraph().maximumValue(), 5000.0f);
    // The menu graph's second series holds the write rate, which also stays at 5000.
    EXPECT_EQ(item->menuViewsPerDisk()[0].graph->bufferedGraph().maximumValue2(), 5000.0f);
}

// The cut counts characters, not bytes. Beyond 60 characters, 58 are kept and a space and an
// ellipsis make 60 again; exactly 60 characters stay whole, and an empty text stays empty.
TEST_F(KVXDiskMonitorItemTest, VolumeListsAreCutAfterSixtyCharacters) {
    const std::string e = "\xc3\xa9";  // two bytes, one character
    auto repeat = [](const std::string& piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += piece;
        return out;
    };
    const std::pair<std::string, std::string> cases[] = {
        {repeat("a", 60), repeat("a", 60)},
        {repeat("a", 61), repeat("a", 58) + " \u2026"},
        {repeat(e, 60), repeat(e, 60)},
        {repeat(e, 61), repeat(e, 58) + " \u2026"},
        {"", ""},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(KVXDiskMonitorItem::shortenedVolumeList(text), shown) << text;

    // Through the menu, with the volume names of the session.
    registry->disk("sda")->partitions = {{"sda1", "", true}, {"sda2", "", true}};
    auto item = makeItem();
    // The names go into the session that makeItem made, so they are set after makeItem and before
    // the list.
    session->names = {{"sda1", repeat("x", 30)}, {"sda2", repeat(e, 29)}};
    item->handleChangeOfUserDefaultWithKeyValue("DiskTopic-MonitoredDisks", KVXArray{"Disk A (A1)"});
    auto volumes = item->menuViewsPerDisk()[0].volumes.lock();
    EXPECT_EQ(volumes->leftTextCell().stringValue, "Loading volume names...");
    // Opening the menu loads the names. 30 x, then ", ", then 29 two-byte characters make 61
    // characters, so the text is cut to the first 58 (30 + 2 + 26) and the ellipsis is added.
    item->openAttachedMenu();
    EXPECT_EQ(volumes->leftTextCell().stringValue, repeat("x", 30) + ", " + repeat(e, 26) + " \u2026");

    // Unmounted since: the rows follow at the next update.
    registry->disk("sda")->partitions[0].open = false;
    // With sda1 closed, only sda2's name is listed; at 29 characters it is under the cut.
    tick(*item);
    EXPECT_EQ(volumes->leftTextCell().stringValue, repeat(e, 29));
}

// A disk that is itself open, with no partitions in the fake, lists its own name from the session.
TEST_F(KVXDiskMonitorItemTest, DiskWithoutPartitionTableListsItselfAsVolume) {
    registry->disk("sda")->open = true;
    auto item = makeItem();
    session->names = {{"sda", "Backup"}};
    item->handleChangeOfUserDefaultWithKeyValue("DiskTopic-MonitoredDisks", KVXArray{"Disk A (A1)"});
    item->openAttachedMenu();
    EXPECT_EQ(item->menuViewsPerDisk()[0].volumes.lock()->leftTextCell().stringValue, "Backup");
}

// The setting lives in the agent's preferences and is stored before makeItem; the item reports it
// right after being built.
TEST_F(KVXDiskMonitorItemTest, SerialsAreHiddenWhenTheAgentIsToldSo) {
    services.preferences->setValue(KVXMessages::kAgentIdentifier, KVXPreferencesScope::AnyHost,
                                   "KVXSuppressDiskSerialsInMenus", true);
    auto item = makeItem();
    EXPECT_TRUE(item->suppressesSerials());
    item->handleChangeOfUserDefaultWithKeyValue("DiskTopic-MonitoredDisks", KVXArray{"Disk A (A1)", "Disk B (B1)"});
    EXPECT_EQ(sectionTitles(*item), (Texts{"Disk A", "Disk B"}));
    // The stored key keeps the serial.
    EXPECT_EQ(item->monitoredDiskIdentifications(), (Texts{"Disk A (A1)", "Disk B (B1)"}));
}

// Four cells: two text cells with codes N and V, which show the label HD, a text cell with code 2
// that shows values, and a graph cell.
TEST_F(KVXDiskMonitorItemTest, StripCells) {
    auto item =
        makeItem({"KVXTextMenuBarCell:N", "KVXTextMenuBarCell:V", "KVXTextMenuBarCell:2", "KVXGraphMenuBarCell:1N"});
    item->handleChangeOfUserDefaultWithKeyValue("DiskTopic-MonitoredDisks", KVXArray{"Disk A (A1)"});
    registry->setCounters("sda", 4096, 0, 1, 0);
    tick(*item);
    const KVXMenuBarView& view = *item->menuBarView();
    for (std::size_t i : {0u, 1u})
        EXPECT_EQ(dynamic_cast<KVXTextMenuBarCell*>(view.menuBarCellAtIndex(i))->stringValue(), "HD");
    EXPECT_NE(dynamic_cast<KVXTextMenuBarCell*>(view.menuBarCellAtIndex(2))->stringValue(), "HD");
    auto* graph = dynamic_cast<KVXGraphMenuBarCell*>(view.menuBarCellAtIndex(3));
    // Like the menu graph, the strip graph keeps 30 samples and has a second series; it is not
    // opposed by default.
    EXPECT_EQ(graph->capacity(), 30u);
    EXPECT_TRUE(graph->usesSecondaryGraph());
    EXPECT_FALSE(graph->showsOpposedGraphs());

    // The graph settings apply at the next update, to the strip and the menu.
    item->handleChangeOfUserDefaultWithKeyValue("DiskTopic-ShowOpposedGraphs", true);
    // An integer 1 is taken as on for local zoom.
    item->handleChangeOfUserDefaultWithKeyValue("DiskTopic-ShowLocallyZoomedGraphs", 1);
    EXPECT_FALSE(graph->showsOpposedGraphs());
    item->openAttachedMenu();
    tick(*item);
    EXPECT_TRUE(graph->showsOpposedGraphs());
    EXPECT_TRUE(graph->zoomsLocally());
    EXPECT_TRUE(item->menuViewsPerDisk()[0].graph->showsOpposedGraphs());
    EXPECT_TRUE(item->menuViewsPerDisk()[0].graph->zoomsLocally());
}

// A string where a list or a boolean is expected changes nothing and logs one line, so the two bad
// settings give two lines.
TEST_F(KVXDiskMonitorItemTest, SettingsOfTheWrongTypeGoToTheBase) {
    auto item = makeItem();
    KVXLogCapture log;
    item->handleChangeOfUserDefaultWithKeyValue("DiskTopic-MonitoredDisks", "Disk A (A1)");
    item->handleChangeOfUserDefaultWithKeyValue("DiskTopic-ShowOpposedGraphs", "yes");
    EXPECT_TRUE(item->monitoredDiskIdentifications().empty());
    EXPECT_FALSE(item->showsOpposedGraphs());
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_TRUE(log.contains("KVXDiskMonitorItem: could not handle change of user default 'DiskTopic-MonitoredDisks'"));
}

// With only a graph in the strip, the rates are given as tool-tip text instead.
TEST_F(KVXDiskMonitorItemTest, GraphOnlyItemSaysItsRatesInItsToolTipAndNamesItselfForTheTray) {
    auto item = makeItem({"KVXGraphMenuBarCell:1N"});
    item->handleChangeOfUserDefaultWithKeyValue("DiskTopic-MonitoredDisks", KVXArray{"Disk A (A1)", "Disk B (B1)"});
    registry->setCounters("sda", 2000, 0, 2, 0);
    registry->setCounters("sdb", 1000, 500, 1, 1);
    tick(*item);
    // Both disks summed, in the menu's units.
    const std::string expected = "Disk: " + CDP::displayTextForMemorySize(3000) + "/s read, " +
                                 CDP::displayTextForMemorySize(500) + "/s written";
    EXPECT_EQ(item->menuBarView()->valuesText(), expected);
    const KVXItemSummary summary = item->menuBarView()->summary();
    // The tray summary adds read and written, 3000 + 500 = 3500, shown as 3.5k, with no level.
    EXPECT_EQ(summary.label, "DISK");
    EXPECT_EQ(summary.value, "3.5k");
    EXPECT_FALSE(summary.level);
    // No tool tip over the open menu.
    item->openAttachedMenu();
    EXPECT_EQ(item->menuBarView()->valuesText(), "");
}
