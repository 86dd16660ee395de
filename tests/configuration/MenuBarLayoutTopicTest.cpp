/*
 * Exercises MenuBarLayoutTopic against a temporary application bundle, in-memory preferences, a
 * fake page loader and a fake host. The fixture writes the cell configuration list and a localized
 * strings table into a temporary directory, points the main bundle at it and registers plain
 * classes for five topic names, so the registry can build host trees from descriptions. At init
 * the layout topic reads its scaling and digit settings, applies them to class-wide cell settings
 * and writes them back. completeLaunchSetup then derives the row order from the host tree's first
 * monitor group and the stored order. Moves, resets and failures are checked through the rows, the
 * stored order, observer notifications and the host's refresh and recreate counters.
 */
#include "configuration/MenuBarLayoutTopic.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "configuration/KVXTopicClassRegistry.h"
#include "foundation/KVXBundle.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXPropertyList.h"
#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXNumericMenuBarCell.h"
#include "menubar/KVXTemperatureMenuBarCell.h"
#include "menubar/KVXTextMenuBarCell.h"
#include "tests/configuration/FakeMenuBarCellStrip.h"
#include "tests/support/FakeConfigurationHost.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServices.h"
#include "tests/support/ValueLists.h"

using namespace vantrel;
using vantrel::test::FakeConfigurationHost;
using vantrel::test::FakeMenuBarCellStrip;
using vantrel::test::FakeTopicPageLoader;
using vantrel::test::strings;

namespace {

// The preferences domain and CurrentHost scope the topic's keys are read from; store and stored
// both go through this pair.
constexpr const char* kDomain = "com.veltrax.demo.vantrel";

// The class names of the rows, joined by blanks.
std::string joined(const std::vector<MenuBarLayoutTopic::ItemDescription>& rows) {
    std::string out;
    // The class name is taken from topicIdentifier, so rows for Memory and Processor give
    // "MemoryTopic ProcessorTopic".
    for (const auto& row : rows) out += (out.empty() ? "" : " ") + row.topicIdentifier;
    return out;
}

// The layout topic with its page (a layout strip and a palette with sample
// cells), a host whose tree holds a monitor group of three topics, and the
// settings in memory. The class-wide cell settings are put back afterwards.
class MenuBarLayoutTopicTest : public ::testing::Test {
protected:
    MenuBarLayoutTopicTest() {
        // The palette is filled from the Available list and the layout strip from the Default
        // list, in their order: three sample cells in the palette and one numeric cell in the
        // layout.
        dir_.write("V.app/Contents/Resources/MenuBarCellConfigurations.plist",
                   *KVXPropertyList::toXML(KVXValue(KVXDictionary{
                       {"MenuBarLayoutTopic",
                        KVXDictionary{
                            {"Default", strings({"KVXNumericMenuBarCell:B"})},
                            {"Available",
                             strings({"KVXTextMenuBarCell:N", "KVXGraphMenuBarCell:1N", "KVXNumericMenuBarCell:B"})},
                        }},
                   })));
        // The text cell's sample is the localized "Example:", so finding "Sample:" in the palette
        // shows the string came through this table.
        dir_.write("V.app/Contents/Resources/en.lproj/Localizable.strings",
                   test::stringsTable({{"Example:", "Sample:"}}));
        services_.services().mainBundle =
            std::make_shared<KVXBundle>(dir_.path() + "/V.app/Contents", std::vector<std::string>{"en"});
        // The loader only makes pages for the class names it was given, here the layout topic
        // alone.
        registry_.setPageLoader(loader_);
        // Only these names can be built from a description; an unregistered name such as GoneTopic
        // can appear in a stored order but never in the tree.
        for (const char* name : {"ProcessorTopic", "MemoryTopic", "DiskTopic", "NetworkTopic", "SensorTopic"})
            registry_.registerPlainTopicClass(name);
    }
    // The topic's setters change class-wide cell settings, so they are reset to keep each test
    // independent of the others.
    ~MenuBarLayoutTopicTest() override {
        KVXGraphMenuBarCell::setWidthScalingFactor(1.0);
        KVXNumericMenuBarCell::setBarChartWidthScalingFactor(1.0);
        KVXNumericMenuBarCell::setSuppressesFractionDigits(false);
        KVXTemperatureMenuBarCell::setSuppressesFractionDigits(false);
    }

    // The host's tree: a monitor group of the given classes (titled after
    // them without "Topic"), then a leaf.
    void giveHostMonitors(std::initializer_list<const char*> classNames) {
        KVXArray items;
        for (const char* name : classNames) {
            std::string title(name);
            // Cuts the last five characters, the "Topic" suffix, so "ProcessorTopic" is titled
            // "Processor"; names are expected to end in that suffix.
            items.emplace_back(KVXDictionary{{"Class", name}, {"Title", title.substr(0, title.size() - 5)}});
        }
        // The monitor group is the first entry and the leaf comes after it; rows come from the
        // first entry's items, so the leaf never becomes a row.
        const KVXValue description(KVXArray{KVXDictionary{{"Title", "Monitors"}, {"Items", items}},
                                            KVXDictionary{{"Class", "SensorTopic"}, {"Title", "Last"}}});
        host_->topics = std::move(*registry_.topicHierarchyForConfigurationDescription(&description));
    }

    std::unique_ptr<MenuBarLayoutTopic> makeTopic() {
        auto topic = std::make_unique<MenuBarLayoutTopic>();
        // Given the loader, so init builds the page whose strips the tests inspect.
        topic->init(loader_.get());
        return topic;
    }

    // Stores the value; none removes the key.
    void store(std::string_view key, const std::optional<KVXValue>& value) {
        services_.preferences->setValue(kDomain, KVXPreferencesScope::CurrentHost, key, value);
    }
    std::optional<KVXValue> stored(std::string_view key) {
        // Each read copies the domain afresh, so it sees writes the topic made after the test
        // started.
        const KVXDictionary domain = services_.preferences->copyDomain(kDomain, KVXPreferencesScope::CurrentHost);
        const KVXValue* value = KVXFind(domain, key);
        return value ? std::optional<KVXValue>(*value) : std::nullopt;
    }
    // The stored item order joined by blanks; "(none)" when absent.
    std::string storedOrder() {
        const auto order = stored("MenuBarLayoutTopic-BarItemOrder");
        if (!order) return "(none)";
        std::string out;
        for (const KVXValue& name : order->arrayValue()) out += (out.empty() ? "" : " ") + name.stringValue();
        return out;
    }
    FakeMenuBarCellStrip& paletteOf(const ConfigurationTopic& topic) { return *loader_->pageOf(topic)->palette; }
    FakeMenuBarCellStrip& layoutOf(const ConfigurationTopic& topic) { return *loader_->pageOf(topic)->layout; }

    test::TestServices services_;
    test::TempDir dir_;
    std::shared_ptr<FakeTopicPageLoader> loader_ =
        std::make_shared<FakeTopicPageLoader>(std::set<std::string>{"MenuBarLayoutTopic"});
    KVXTopicClassRegistry registry_;
    // Held in an optional so a case can reset it to model running with no host at all.
    std::optional<FakeConfigurationHost> host_{std::in_place};
};

}  // namespace

TEST_F(MenuBarLayoutTopicTest, StripsShowSampleValues) {
    auto topic = makeTopic();
    const FakeMenuBarCellStrip& palette = paletteOf(*topic);
    ASSERT_EQ(palette.cells.size(), 3u);
    EXPECT_EQ(dynamic_cast<KVXTextMenuBarCell&>(*palette.cells[0]).stringValue(), "Sample:");
    auto& graph = dynamic_cast<KVXGraphMenuBarCell&>(*palette.cells[1]);
    EXPECT_EQ(graph.capacity(), 30u);
    auto& numeric = dynamic_cast<KVXNumericMenuBarCell&>(*palette.cells[2]);
    EXPECT_DOUBLE_EQ(numeric.doubleValue(), 0.634);
    // The palette is filled after the layout strip: its numeric cell came last.
    EXPECT_EQ(topic->sampleBarChartCell(), &numeric);
    // The layout strip's single numeric cell shows the same sample value as the palette's.
    EXPECT_DOUBLE_EQ(dynamic_cast<KVXNumericMenuBarCell&>(*layoutOf(*topic).cells[0]).doubleValue(), 0.634);

    // A sample the user drags out of its strip is no longer used.
    paletteOf(*topic).removeMenuBarCellAtIndex(2);
    EXPECT_EQ(topic->sampleBarChartCell(), nullptr);
}

// Absent and stored zero both read as 100; other values are percentages, so 150 gives a graph
// width factor of 1.5 and 50 gives a bar chart factor of 0.5.
TEST_F(MenuBarLayoutTopicTest, StoredSettingsAreAppliedAtCreationWithZeroOrAbsenceAs100) {
    struct Case {
        const char* name;
        std::optional<KVXValue> history, graph, suppress;
        std::int64_t shownHistory, shownGraph;
        double historyFactor, graphFactor;
        bool suppresses;
    };
    const Case cases[] = {
        {"absent", std::nullopt, std::nullopt, std::nullopt, 100, 100, 1.0, 1.0, false},
        {"stored zero", KVXValue(0), KVXValue(0), KVXValue(false), 100, 100, 1.0, 1.0, false},
        {"stored values", KVXValue(150), KVXValue(50), KVXValue(true), 150, 50, 1.5, 0.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Passing none removes the key, so a value left by the previous case is not seen by the
        // next topic.
        store("MenuBarLayoutTopic-BarHistoryScaling", c.history);
        store("MenuBarLayoutTopic-BarGraphScaling", c.graph);
        store("MenuBarLayoutTopic-BarSuppressDecimalPlaces", c.suppress);
        // Factors and digits other than the expected ones, so applying shows.
        KVXGraphMenuBarCell::setWidthScalingFactor(2.0);
        KVXNumericMenuBarCell::setBarChartWidthScalingFactor(2.0);
        KVXNumericMenuBarCell::setSuppressesFractionDigits(!c.suppresses);
        KVXTemperatureMenuBarCell::setSuppressesFractionDigits(!c.suppresses);

        auto topic = makeTopic();
        EXPECT_EQ(topic->barHistoryScale(), c.shownHistory);
        EXPECT_EQ(topic->barGraphScale(), c.shownGraph);
        EXPECT_EQ(topic->suppressesDecimalDigits(), c.suppresses);
        // The history scale is written back at creation, so even the absent case ends with 100
        // stored.
        EXPECT_EQ(stored("MenuBarLayoutTopic-BarHistoryScaling")->integerValue(), c.shownHistory);
        EXPECT_DOUBLE_EQ(KVXGraphMenuBarCell::widthScalingFactor(), c.historyFactor);
        EXPECT_DOUBLE_EQ(KVXNumericMenuBarCell::barChartWidthScalingFactor(), c.graphFactor);
        // Unsuppressed, 0.634 is shown with a fraction digit as 63.4; with suppression that text
        // must be absent, and likewise the .3 of 56.3 for temperatures.
        EXPECT_EQ(KVXNumericMenuBarCell().stringForValue(0.634).find("63.4") == std::string::npos, c.suppresses);
        EXPECT_EQ(KVXTemperatureMenuBarCell().stringForValue(56.3).find(".3") == std::string::npos, c.suppresses);
        // Creation does not redraw the other topics: the host has no tree yet.
        EXPECT_EQ(host_->refreshCount, 0);
    }
}

TEST_F(MenuBarLayoutTopicTest, ScaleChangesApplyAndRedrawEveryTopicsStrips) {
    auto topic = makeTopic();
    std::vector<std::string> changed;
    topic->addPropertyObserver([&](std::string_view name) { changed.emplace_back(name); });
    const double sampleWidth = topic->sampleBarChartCell()->width();

    // Each scale setter applies the factor, stores the value and asks the host to redraw once.
    topic->setBarHistoryScale(150);
    EXPECT_EQ(host_->refreshCount, 1);
    EXPECT_DOUBLE_EQ(KVXGraphMenuBarCell::widthScalingFactor(), 1.5);
    EXPECT_EQ(stored("MenuBarLayoutTopic-BarHistoryScaling")->integerValue(), 150);

    topic->setBarGraphScale(200);
    EXPECT_EQ(host_->refreshCount, 2);
    EXPECT_DOUBLE_EQ(KVXNumericMenuBarCell::barChartWidthScalingFactor(), 2.0);
    // Doubling the bar chart factor must widen the sample cell measured before any change.
    EXPECT_GT(topic->sampleBarChartCell()->width(), sampleWidth);

    // Resetting sets both scales, so the host is redrawn twice (2 to 4) and both properties are
    // announced again, history before graph.
    topic->setVariableWidthsToDefault();
    EXPECT_EQ(host_->refreshCount, 4);
    EXPECT_EQ(topic->barHistoryScale(), 100);
    EXPECT_EQ(topic->barGraphScale(), 100);
    EXPECT_DOUBLE_EQ(KVXGraphMenuBarCell::widthScalingFactor(), 1.0);
    EXPECT_DOUBLE_EQ(topic->sampleBarChartCell()->width(), sampleWidth);

    topic->setSuppressesDecimalDigits(true);
    EXPECT_TRUE(stored("MenuBarLayoutTopic-BarSuppressDecimalPlaces")->boolValue());
    EXPECT_EQ(changed, (std::vector<std::string>{"barHistoryScale", "barGraphScale", "barHistoryScale", "barGraphScale",
                                                 "suppressesDecimalDigits"}));
}

// Completion rules, traced: an absent or non-array value gives the tree order; stored names keep
// their order, with unknown names and non-string entries dropped and repeats counted once; tree
// topics not named are appended in tree order. So Disk, Gone, Processor becomes Disk Processor
// Memory. The completed order is stored right after completeLaunchSetup.
TEST_F(MenuBarLayoutTopicTest, TheStoredOrderIsCompletedAndWrittenBackAtOnce) {
    struct Case {
        const char* name;
        std::optional<KVXValue> storedOrder;
        const char* rows;
    };
    const Case cases[] = {
        {"none stored: tree order", std::nullopt, "ProcessorTopic MemoryTopic DiskTopic"},
        {"not an array: tree order", KVXValue("MemoryTopic"), "ProcessorTopic MemoryTopic DiskTopic"},
        {"unknown name dropped, missing topic appended",
         KVXValue(strings({"DiskTopic", "GoneTopic", "ProcessorTopic"})), "DiskTopic ProcessorTopic MemoryTopic"},
        {"empty: all appended in tree order", KVXValue(KVXArray{}), "ProcessorTopic MemoryTopic DiskTopic"},
        {"a name twice counts once", KVXValue(strings({"MemoryTopic", "MemoryTopic", "DiskTopic", "ProcessorTopic"})),
         "MemoryTopic DiskTopic ProcessorTopic"},
        {"not a name", KVXValue(KVXArray{KVXValue(3), KVXValue("DiskTopic")}), "DiskTopic ProcessorTopic MemoryTopic"},
    };
    // The tree is set once; every case stores its own order and makes a new topic.
    giveHostMonitors({"ProcessorTopic", "MemoryTopic", "DiskTopic"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store("MenuBarLayoutTopic-BarItemOrder", c.storedOrder);
        auto topic = makeTopic();
        topic->completeLaunchSetup();
        EXPECT_EQ(joined(topic->itemDescriptions()), c.rows);
        EXPECT_EQ(storedOrder(), c.rows);
        EXPECT_EQ(joined(topic->itemDefaultDescriptions()), "ProcessorTopic MemoryTopic DiskTopic");
    }
}

TEST_F(MenuBarLayoutTopicTest, RowsShowTheTopicsTitlesAndTheDefaultOrderComesBack) {
    giveHostMonitors({"ProcessorTopic", "MemoryTopic"});
    store("MenuBarLayoutTopic-BarItemOrder", KVXValue(strings({"MemoryTopic", "ProcessorTopic"})));
    auto topic = makeTopic();
    topic->completeLaunchSetup();
    using Row = MenuBarLayoutTopic::ItemDescription;
    // Each row pairs the tree title with the class name, in the stored order.
    EXPECT_EQ(topic->itemDescriptions(),
              (std::vector<Row>{{"Memory", "MemoryTopic"}, {"Processor", "ProcessorTopic"}}));

    topic->setItemDefaultOrder();
    EXPECT_EQ(topic->itemDescriptions(),
              (std::vector<Row>{{"Processor", "ProcessorTopic"}, {"Memory", "MemoryTopic"}}));
    EXPECT_EQ(storedOrder(), "ProcessorTopic MemoryTopic");

    // Completing the setup and resetting the order have not asked the host to recreate menu bar
    // items; updateMenuBarItems asks once.
    EXPECT_EQ(host_->itemRecreateRequestCount, 0);
    topic->updateMenuBarItems();
    EXPECT_EQ(host_->itemRecreateRequestCount, 1);
}

// The chosen rows are taken out, keeping their table order whatever order the indexes come in, and
// inserted where the drop row falls, counting the untaken rows before it. Example: {0, 3} to row 2
// removes A and D, leaves B before row 2, and gives B A D C E. A drop row may equal the count,
// five, meaning the end; an empty selection, an index of five or more, or a row above five is
// refused.
TEST_F(MenuBarLayoutTopicTest, MovingRowsTakesThemOutAndInsertsThemAtTheDropRow) {
    struct Case {
        const char* name;
        std::vector<std::size_t> indexes;
        std::size_t row;
        const char* rows;  // null: refused
    };
    // Rows A..E stand for ProcessorTopic, MemoryTopic, DiskTopic, NetworkTopic, SensorTopic.
    const Case cases[] = {
        {"one row to the start", {2}, 0, "C A B D E"},
        {"one row to the end", {0}, 5, "B C D E A"},
        {"one row down into the middle", {0}, 3, "B C A D E"},
        {"one row up into the middle", {4}, 2, "A B E C D"},
        {"onto its own place", {2}, 2, "A B C D E"},
        {"just below its own place", {2}, 3, "A B C D E"},
        {"several rows keep their order", {0, 3}, 2, "B A D C E"},
        {"indexes in any order", {4, 1}, 0, "B E A C D"},
        {"several rows to the end", {1, 2}, 5, "A D E B C"},
        {"all rows", {0, 1, 2, 3, 4}, 3, "A B C D E"},
        {"no rows", {}, 1, nullptr},
        {"an index beyond the end", {1, 5}, 0, nullptr},
        {"a row beyond the end", {1}, 6, nullptr},
    };
    giveHostMonitors({"ProcessorTopic", "MemoryTopic", "DiskTopic", "NetworkTopic", "SensorTopic"});
    const std::map<std::string, std::string> letters{
        {"ProcessorTopic", "A"}, {"MemoryTopic", "B"}, {"DiskTopic", "C"}, {"NetworkTopic", "D"}, {"SensorTopic", "E"}};
    const auto asLetters = [&](const std::string& classNames) {
        std::string out;
        std::size_t start = 0;
        while (start < classNames.size()) {
            const std::size_t end = std::min(classNames.find(' ', start), classNames.size());
            out += (out.empty() ? "" : " ") + letters.at(classNames.substr(start, end - start));
            start = end + 1;
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty stored order gives the tree order A to E for every case.
        store("MenuBarLayoutTopic-BarItemOrder", KVXValue(KVXArray{}));
        auto topic = makeTopic();
        topic->completeLaunchSetup();
        int notified = 0;
        topic->addPropertyObserver([&](std::string_view name) { notified += name == "itemDescriptions"; });
        // Replaced after setup with a plain string, so a refused move can be seen to write
        // nothing, while an accepted one replaces it with the new order.
        store("MenuBarLayoutTopic-BarItemOrder", KVXValue("untouched"));

        // True means accepted; each accepted move announces itemDescriptions exactly once.
        EXPECT_EQ(topic->moveItemRowsToRow(c.indexes, c.row), c.rows != nullptr);
        if (c.rows) {
            EXPECT_EQ(asLetters(joined(topic->itemDescriptions())), c.rows);
            EXPECT_EQ(asLetters(storedOrder()), c.rows);
            EXPECT_EQ(notified, 1);
        } else {
            EXPECT_EQ(asLetters(joined(topic->itemDescriptions())), "A B C D E");
            EXPECT_EQ(stored("MenuBarLayoutTopic-BarItemOrder")->stringValue(), "untouched");
            EXPECT_EQ(notified, 0);
        }
    }
}

// The rows come from the first entry of the host's tree, which must be a group with items;
// otherwise setupItemOrderDescriptions throws, and completeLaunchSetup catches that, logs one line
// with the reason, leaves the table empty and does not touch the stored order.
TEST_F(MenuBarLayoutTopicTest, ATreeWithoutMonitorGroupLeavesTheTableEmptyAndWritesNothing) {
    struct Case {
        const char* name;
        std::optional<KVXValue> description;  // none: no host at all
        const char* logged;
    };
    const KVXDictionary leaf{{"Class", "SensorTopic"}, {"Title", "Sensors"}};
    // A group later in the list does not help: only the first entry is looked at, so a leaf there
    // fails even when a group follows.
    const Case cases[] = {
        {"no host", std::nullopt, "application returned no active configuration topics"},
        {"no topics", KVXValue(KVXArray{}), "application returned no active configuration topics"},
        {"first topic a leaf", KVXValue(KVXArray{leaf, KVXDictionary{{"Items", KVXArray{leaf}}}}),
         "topic hierarchy does not specify monitor items at expected location"},
        {"first group without children", KVXValue(KVXArray{KVXDictionary{{"Items", KVXArray{}}}, leaf}),
         "topic hierarchy does not specify monitor items at expected location"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts without a host; a fresh one is made only when the case has a
        // description.
        host_.reset();
        if (c.description) {
            host_.emplace();
            host_->topics = std::move(*registry_.topicHierarchyForConfigurationDescription(&*c.description));
        }
        store("MenuBarLayoutTopic-BarItemOrder", KVXValue(strings({"DiskTopic"})));
        auto topic = makeTopic();

        EXPECT_THROW(topic->setupItemOrderDescriptions(), std::logic_error);
        // Capture begins after the throwing call, so the count covers completeLaunchSetup alone.
        KVXLogCapture log;
        EXPECT_NO_THROW(topic->completeLaunchSetup());
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0], std::string("MenuBarLayoutTopic: item order not set up: ") + c.logged + ".\n");
        EXPECT_TRUE(topic->itemDescriptions().empty());
        EXPECT_EQ(storedOrder(), "DiskTopic");
    }
}

// Both are read before setup completes, and the move after it must still be accepted.
TEST_F(MenuBarLayoutTopicTest, ThePanelNeverRearrangesItemsSoTheTableAlwaysTakesMovesAndShowsNoNotice) {
    giveHostMonitors({"ProcessorTopic", "MemoryTopic"});
    auto topic = makeTopic();
    EXPECT_FALSE(topic->isSystemPermittingRearrangementOfItems());
    EXPECT_EQ(topic->itemOrderNotice(), "");
    topic->completeLaunchSetup();
    EXPECT_TRUE(topic->moveItemRowsToRow({1}, 0));
}
