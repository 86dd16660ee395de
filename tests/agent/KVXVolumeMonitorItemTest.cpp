/*
 * Tests the volume monitor item against fake volume figures, a manually driven run loop and a test
 * status bar. The fixture's members install the test services, and its constructor then swaps in
 * the status bar and takes the run loop and workspace notification center back out of the
 * installed services. Each test describes volumes with volume(), builds an item from cell codes
 * and hands it the monitored-paths setting. It then drives sampling with tick() or mount and
 * unmount notices with mounted() and unmounted(), and checks strip cells, menu rows and
 * instruments.
 */
#include "agent/KVXVolumeMonitorItem.h"

#include <gtest/gtest.h>

#include <cmath>

#include "agent/KVXLevelIndicatorMenuView.h"
#include "agent/KVXTextPairView.h"
#include "foundation/CDP.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXNotificationCenter.h"
#include "instruments/KVXFileSystemInstrument.h"
#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXMenu.h"
#include "menubar/KVXMenuBarView.h"
#include "menubar/KVXNumericMenuBarCell.h"
#include "menubar/KVXTextMenuBarCell.h"
#include "tests/support/FakeFileSystemSource.h"
#include "tests/support/FixedTextMeasurer.h"
#include "tests/support/TestServices.h"
#include "tests/support/TestStatusBar.h"

using namespace vantrel;

namespace {

using Texts = std::vector<std::string>;
// Decimal gigabyte; every case table below is written in multiples of it.
constexpr std::uint64_t GB = 1000ull * 1000 * 1000;
// Three quarters of the largest 64-bit value, so two of these summed pass UINT64_MAX; the overflow
// cases need exactly that.
constexpr std::uint64_t kHuge = UINT64_MAX / 4 * 3;

class KVXVolumeMonitorItemTest : public ::testing::Test {
protected:
    // Runs after the members below are built, so the test services already exist here; the status
    // bar goes into a copy of the current services, which is installed again. The cast leaves
    // clock null if the installed run loop is not a KVXManualRunLoop.
    KVXVolumeMonitorItemTest() {
        KVXServices s = KVXServices::current();
        s.statusBar = bar;
        KVXServices::install(s);
        clock = std::dynamic_pointer_cast<KVXManualRunLoop>(KVXServices::current().runLoop);
        workspace = KVXServices::current().workspaceNotifications;
    }
    // Assertions cannot stop a test from a constructor, so the null checks on the cast and the
    // notification center live here, before any test body uses them.
    void SetUp() override {
        ASSERT_TRUE(clock);
        ASSERT_TRUE(workspace);
    }

    // Returns null when initWithCellConfiguration rejects the codes, which is why every test
    // asserts on the result before using it.
    std::unique_ptr<KVXVolumeMonitorItem> makeItem(const KVXArray& codes = {"KVXTextMenuBarCell:2"}) {
        auto item = std::make_unique<KVXVolumeMonitorItem>();
        if (!item->initWithCellConfiguration(codes)) return nullptr;
        return item;
    }
    // The volume mounted at PATH as the system reports it: free space, and the
    // two capacity figures at a half and a quarter of it.
    void volume(const std::string& path, const std::string& name, std::uint64_t total, std::uint64_t free) {
        KVXVolumeResourceValues values;
        values.localizedName = name;
        values.supportsVolumeSizes = true;
        values.totalCapacity = total;
        values.availableCapacity = free;
        values.availableCapacityForOpportunisticUsage = free / 2;
        values.availableCapacityForImportantUsage = free / 4;
        values.volumeMountPoint = path;
        // Keyed by mount path, so calling this again for a path replaces its figures; that is how
        // a volume is remounted fuller later on.
        sources.fileSystems->values[path] = values;
    }
    // One sampling tick a minute after the last: the instruments sample, then the item updates.
    void tick(KVXVolumeMonitorItem& item) {
        // The clock moves first so this round's samples come after the last ones; the interface
        // update comes last so it reads them.
        clock->advance(KVXFileSystemInstrument::kMinimumSampleInterval);
        for (const auto& instrument : item.monitorInstruments()) instrument->collectNewSample();
        item.updateInterface();
    }
    void post(std::string_view name, const KVXValue& path) {
        // Notices carry no object and the path under NSDevicePath; post() is also called directly
        // to send a value that is not text.
        workspace->postNotification(name, nullptr, KVXDictionary{{"NSDevicePath", path}});
    }
    void mounted(const std::string& path) { post("NSWorkspaceDidMountNotification", KVXValue(path)); }
    void unmounted(const std::string& path) { post("NSWorkspaceDidUnmountNotification", KVXValue(path)); }

    // One flag per monitored-path entry in list order, so two entries for the same path can be
    // told apart.
    static std::vector<bool> offline(const KVXVolumeMonitorItem& item) {
        std::vector<bool> out;
        for (std::size_t i = 0; i < item.monitoredPaths().size(); ++i)
            out.push_back(item.fileSystemInstrumentAtIndex(i)->isOffline());
        return out;
    }
    // The text a row shows on one side, and whether it is struck through.
    static std::pair<std::string, bool> shown(const std::weak_ptr<KVXTextPairView>& row, bool left) {
        auto view = row.lock();
        if (!view) return {"(gone)", false};
        const KVXTextPairView::TextCell& cell = left ? view->leftTextCell() : view->rightTextCell();
        // A cell counts as struck through only if it has styled text with strikeThrough set; plain
        // text reports false.
        return {cell.stringValue, cell.styledValue && cell.styledValue->strikeThrough};
    }
    // Flattens the menu into labels so a whole layout compares as one list: separators become
    // "---", text-pair rows give their left text, level bars give "bar", the width row is skipped
    // and any other entry gives its title.
    static Texts menuRows(const KVXVolumeMonitorItem& item) {
        Texts rows;
        for (const auto& entry : item.menu()->itemArray()) {
            if (entry->isSeparatorItem())
                rows.push_back("---");
            else if (auto pair = std::dynamic_pointer_cast<KVXTextPairView>(entry->view()))
                rows.push_back(pair->leftTextCell().stringValue);
            else if (std::dynamic_pointer_cast<KVXLevelIndicatorMenuView>(entry->view()))
                rows.push_back("bar");
            else if (entry->tag() != KVXMonitorItem::kWidthRowTag)
                rows.push_back(entry->title());
        }
        return rows;
    }
    static std::string usedText(std::uint64_t bytes) {
        // The strip's used text: a tab, the label, a tab, then the size with a tab stop between
        // number and unit.
        return "\tU:\t" + CDP::displayTextForMemorySizeUsingTabStopForUnitSeparation(bytes, true);
    }
    static std::string freeText(std::uint64_t bytes) {
        return "\tF:\t" + CDP::displayTextForMemorySizeUsingTabStopForUnitSeparation(bytes, true);
    }

    // Members are built in this order before the constructor body: the services first, then the
    // fixed text measurer and the fake file-system sources that volume() writes into.
    test::TestServices services{"com.veltrax.demo.vantrelmenu"};
    test::FixedTextMeasurerScope metrics;
    test::InstalledFileSystemSources sources;
    std::shared_ptr<test::TestStatusBar> bar = std::make_shared<test::TestStatusBar>();
    std::shared_ptr<KVXManualRunLoop> clock;
    std::shared_ptr<KVXNotificationCenter> workspace;
};

}  // namespace

TEST_F(KVXVolumeMonitorItemTest, MenuHasASectionPerFollowedPath) {
    volume("/", "System", 100 * GB, 50 * GB);
    volume("/home", "Home", 200 * GB, 20 * GB);
    auto item = makeItem();
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->monitorInstruments().empty());
    EXPECT_EQ(menuRows(*item), (Texts{"Disk Volumes", "Preferences..."}));

    // Texts only, none empty; the same path may be followed twice.
    item->handleChangeOfUserDefaultWithKeyValue("FileSystemTopic-MonitoredPaths",
                                                KVXArray{"/home", KVXValue(3), "", "/", "/home"});
    EXPECT_EQ(item->monitoredPaths(), (Texts{"/home", "/", "/home"}));
    ASSERT_EQ(item->monitorInstruments().size(), 3u);
    EXPECT_EQ(item->fileSystemInstrumentAtIndex(1)->fileSystemPath(), "/");
    // An index past the three entries yields null rather than failing.
    EXPECT_EQ(item->fileSystemInstrumentAtIndex(3), nullptr);
    // Each entry has an instrument of its own, sampled at once.
    EXPECT_NE(item->monitorInstruments()[0], item->monitorInstruments()[2]);
    // Read before any tick: /home's 200 GB are already there.
    EXPECT_EQ(item->fileSystemInstrumentAtIndex(0)->totalSpace(), 200 * GB);
    EXPECT_TRUE(item->hasChangedInstruments());

    // Each followed path adds the same five entries: a name row (left empty until the menu opens),
    // the Used and Free rows, the level bar and a separator. Three entries give three sections
    // between the title and Preferences.
    const Texts section = {"", "Used:", "Free:", "bar", "---"};
    Texts expected = {"Disk Volumes"};
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), section.begin(), section.end());
    expected.push_back("Preferences...");
    EXPECT_EQ(menuRows(*item), expected);
    EXPECT_EQ(item->menuViewsPerVolume().size(), 3u);

    // Removing takes the first entry of the path; an unknown path changes nothing.
    item->setHasChangedInstruments(false);
    // /var was never followed, so the changed flag stays false.
    item->removeMonitoredPath("/var");
    EXPECT_FALSE(item->hasChangedInstruments());
    // Of the two /home entries only the one at index 0 goes, so "/" moves to index 0 and the
    // second /home remains after it.
    item->removeMonitoredPath("/home");
    EXPECT_EQ(item->monitoredPaths(), (Texts{"/", "/home"}));
    EXPECT_EQ(item->fileSystemInstrumentAtIndex(0)->fileSystemPath(), "/");
    EXPECT_TRUE(item->hasChangedInstruments());
    EXPECT_EQ(item->menuViewsPerVolume().size(), 2u);

    // A new list replaces the old one whole.
    item->handleChangeOfUserDefaultWithKeyValue("FileSystemTopic-MonitoredPaths", KVXArray{"/"});
    EXPECT_EQ(item->monitoredPaths(), Texts{"/"});
    EXPECT_EQ(item->monitorInstruments().size(), 1u);
    EXPECT_EQ(item->menuViewsPerVolume().size(), 1u);
}

TEST_F(KVXVolumeMonitorItemTest, StripShowsTheUsedShareAndAmountsOfAllVolumes) {
    struct Volume {
        std::string path;
        std::uint64_t total;
        std::uint64_t free;
    };
    struct Case {
        const char* name;
        std::vector<Volume> volumes;
        double share;
        std::uint64_t used;
        std::uint64_t free;
    };
    // Sums and shares traced: two volumes use 75 + 225 = 300 GB with 25 + 75 = 100 GB free, so 300
    // / 400 = 0.75. An empty volume leaves 60 / (60 + 40) = 0.6. In "huge used" two full volumes
    // sum past 64 bits and stop at UINT64_MAX, while the share stays 2 kHuge / 3 kHuge = 2/3.
    const Case cases[] = {
        {"no volume", {}, 0, 0, 0},
        {"one volume", {{"/", 100 * GB, 25 * GB}}, 0.75, 75 * GB, 25 * GB},
        {"two volumes", {{"/", 100 * GB, 25 * GB}, {"/home", 300 * GB, 75 * GB}}, 0.75, 300 * GB, 100 * GB},
        {"an empty volume adds nothing", {{"/", 100 * GB, 40 * GB}, {"/empty", 0, 0}}, 0.6, 60 * GB, 40 * GB},
        {"only empty volumes", {{"/empty", 0, 0}}, 0, 0, 0},
        // A figure beyond the total is read as the total: nothing used, never a wrap-around.
        {"more free than total", {{"/odd", 10 * GB, 12 * GB}}, 0, 0, 10 * GB},
        // Sums beyond 64 bits stop at the largest figure; the share is still
        // that of the real sums.
        {"huge volumes", {{"/a", kHuge, kHuge}, {"/b", kHuge, 0}}, 0.5, kHuge, kHuge},
        {"huge used", {{"/a", kHuge, 0}, {"/b", kHuge, 0}, {"/c", kHuge, kHuge}}, 2.0 / 3, UINT64_MAX, kHuge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KVXArray paths;
        for (const Volume& v : c.volumes) {
            volume(v.path, v.path, v.total, v.free);
            paths.push_back(KVXValue(v.path));
        }
        // Three cells: amounts as text, the used share as a number, and a plain text cell expected
        // to read "VOL".
        auto item = makeItem({"KVXTextMenuBarCell:2", "KVXNumericMenuBarCell:P", "KVXTextMenuBarCell:N"});
        ASSERT_TRUE(item);
        item->handleChangeOfUserDefaultWithKeyValue("FileSystemTopic-MonitoredPaths", paths);
        tick(*item);

        auto* text = dynamic_cast<KVXTextMenuBarCell*>(item->menuBarView()->menuBarCellAtIndex(0));
        auto* number = dynamic_cast<KVXNumericMenuBarCell*>(item->menuBarView()->menuBarCellAtIndex(1));
        auto* label = dynamic_cast<KVXTextMenuBarCell*>(item->menuBarView()->menuBarCellAtIndex(2));
        ASSERT_TRUE(text && number && label);
        // Used goes in the main string and free in the secondary one.
        EXPECT_EQ(text->stringValue(), usedText(c.used));
        EXPECT_EQ(text->secondaryStringValue(), freeText(c.free));
        EXPECT_DOUBLE_EQ(number->doubleValue(), c.share);
        EXPECT_EQ(label->stringValue(), "VOL");
        // The tool tip and the tray's icon say the same in words and as a level.
        const KVXItemSummary summary = item->menuBarView()->summary();
        EXPECT_EQ(item->menuBarView()->valuesText(), "Volumes: " + CDP::displayTextForMemorySize(c.used) + " used, " +
                                                         CDP::displayTextForMemorySize(c.free) + " free");
        EXPECT_EQ(summary.label, "VOL");
        ASSERT_TRUE(summary.level);
        EXPECT_DOUBLE_EQ(*summary.level, c.share);
        // Each case builds a fresh item, and clearing the figures keeps one case's volumes out of
        // the next.
        sources.fileSystems->values.clear();
    }
}

TEST_F(KVXVolumeMonitorItemTest, GraphCellsStayEmpty) {
    volume("/", "System", 100 * GB, 10 * GB);
    auto item = makeItem({"KVXGraphMenuBarCell:1N", "KVXNumericMenuBarCell:P"});
    ASSERT_TRUE(item);
    item->handleChangeOfUserDefaultWithKeyValue("FileSystemTopic-MonitoredPaths", KVXArray{"/"});
    for (int i = 0; i < 3; ++i) tick(*item);
    auto* graph = dynamic_cast<KVXGraphMenuBarCell*>(item->menuBarView()->menuBarCellAtIndex(0));
    auto* number = dynamic_cast<KVXNumericMenuBarCell*>(item->menuBarView()->menuBarCellAtIndex(1));
    ASSERT_TRUE(graph && number);
    // 10 GB free of 100 GB: 90 GB used, a share of 0.9.
    EXPECT_DOUBLE_EQ(number->doubleValue(), 0.9);
    // Three ticks have passed, yet every history value is still zero.
    for (float value : graph->bufferedGraph().historyValues()) EXPECT_EQ(value, 0.0f);
}

TEST_F(KVXVolumeMonitorItemTest, MenuRowsShowEachVolumeWithItsBar) {
    struct Case {
        std::uint64_t total;
        std::uint64_t free;
        double level;
        KVXColor color;
    };
    const KVXColor green = KVXColor::systemColor(KVXSystemColor::Green);
    const KVXColor yellow = KVXColor::systemColor(KVXSystemColor::Yellow);
    const KVXColor red = KVXColor::systemColor(KVXSystemColor::Red);
    // The bar shows the free share, free / total, and its colour follows that share: 0.2 is still
    // green, 0.15 and 0.1 are yellow, 0.05 and 0 are red. A volume with no capacity shows 0 and
    // red.
    const Case cases[] = {
        {100 * GB, 50 * GB, 0.5, green},
        {100 * GB, 20 * GB, 0.2, green},
        {100 * GB, 15 * GB, 0.15, yellow},
        {100 * GB, 10 * GB, 0.1, yellow},
        {100 * GB, 5 * GB, 0.05, red},
        {100 * GB, 0, 0, red},
        {0, 0, 0, red},
    };
    KVXArray paths;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string path = "/v" + std::to_string(i);
        // The long names make the name rows wider than the menu's title, which the width check at
        // the end relies on.
        volume(path, "Volume with a long name " + std::to_string(i), cases[i].total, cases[i].free);
        paths.push_back(KVXValue(path));
    }
    auto item = makeItem();
    ASSERT_TRUE(item);
    item->handleChangeOfUserDefaultWithKeyValue("FileSystemTopic-MonitoredPaths", paths);
    tick(*item);
    // Rows are filled only while the menu is open.
    EXPECT_EQ(shown(item->menuViewsPerVolume()[0].name, true).first, "");
    item->openAttachedMenu();
    ASSERT_TRUE(item->isMenuVisible());

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const auto& views = item->menuViewsPerVolume()[i];
        EXPECT_EQ(shown(views.name, true), std::make_pair("Volume with a long name " + std::to_string(i), false));
        EXPECT_EQ(shown(views.used, false),
                  std::make_pair(CDP::displayTextForMemorySize(cases[i].total - cases[i].free), false));
        EXPECT_EQ(shown(views.free, false), std::make_pair(CDP::displayTextForMemorySize(cases[i].free), false));
        auto level = views.level.lock();
        ASSERT_TRUE(level);
        EXPECT_DOUBLE_EQ(level->doubleValue(), cases[i].level);
        EXPECT_EQ(KVXLevelIndicator::colorForLevel(level->levelIndicator().level()), cases[i].color);
    }
    // The menu is as wide as the widest row (the long names, wider than the title).
    double widest = 0;
    for (const auto& views : item->menuViewsPerVolume())
        for (const auto& row : {views.name, views.used, views.free})
            widest = std::max(widest, row.lock()->optimumWidth());
    ASSERT_GT(widest, 0);
    const KVXMenuItem* widthRow = item->menu()->itemWithTag(KVXMonitorItem::kWidthRowTag);
    ASSERT_TRUE(widthRow && widthRow->view());
    // The width row is widened to the widest row's optimum width, rounded up to a whole unit.
    EXPECT_EQ(widthRow->view()->frame().width(), std::ceil(widest));
}

TEST_F(KVXVolumeMonitorItemTest, UnmountedVolumeIsStruckThroughAndMeasuredAgainWhenMounted) {
    volume("/", "System", 100 * GB, 50 * GB);
    volume("/media/stick", "Stick", 8 * GB, 6 * GB);
    auto item = makeItem();
    ASSERT_TRUE(item);
    item->handleChangeOfUserDefaultWithKeyValue("FileSystemTopic-MonitoredPaths",
                                                KVXArray{"/media/stick", "/", "/media/stick"});
    item->openAttachedMenu();
    tick(*item);

    // Not followed, or no text for a path: nothing changes.
    unmounted("/media/other");
    // A path that is not text is ignored, as are the unfollowed and empty paths around it.
    post("NSWorkspaceDidUnmountNotification", KVXValue(7));
    unmounted("");
    EXPECT_EQ(offline(*item), (std::vector<bool>{false, false, false}));

    // Followed twice: only the first entry goes offline.
    unmounted("/media/stick");
    EXPECT_EQ(offline(*item), (std::vector<bool>{true, false, false}));
    // Removing the figures means the next tick finds the volume gone for the entries that still
    // sample it.
    sources.fileSystems->values.erase("/media/stick");
    tick(*item);
    // The reference is kept across the later ticks and updates; the assertions below read the same
    // entry each time.
    const auto& stick = item->menuViewsPerVolume()[0];
    // The offline name comes from the path's last component, "stick", with "-offline-" added, not
    // from the volume's localized name "Stick".
    EXPECT_EQ(shown(stick.name, true), std::make_pair(std::string("stick -offline-"), true));
    EXPECT_EQ(shown(stick.used, false), std::make_pair(CDP::displayTextForMemorySize(0), true));
    EXPECT_EQ(shown(stick.free, false), std::make_pair(CDP::displayTextForMemorySize(0), true));
    // No reading: an empty bar without the alarm colour of a full volume.
    EXPECT_TRUE(std::isnan(stick.level.lock()->doubleValue()));
    EXPECT_EQ(stick.level.lock()->levelIndicator().level(), KVXLevelIndicator::Level::Normal);
    EXPECT_EQ(shown(item->menuViewsPerVolume()[1].name, true), std::make_pair(std::string("System"), false));
    // The unmounted volume keeps its section. The second entry of the path
    // found its volume gone when it sampled, on its own.
    EXPECT_EQ(item->monitoredPaths().size(), 3u);
    // The third entry, the second for /media/stick, went offline only through its own sample after
    // the figures were erased.
    EXPECT_EQ(offline(*item), (std::vector<bool>{true, false, true}));

    // Mounted again (fuller): the first entry is measured at once, its rows
    // plain again; notices reach the first entry of a path only.
    volume("/media/stick", "Stick", 8 * GB, 2 * GB);
    mounted("/media/stick");
    // The mount notice reaches only index 0; index 2 stays offline until it samples the volume
    // again.
    EXPECT_EQ(offline(*item), (std::vector<bool>{false, false, true}));
    item->updateInterface();
    EXPECT_EQ(shown(stick.name, true), std::make_pair(std::string("Stick"), false));
    EXPECT_EQ(shown(stick.free, false), std::make_pair(CDP::displayTextForMemorySize(2 * GB), false));
    // 2 GB free of 8 GB gives a level of 2 / 8 = 0.25.
    EXPECT_DOUBLE_EQ(stick.level.lock()->doubleValue(), 0.25);
}

TEST_F(KVXVolumeMonitorItemTest, ItemStopsObservingTheWorkspaceWhenDestroyed) {
    // Building the item adds two observers to the workspace center, and destroying it must take
    // both off again, so no notice reaches a freed item.
    const std::size_t before = workspace->observerCount();
    auto item = makeItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(workspace->observerCount(), before + 2);
    item.reset();
    EXPECT_EQ(workspace->observerCount(), before);
}

TEST_F(KVXVolumeMonitorItemTest, FreeDefinitionModeChoosesTheFigure) {
    // Free space 40 GB: opportunistic 20 GB, important 10 GB (see volume()).
    volume("/", "System", 100 * GB, 40 * GB);
    struct Case {
        KVXValue setting;
        int mode;
        std::uint64_t free;
        bool logged;
    };
    const Case cases[] = {
        {KVXValue(1), 1, 20 * GB, false},
        {KVXValue(2), 2, 10 * GB, false},
        {KVXValue(0), 0, 40 * GB, false},
        // Unknown modes would count nothing free: free space instead, said once.
        {KVXValue(3), 0, 40 * GB, true},
        {KVXValue(-1), 0, 40 * GB, true},
        // Read as a signed byte: 258 is 2, 255 is -1.
        {KVXValue(258), 2, 10 * GB, false},
        {KVXValue(255), 0, 40 * GB, true},
    };
    auto item = makeItem();
    ASSERT_TRUE(item);
    item->handleChangeOfUserDefaultWithKeyValue("FileSystemTopic-MonitoredPaths", KVXArray{"/"});
    item->openAttachedMenu();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting.integerValue());
        // A fresh capture per case, so the log count belongs to this setting alone.
        KVXLogCapture log;
        item->handleChangeOfUserDefaultWithKeyValue("FileSystemTopic-FreeDefinitionMode", c.setting);
        EXPECT_EQ(item->freeDefinitionMode(), c.mode);
        // Only the rejected modes 3, -1 and 255 write a line, and each writes exactly one.
        EXPECT_EQ(log.lines().size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_TRUE(log.contains("KVXVolumeMonitorItem"));
        }
        item->updateInterface();
        EXPECT_EQ(shown(item->menuViewsPerVolume()[0].free, false).first, CDP::displayTextForMemorySize(c.free));
        // Used is what is in use, whichever figure counts as free.
        EXPECT_EQ(shown(item->menuViewsPerVolume()[0].used, false).first, CDP::displayTextForMemorySize(60 * GB));
    }

    // A change of mode rebuilds the menu: new rows.
    const auto rowBefore = item->menuViewsPerVolume()[0].free.lock();
    item->setFreeDefinitionMode(1);
    EXPECT_NE(item->menuViewsPerVolume()[0].free.lock(), rowBefore);
    // The same mode again leaves the rows.
    const auto rowAfter = item->menuViewsPerVolume()[0].free.lock();
    item->setFreeDefinitionMode(1);
    EXPECT_EQ(item->menuViewsPerVolume()[0].free.lock(), rowAfter);

    const KVXFileSystemInstrument& instrument = *item->fileSystemInstrumentAtIndex(0);
    // Called directly, unknown modes such as 3 and -1 give 0 free; only the setting path falls
    // back to mode 0.
    const std::pair<int, std::uint64_t> modes[] = {{0, 40 * GB}, {1, 20 * GB}, {2, 10 * GB}, {3, 0}, {-1, 0}};
    for (const auto& [mode, free] : modes)
        EXPECT_EQ(KVXVolumeMonitorItem::freeSpaceFromFileSystemInstrumentForMode(instrument, mode), free) << mode;
}

// A text value where an array or a number is expected is left to the base handler: nothing changes
// and each setting logs one line.
TEST_F(KVXVolumeMonitorItemTest, SettingsOfAnotherTypeGoToTheBase) {
    auto item = makeItem();
    ASSERT_TRUE(item);
    KVXLogCapture log;
    item->handleChangeOfUserDefaultWithKeyValue("FileSystemTopic-MonitoredPaths", KVXValue("/"));
    item->handleChangeOfUserDefaultWithKeyValue("FileSystemTopic-FreeDefinitionMode", KVXValue("2"));
    EXPECT_TRUE(item->monitoredPaths().empty());
    EXPECT_EQ(item->freeDefinitionMode(), 0);
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_TRUE(log.contains("could not handle change of user default 'FileSystemTopic-MonitoredPaths'"));
}

TEST_F(KVXVolumeMonitorItemTest, MenuIsAtLeastAsWideAsItsTitle) {
    // 1000 bytes with 1 free keeps every row short, so the bold title is the widest entry.
    volume("/v", "V", 1000, 1);
    auto item = makeItem();
    ASSERT_TRUE(item);
    item->handleChangeOfUserDefaultWithKeyValue("FileSystemTopic-MonitoredPaths", KVXArray{"/v"});
    item->openAttachedMenu();
    item->updateInterface();
    auto title = std::dynamic_pointer_cast<KVXTextPairView>(item->menu()->itemArray().front()->view());
    ASSERT_TRUE(title);
    ASSERT_EQ(title->leftTextCell().stringValue, "Disk Volumes");
    // Short rows: the bold title is the widest.
    const auto& views = item->menuViewsPerVolume()[0];
    for (const auto& row : {views.name, views.used, views.free})
        ASSERT_LT(row.lock()->optimumWidth(), title->optimumWidth());
    const KVXMenuItem* widthRow = item->menu()->itemWithTag(KVXMonitorItem::kWidthRowTag);
    ASSERT_TRUE(widthRow && widthRow->view());
    EXPECT_GE(widthRow->view()->frame().width(), title->optimumWidth());
}

// Used space and its share as df counts them: the blocks kept for the
// superuser are not in use, and the share is used / (used + free). The
// modes change only what counts as free.
TEST_F(KVXVolumeMonitorItemTest, UsedSpaceAndShareAreCountedAsDfCountsThem) {
    // As Linux reports an ext4 volume: 100 GB, 30 GB free of which 5 GB are
    // kept for the superuser, so 70 GB in use and 25 GB available.
    KVXVolumeResourceValues values;
    values.localizedName = "Data";
    values.supportsVolumeSizes = true;
    values.totalCapacity = 100 * GB;
    values.availableCapacity = 25 * GB;
    values.availableCapacityForOpportunisticUsage = 25 * GB;
    // The important-usage figure, 30 GB, includes the 5 GB kept for the superuser.
    values.availableCapacityForImportantUsage = 30 * GB;
    // Used comes from this figure, 70 GB, and not from total minus available, which would give 75
    // GB.
    values.usedCapacity = 70 * GB;
    values.volumeMountPoint = "/data";
    values.isVolume = true;
    sources.fileSystems->values["/data"] = values;
    struct Case {
        int mode;
        std::uint64_t free;
        double share;
    };
    // Share is used / (used + free): modes 0 and 1 give 70 / (70 + 25) = 70/95, and mode 2 gives
    // 70 / (70 + 30) = 0.7.
    const Case cases[] = {{0, 25 * GB, 70.0 / 95}, {1, 25 * GB, 70.0 / 95}, {2, 30 * GB, 0.7}};
    auto item = makeItem({"KVXTextMenuBarCell:2", "KVXNumericMenuBarCell:P"});
    ASSERT_TRUE(item);
    item->handleChangeOfUserDefaultWithKeyValue("FileSystemTopic-MonitoredPaths", KVXArray{"/data"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        item->setFreeDefinitionMode(c.mode);
        // Opened each round and closed at its end, so this round's tick fills the rows under the
        // mode just set.
        item->openAttachedMenu();
        tick(*item);
        auto* text = dynamic_cast<KVXTextMenuBarCell*>(item->menuBarView()->menuBarCellAtIndex(0));
        auto* number = dynamic_cast<KVXNumericMenuBarCell*>(item->menuBarView()->menuBarCellAtIndex(1));
        ASSERT_TRUE(text && number);
        EXPECT_EQ(text->stringValue(), usedText(70 * GB));
        EXPECT_EQ(text->secondaryStringValue(), freeText(c.free));
        EXPECT_DOUBLE_EQ(number->doubleValue(), c.share);
        const auto& views = item->menuViewsPerVolume()[0];
        EXPECT_EQ(shown(views.used, false).first, CDP::displayTextForMemorySize(70 * GB));
        EXPECT_EQ(shown(views.free, false).first, CDP::displayTextForMemorySize(c.free));
        // The bar shows the free share, the complement of the strip's share: 25/95 in modes 0 and
        // 1, 0.3 in mode 2.
        EXPECT_DOUBLE_EQ(views.level.lock()->doubleValue(), 1 - c.share);
        item->closeAttachedMenu();
    }
}
