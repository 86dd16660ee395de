/*
 * Checks KVXSensorMonitorItem against a simulated system management controller whose keys stand
 * for a processor temperature and a set of fans. The fixture installs a test status bar into the
 * current services and takes the manual run loop from them as its clock. equip writes the keys,
 * and makeItem builds a controller, a sensor instrument and the item over them. tick then advances
 * the clock, samples and updates, in that order. The tests cover the menu rows, fan names from a
 * strings table, the strip's cells, when graphs get points, settings, the fan list following the
 * sensors, and the tool tip.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "agent/KVXGraphMenuView.h"
#include "agent/KVXSamplingScheduler.h"
#include "agent/KVXSensorMonitorItem.h"
#include "agent/KVXTextPairView.h"
#include "agent/KVXTopicTable.h"
#include "foundation/KVXBundle.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXManualRunLoop.h"
#include "instruments/KVXSensorInstrument.h"
#include "instruments/KVXSystemManagementController.h"
#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXMenu.h"
#include "menubar/KVXMenuBarView.h"
#include "menubar/KVXTemperatureMenuBarCell.h"
#include "menubar/KVXTextMenuBarCell.h"
#include "instruments/KVXSources.h"
#include "tests/support/FakeHotPlugEventSource.h"
#include "tests/support/FixedTextMeasurer.h"
#include "tests/support/RecordingCanvas.h"
#include "tests/support/SimulatedSystemManagementController.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServices.h"
#include "tests/support/TestStatusBar.h"

using namespace vantrel;

namespace {

using Texts = std::vector<std::string>;

// One fan of the simulated machine. No label: the fan has no descriptor key.
struct Fan {
    std::optional<std::string> label;
    float speed;
    float maximum;
};

// The default strip; cell indices 0, 1 and 2 in the tests refer to these entries in order.
const KVXArray kStrip = {"KVXTextMenuBarCell:N", "KVXTemperatureMenuBarCell:N", "KVXGraphMenuBarCell:1N"};

class KVXSensorMonitorItemTest : public ::testing::Test {
protected:
    // Installing the test bar into the current services makes every item built later use it for
    // drawing and frames.
    KVXSensorMonitorItemTest() {
        KVXServices s = KVXServices::current();
        s.statusBar = bar;
        KVXServices::install(s);
        // The cast yields null unless the installed run loop is a KVXManualRunLoop, which SetUp
        // then rejects.
        clock = std::dynamic_pointer_cast<KVXManualRunLoop>(KVXServices::current().runLoop);
    }
    // Checked here rather than in the constructor so a missing clock stops the test before its
    // body runs.
    void SetUp() override { ASSERT_TRUE(clock); }

    // The machine's keys: a processor temperature when given, and the fans.
    void equip(std::optional<double> temperature, const std::vector<Fan>& fans) {
        // The temperature key is written only when one is given, so cases can model a machine
        // without it.
        if (temperature) smc->addSP78("TC0P", *temperature);
        // The fan count key is written even for zero fans.
        smc->addUI8("FNum", static_cast<std::uint8_t>(fans.size()));
        for (std::size_t i = 0; i < fans.size(); ++i) {
            // Prefixes run F0, F1 and so on from a single digit, which covers up to ten fans.
            const std::string prefix = "F" + std::string(1, static_cast<char>('0' + i));
            smc->addFlt(prefix + "Ac", fans[i].speed);
            smc->addFlt(prefix + "Mx", fans[i].maximum);
            // A fan without a label gets no descriptor key at all.
            if (fans[i].label) smc->addFanDescriptor(prefix + "ID", *fans[i].label);
        }
    }
    std::unique_ptr<KVXSensorMonitorItem> makeItem(const KVXArray& codes = kStrip) {
        // A new controller is built over the current simulated one on each call, so tests that
        // replace the simulated controller get fresh keys.
        std::shared_ptr<KVXSystemManagementController> controller = KVXSystemManagementController::init(smc);
        sensors = std::make_shared<KVXSensorInstrument>(controller);
        auto item = std::make_unique<KVXSensorMonitorItem>(sensors);
        // A rejected cell configuration yields null, which callers assert against.
        if (!item->initWithCellConfiguration(codes)) return nullptr;
        return item;
    }
    // One sampling tick of the item's interval: the instrument samples, then the item updates.
    void tick(KVXSensorMonitorItem& item) {
        clock->advance(KVXSensorMonitorItem::defaultMonitoringInterval());
        // Sampling directly rather than through a scheduler keeps each test in control of how many
        // samples are taken.
        sensors->collectNewSample();
        item.updateInterface();
    }
    // The menu's rows: "left|right" for text pairs, "graph", "---" for separators,
    // titles for plain entries; the hidden width row is left out.
    static Texts rows(const KVXMonitorItem& item) {
        Texts out;
        for (const auto& entry : item.menu()->itemArray()) {
            if (entry->isSeparatorItem())
                out.push_back("---");
            else if (auto pair = std::dynamic_pointer_cast<KVXTextPairView>(entry->view()))
                out.push_back(pair->leftTextCell().stringValue + "|" + pair->rightTextCell().stringValue);
            else if (std::dynamic_pointer_cast<KVXGraphMenuView>(entry->view()))
                out.push_back("graph");
            else if (entry->tag() != KVXMonitorItem::kWidthRowTag)
                out.push_back(entry->title());
        }
        return out;
    }
    // The texts the strip draws.
    static Texts drawnTexts(KVXSensorMonitorItem& item) {
        test::RecordingCanvas canvas;
        KVXMenuBarView& view = *item.menuBarView();
        // The whole strip is drawn, as wide as its status item and 22 points high.
        view.drawRect(canvas, KVXRect(0, 0, view.statusItem()->length(), 22));
        Texts out;
        for (const auto& operation : canvas.strings()) out.push_back(operation.text);
        return out;
    }
    template <typename Cell>
    static Cell& cell(KVXSensorMonitorItem& item, std::size_t index) {
        auto* found = dynamic_cast<Cell*>(item.menuBarView()->menuBarCellAtIndex(index));
        // Throwing rather than asserting lets the helper return a reference; a wrong index or kind
        // still fails the test.
        if (!found) throw std::logic_error("no cell of that kind at the index");
        return *found;
    }
    // A fan row's speed text as the menu shows it.
    static std::string rpm(std::string_view number) { return std::string(number) + " RPM"; }

    test::TestServices services{"com.veltrax.demo.vantrelmenu"};
    // A fixed text measurer makes widths predictable for the menu width check.
    test::FixedTextMeasurerScope metrics;
    std::shared_ptr<test::TestStatusBar> bar = std::make_shared<test::TestStatusBar>();
    std::shared_ptr<KVXManualRunLoop> clock;
    std::shared_ptr<test::SimulatedSystemManagementController> smc =
        std::make_shared<test::SimulatedSystemManagementController>();
    std::shared_ptr<KVXSensorInstrument> sensors;
};

}  // namespace

TEST_F(KVXSensorMonitorItemTest, MenuListsTheFansOrSaysWhichSensorsAreMissing) {
    struct Case {
        const char* name;
        std::optional<double> temperature;
        std::vector<Fan> fans;
        Texts expected;
    };
    const Case cases[] = {
        {"nothing",
         std::nullopt,
         {},
         {"Fan Revs|", "No temperature or fan sensors were found.|", "---", "Preferences..."}},
        {"temperature only", 48.0, {}, {"Fan Revs|", "No fan sensors were found.|", "---", "Preferences..."}},
        {"fans only",
         std::nullopt,
         {{"Rear", 900, 2000}, {std::nullopt, 1250, 3000}},
         {"Fan Revs|", "Fan 'Rear'|" + rpm("  900"), "Fan '2'|" + rpm(" 1250"), "No temperature sensor was found.|",
          "---", "Preferences..."}},
        {"both", 48.0, {{"Rear", 900, 2000}}, {"Fan Revs|", "Fan 'Rear'|" + rpm("  900"), "---", "Preferences..."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh simulated controller per case keeps keys from an earlier case from leaking in.
        smc = std::make_shared<test::SimulatedSystemManagementController>();
        equip(c.temperature, c.fans);
        auto item = makeItem();
        ASSERT_TRUE(item);
        // The item's fan count follows the count key written by equip.
        EXPECT_EQ(item->fanCount(), c.fans.size());
        EXPECT_EQ(item->hasTemperatureSensor(), c.temperature.has_value());
        // Opening the menu builds its rows from the current readings; closing it before the next
        // case leaves no menu open.
        item->openAttachedMenu();
        EXPECT_EQ(rows(*item), c.expected);
        item->closeAttachedMenu();
    }
}

TEST_F(KVXSensorMonitorItemTest, MachineWithoutAControllerHasNoSensors) {
    auto item = std::make_unique<KVXSensorMonitorItem>(std::make_shared<KVXSensorInstrument>(nullptr));
    // A sensor instrument without a controller finds no keys, so the item reports neither sensor.
    ASSERT_TRUE(item->initWithCellConfiguration(kStrip));
    item->updateInterface();
    EXPECT_EQ(rows(*item), (Texts{"Fan Revs|", "No temperature or fan sensors were found.|", "---", "Preferences..."}));
    // With no temperature the temperature cell draws its placeholder.
    EXPECT_EQ(drawnTexts(*item), (Texts{"TMP", "---"}));

    // Without any instrument as well.
    auto bare = std::make_unique<KVXSensorMonitorItem>(nullptr);
    ASSERT_TRUE(bare->initWithCellConfiguration(kStrip));
    bare->updateInterface();
    EXPECT_EQ(bare->sensorInstrument(), nullptr);
    EXPECT_EQ(rows(*bare), rows(*item));
}

TEST_F(KVXSensorMonitorItemTest, FansAreNamedFromTheFanLocationsTable) {
    test::TempDir bundle;
    // A table in the "xx" localization maps raw fan labels to the names shown.
    bundle.write("Contents/Resources/xx.lproj/FanLocations.strings",
                 test::stringsTable({{"cpu_fan", "Processor"}, {"System Fan", "System Fan"}}));
    KVXServices installed = KVXServices::current();
    // The bundle is rooted at the temporary folder and told to use only the "xx" localization.
    installed.mainBundle = std::make_shared<KVXBundle>(bundle.path() + "/Contents", std::vector<std::string>{"xx"});
    KVXServices::install(installed);

    equip(50.0, {{"cpu_fan", 1000, 2000},
                 {"System Fan", 1000, 2000},  // an entry that repeats its key still names the fan
                 {"  Left Side ", 1000, 2000},
                 {std::nullopt, 1000, 2000},
                 {"   ", 1000, 2000}});
    auto item = makeItem();
    // A label found in the table gets its entry; one not found is trimmed and quoted; an
    // unlabelled fan gets its one-based position, so index 3 gives "Fan '4'"; a label of only
    // spaces gives no name.
    const std::optional<std::string> expected[] = {"Processor", "System Fan", "Fan 'Left Side'", "Fan '4'",
                                                   std::nullopt};
    ASSERT_EQ(item->fanCount(), std::size(expected));
    for (std::uint64_t i = 0; i < item->fanCount(); ++i) EXPECT_EQ(item->localizedNameOfFanAtIndex(i), expected[i]);
    // An index one past the last fan gives no name.
    EXPECT_EQ(item->localizedNameOfFanAtIndex(item->fanCount()), std::nullopt);

    // A fan without identifier still has its row, with an empty label.
    auto unnamed = item->viewForFanAtIndex(4).lock();
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->leftTextCell().stringValue, "");
}

TEST_F(KVXSensorMonitorItemTest, ShippedFanLocationsNameTheDriverLabels) {
    // The English table is read from the source tree, located relative to the fixtures folder.
    std::ifstream shipped(std::string(VANTREL_FIXTURES_DIR) + "/../../resources/Common/en.lproj/FanLocations.strings");
    ASSERT_TRUE(shipped) << "the English table is missing";
    std::stringstream table;
    table << shipped.rdbuf();
    test::TempDir bundle;
    bundle.write("Contents/Resources/en.lproj/FanLocations.strings", table.str());
    KVXServices installed = KVXServices::current();
    installed.mainBundle = std::make_shared<KVXBundle>(bundle.path() + "/Contents", std::vector<std::string>{"en"});
    KVXServices::install(installed);

    // Labels longer than a fan descriptor holds arrive cut to 12 bytes; the
    // table gives them back whole.
    // Drivers spell one label in several ways: case, "_" and "-" do not matter.
    equip(50.0, {{"cpu_fan", 1000, 2000},
                 {"Processor Fan", 1000, 2000},
                 {"Power Supply Fan", 1000, 2000},
                 {"Chassis Fan", 1000, 2000},
                 {"fan7", 1000, 2000},
                 {"CPU_FAN", 1000, 2000},
                 {"GPU-FAN", 1000, 2000},
                 {"system  fan", 1000, 2000},
                 {"CPU_OPT", 1000, 2000}});
    auto item = makeItem();
    // Labels missing from the table, such as "fan7" and "CPU_OPT", come back quoted as they were
    // given.
    const std::string expected[] = {"CPU Fan", "Processor Fan", "Power Supply Fan", "Chassis Fan",  "Fan 'fan7'",
                                    "CPU Fan", "GPU Fan",       "System Fan",       "Fan 'CPU_OPT'"};
    ASSERT_EQ(item->fanCount(), std::size(expected));
    for (std::uint64_t i = 0; i < item->fanCount(); ++i) EXPECT_EQ(item->localizedNameOfFanAtIndex(i), expected[i]);
}

TEST_F(KVXSensorMonitorItemTest, StripShowsTheTemperatureAndFeedsGraphsOnlyReadings) {
    equip(45.5, {});
    auto item = makeItem();
    tick(*item);
    EXPECT_EQ(cell<KVXTextMenuBarCell>(*item, 0).stringValue(), "TMP");
    EXPECT_DOUBLE_EQ(cell<KVXTemperatureMenuBarCell>(*item, 1).centigradeValue(), 45.5);
    const KVXBufferedGraph& graph = cell<KVXGraphMenuBarCell>(*item, 2).bufferedGraph();
    // The strip's graph holds 30 points, scales to its own content and has taken the one sample so
    // far.
    EXPECT_EQ(graph.capacity(), 30u);
    EXPECT_TRUE(graph.zoomsLocally());
    EXPECT_EQ(graph.currentIndex(), 1u);
    EXPECT_FLOAT_EQ(graph.historyValues()[0], 45.5f);

    // The reading is lost: the temperature shows its placeholder, the graph
    // waits for the next reading instead of drawing 0 degrees.
    smc->addSP78("TC0P", 0);
    KVXLogCapture log;
    tick(*item);
    EXPECT_EQ(cell<KVXTemperatureMenuBarCell>(*item, 1).centigradeValue(), KVXSensorInstrument::undefinedSensorValue());
    EXPECT_EQ(drawnTexts(*item), (Texts{"TMP", "---"}));
    EXPECT_EQ(graph.currentIndex(), 1u);
    // The graph's class writes nothing to the log about the lost reading.
    EXPECT_FALSE(log.contains("KVXBufferedGraph"));

    smc->addSP78("TC0P", 47.0);
    tick(*item);
    // The next valid reading lands in the slot after the first one.
    EXPECT_EQ(graph.currentIndex(), 2u);
    EXPECT_FLOAT_EQ(graph.historyValues()[1], 47.0f);
}

TEST_F(KVXSensorMonitorItemTest, FanRowsShowTheSpeedOrAPlaceholder) {
    equip(50.0, {{"Rear", 1234.4f, 3000}, {"Front", 980, 3000}});
    auto item = makeItem();
    // Turning graphs on through the settings key adds a graph row under each fan row.
    item->handleChangeOfUserDefaultWithKeyValue("SensorTopic-ShowFanSpeedGraphs", true);
    item->openAttachedMenu();
    tick(*item);
    // 1234.4 shows as " 1234", and each fan row is followed by its graph.
    EXPECT_EQ(rows(*item), (Texts{"Fan Revs|", "Fan 'Rear'|" + rpm(" 1234"), "graph", "Fan 'Front'|" + rpm("  980"),
                                  "graph", "---", "Preferences..."}));

    // A fan whose speed cannot be read any more: after three failed reads the
    // row shows no number and the graph gets no sample (it would draw a
    // stopped fan).
    smc->answerResult("F1Ac", KVXSMCCommand::ReadBytes, 0x82);
    KVXLogCapture log;
    tick(*item);
    tick(*item);
    // After two failed reads the row still shows the last good speed.
    EXPECT_EQ(item->viewForFanAtIndex(1).lock()->rightTextCell().stringValue, rpm("  980"));
    // The count recorded here is what the third failure must leave unchanged.
    const std::uint64_t samples = item->graphForFanAtIndex(1)->bufferedGraph().currentIndex();
    tick(*item);
    EXPECT_EQ(sensors->roundsPerMinuteForFanAtIndex(1), KVXSensorInstrument::undefinedSensorValue());
    // Only the failing fan loses its number; the other row keeps its speed.
    EXPECT_EQ(item->viewForFanAtIndex(1).lock()->rightTextCell().stringValue, "---");
    EXPECT_EQ(item->viewForFanAtIndex(0).lock()->rightTextCell().stringValue, rpm(" 1234"));
    EXPECT_EQ(item->graphForFanAtIndex(1)->bufferedGraph().currentIndex(), samples);
    EXPECT_FALSE(log.contains("KVXBufferedGraph"));

    // With injections cleared, the next read succeeds and both the row and the graph resume.
    smc->clearInjections();
    tick(*item);
    EXPECT_EQ(item->viewForFanAtIndex(1).lock()->rightTextCell().stringValue, rpm("  980"));
    EXPECT_EQ(item->graphForFanAtIndex(1)->bufferedGraph().currentIndex(), samples + 1);

    // The menu is as wide as its widest row.
    double widest = 0;
    for (std::uint64_t i = 0; i < item->fanCount(); ++i)
        widest = std::max(widest, item->viewForFanAtIndex(i).lock()->optimumWidth());
    // The menu width is rounded up from the widest fan row's optimum width.
    EXPECT_GE(item->menu()->width(), std::ceil(widest));
}

TEST_F(KVXSensorMonitorItemTest, FixedRangeFollowsTheFanMaximumAndKeepsTheHistory) {
    // The front fan reports a maximum of 0, so it has no range to fix.
    equip(50.0, {{"Rear", 1500, 3000}, {"Front", 700, 0}});
    auto item = makeItem();
    item->setShowsFanSpeedGraphs(true);
    tick(*item);
    // Two ticks give the rear graph a history worth comparing after each rebuild.
    tick(*item);
    KVXGraphMenuView* rear = item->graphForFanAtIndex(0);
    KVXGraphMenuView* front = item->graphForFanAtIndex(1);
    ASSERT_TRUE(rear && front);
    EXPECT_TRUE(rear->zoomsLocally());
    const std::vector<float> history = rear->bufferedGraph().historyValues();

    KVXLogCapture log;
    item->setHasFixRangeFanSpeedGraphs(true);
    EXPECT_EQ(item->graphForFanAtIndex(0), rear);  // the same graphs, rebuilt into the new menu
    EXPECT_FALSE(rear->zoomsLocally());
    // A fixed range runs from 0 to the fan's maximum, 3000 here.
    EXPECT_FLOAT_EQ(rear->bufferedGraph().minimumValue(), 0.0f);
    EXPECT_FLOAT_EQ(rear->bufferedGraph().maximumValue(), 3000.0f);
    // A fan without a maximum has no range to fix: its graph scales to its content.
    EXPECT_TRUE(front->zoomsLocally());
    // Switching the range writes nothing to the log.
    EXPECT_TRUE(log.lines().empty());

    item->setHasFixRangeFanSpeedGraphs(false);
    EXPECT_EQ(item->graphForFanAtIndex(0), rear);
    EXPECT_TRUE(rear->zoomsLocally());
    // Rebuilding adds no sample; the earlier ones stay.
    EXPECT_EQ(rear->bufferedGraph().historyValues(), history);

    // Switching graphs off drops them and their history.
    item->setShowsFanSpeedGraphs(false);
    EXPECT_EQ(item->graphForFanAtIndex(0), nullptr);
    // With graphs off the fan rows remain, but their speeds are empty until the next tick.
    EXPECT_EQ(rows(*item), (Texts{"Fan Revs|", "Fan 'Rear'|", "Fan 'Front'|", "---", "Preferences..."}));
    item->setShowsFanSpeedGraphs(true);
    ASSERT_NE(item->graphForFanAtIndex(0), nullptr);
    EXPECT_EQ(item->graphForFanAtIndex(0)->bufferedGraph().currentIndex(), 0u);  // until the next tick
}

TEST_F(KVXSensorMonitorItemTest, FanGraphPointsComeFromTheSamplingTickOnly) {
    equip(50.0, {{"Rear", 1500, 3000}, {std::nullopt, 900, 2000}});
    // Here a scheduler drives the ticks, so graph points can come only from its timer.
    KVXSamplingScheduler scheduler(clock);
    auto& item = static_cast<KVXSensorMonitorItem&>(
        scheduler.addItem(makeItem(), KVXSensorMonitorItem::defaultMonitoringInterval()));
    item.setShowsFanSpeedGraphs(true);
    clock->advance(KVXSensorMonitorItem::defaultMonitoringInterval());
    // The counts after the first interval are the baseline that openings and rebuilds must leave
    // unchanged.
    const std::uint64_t points[] = {item.graphForFanAtIndex(0)->bufferedGraph().currentIndex(),
                                    item.graphForFanAtIndex(1)->bufferedGraph().currentIndex()};

    // Twelve openings within one interval, and a setting that rebuilds the
    // open menu, refresh the rows but add no point.
    for (int opening = 0; opening < 12; ++opening) {
        item.openAttachedMenu();
        EXPECT_EQ(item.viewForFanAtIndex(0).lock()->rightTextCell().stringValue, rpm(" 1500"));
        item.closeAttachedMenu();
    }
    item.openAttachedMenu();
    item.setHasFixRangeFanSpeedGraphs(true);
    // Stopping 0.1 s short of the next tick shows that the openings and the rebuild added nothing.
    clock->advance(KVXSensorMonitorItem::defaultMonitoringInterval() - 0.1);
    for (std::uint64_t i = 0; i < 2; ++i)
        EXPECT_EQ(item.graphForFanAtIndex(i)->bufferedGraph().currentIndex(), points[i]);

    // The tick adds one point to each graph, open menu or not.
    clock->advance(0.1);
    for (std::uint64_t i = 0; i < 2; ++i)
        EXPECT_EQ(item.graphForFanAtIndex(i)->bufferedGraph().currentIndex(), points[i] + 1);
    item.closeAttachedMenu();
    clock->advance(KVXSensorMonitorItem::defaultMonitoringInterval());
    // A closed menu still gets its point on the next tick.
    EXPECT_EQ(item.graphForFanAtIndex(0)->bufferedGraph().currentIndex(), points[0] + 2);
}

TEST_F(KVXSensorMonitorItemTest, FanListFollowsTheSensorsAndGraphsStayWithTheirFans) {
    // A fake hot plug source, installed into the sources, lets the test send the sensors' rescan
    // hint by hand.
    auto hints = std::make_shared<test::FakeHotPlugEventSource>();
    KVXSources sources;
    sources.hotPlugEvents = hints;
    KVXSources::install(sources);
    equip(50.0, {});
    auto item = makeItem();
    item->setShowsFanSpeedGraphs(true);
    item->openAttachedMenu();
    tick(*item);
    EXPECT_EQ(rows(*item), (Texts{"Fan Revs|", "No fan sensors were found.|", "---", "Preferences..."}));
    EXPECT_EQ(smc->refreshes, std::vector<bool>{false});  // each sample looks, without a rescan

    // A fan begins to turn: the controller lists it, the open menu shows it.
    equip(50.0, {{"Rear", 1500, 3000}});
    tick(*item);
    EXPECT_EQ(rows(*item), (Texts{"Fan Revs|", "Fan 'Rear'|" + rpm(" 1500"), "graph", "---", "Preferences..."}));
    KVXGraphMenuView* rear = item->graphForFanAtIndex(0);
    ASSERT_NE(rear, nullptr);
    tick(*item);
    // Two ticks since the fan appeared give the rear graph two points.
    EXPECT_EQ(rear->bufferedGraph().currentIndex(), 2u);

    // Another fan comes first after a rescan the sensors' hint asked for: the
    // rear fan's graph moves with it, history and all.
    hints->hint(KVXHotPlugEventSource::kSensorKind);
    // The fan keys are overwritten, so F0 is now the front fan and F1 the rear one.
    equip(50.0, {{"Front", 700, 2000}, {"Rear", 1400, 3000}});
    tick(*item);
    EXPECT_EQ(smc->refreshes.back(), true);
    EXPECT_EQ(rows(*item), (Texts{"Fan Revs|", "Fan 'Front'|" + rpm("  700"), "graph", "Fan 'Rear'|" + rpm(" 1400"),
                                  "graph", "---", "Preferences..."}));
    EXPECT_EQ(item->graphForFanAtIndex(1), rear);
    // The rear graph keeps its two points and gains a third, while the new front graph has only
    // this tick's point.
    EXPECT_EQ(rear->bufferedGraph().currentIndex(), 3u);
    EXPECT_EQ(item->graphForFanAtIndex(0)->bufferedGraph().currentIndex(), 1u);
    tick(*item);
    // One hint gives one rescan; the following sample looks without rescanning.
    EXPECT_EQ(smc->refreshes.back(), false);

    // Every fan and the temperature go.
    for (const char* key : {"F0Ac", "F0Mx", "F0ID", "F1Ac", "F1Mx", "F1ID", "TC0P"}) smc->removeKey(key);
    smc->addUI8("FNum", 0);
    tick(*item);
    EXPECT_EQ(item->fanCount(), 0u);
    EXPECT_FALSE(item->hasTemperatureSensor());
    EXPECT_EQ(rows(*item), (Texts{"Fan Revs|", "No temperature or fan sensors were found.|", "---", "Preferences..."}));
    EXPECT_EQ(drawnTexts(*item), (Texts{"TMP", "---"}));
    // The default sources are restored so later tests do not see the fake hint source.
    KVXSources::install(KVXSources{});
}

TEST_F(KVXSensorMonitorItemTest, SettingsAreRecognisedOnlyWithNumberValues) {
    struct Case {
        const char* key;
        KVXValue value;
        bool graphs;
        bool fixed;
        bool logged;
    };
    // Booleans and integers are accepted; a string, an array and an unknown key are each refused
    // with one log line.
    const Case cases[] = {
        {"SensorTopic-ShowFanSpeedGraphs", KVXValue(true), true, false, false},
        {"SensorTopic-ShowFanSpeedGraphs", KVXValue(std::int64_t{1}), true, false, false},
        {"SensorTopic-ShowFanSpeedGraphs", KVXValue("YES"), false, false, true},
        {"SensorTopic-UseFixRangeFanGraphs", KVXValue(true), false, true, false},
        {"SensorTopic-UseFixRangeFanGraphs", KVXValue(KVXArray{true}), false, false, true},
        {"SensorTopic-ShowFanGraphs", KVXValue(true), false, false, true},
    };
    equip(50.0, {{"Rear", 1500, 3000}});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value.description());
        auto item = makeItem();
        // The log's limits are reset so every case can write its line.
        KVXLog::resetLimits();
        KVXLogCapture log;
        item->handleChangeOfUserDefaultWithKeyValue(c.key, c.value);
        EXPECT_EQ(item->showsFanSpeedGraphs(), c.graphs);
        EXPECT_EQ(item->hasFixRangeFanSpeedGraphs(), c.fixed);
        // A graph exists exactly when graphs are turned on.
        EXPECT_EQ(item->graphForFanAtIndex(0) != nullptr, c.graphs);
        const std::string line =
            "KVXSensorMonitorItem: could not handle change of user default '" + std::string(c.key) + "'.\n";
        EXPECT_EQ(log.lines() == Texts{line}, c.logged) << ::testing::PrintToString(log.lines());
    }
}

TEST_F(KVXSensorMonitorItemTest, NewStripFromTheConfigurationIsLabelledAndShownAtOnce) {
    equip(61.0, {});
    auto item = makeItem({"KVXTextMenuBarCell:N"});
    tick(*item);
    // The new configuration rebuilds the strip from the last sample, without waiting for another
    // tick.
    item->handleChangeOfUserDefaultWithKeyValue("SensorTopic-MenuBarConfiguration",
                                                KVXArray{"KVXTemperatureMenuBarCell:N", "KVXTextMenuBarCell:N"});
    ASSERT_EQ(item->menuBarView()->countOfMenuBarCells(), 2u);
    EXPECT_DOUBLE_EQ(cell<KVXTemperatureMenuBarCell>(*item, 0).centigradeValue(), 61.0);
    // The text cell, now second, is still labelled with the sensor text.
    EXPECT_EQ(cell<KVXTextMenuBarCell>(*item, 1).stringValue(), "TMP");
}

TEST_F(KVXSensorMonitorItemTest, AgentSamplesTheStripEveryFiveSeconds) {
    const KVXTopicTable::Row* row = KVXTopicTable::rowForTopicName("SensorTopic");
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->factory, nullptr);
    EXPECT_EQ(row->monitorItemClassName, "KVXSensorMonitorItem");
    // The topic table's interval for the sensor topic matches the item's own default.
    EXPECT_EQ(row->defaultMonitoringInterval, KVXSensorMonitorItem::defaultMonitoringInterval());

    equip(40.0, {});
    KVXSamplingScheduler scheduler(clock);
    auto& item = static_cast<KVXSensorMonitorItem&>(scheduler.addItem(makeItem(), row->defaultMonitoringInterval));
    const KVXTemperatureMenuBarCell& shown = cell<KVXTemperatureMenuBarCell>(item, 1);
    EXPECT_DOUBLE_EQ(shown.centigradeValue(), 40.0);  // a first sample at once

    smc->addSP78("TC0P", 70.0);
    // At 4.9 s the timer has not fired, so the old value stays.
    clock->advance(4.9);
    EXPECT_DOUBLE_EQ(shown.centigradeValue(), 40.0);
    // The tick at 5 s takes up the 70 degree reading.
    clock->advance(0.1);
    EXPECT_DOUBLE_EQ(shown.centigradeValue(), 70.0);
    smc->addSP78("TC0P", 75.0);
    // A second full interval repeats the pattern, showing a steady 5 s period.
    clock->advance(4.9);
    EXPECT_DOUBLE_EQ(shown.centigradeValue(), 70.0);
    clock->advance(0.1);
    EXPECT_DOUBLE_EQ(shown.centigradeValue(), 75.0);
}

TEST_F(KVXSensorMonitorItemTest, ToolTipSaysTheTemperatureOrThatThereIsNone) {
    const struct {
        std::optional<double> temperature;
        std::string text;
        std::string value;
    } cases[] = {
        {48.0, "Temperature: 48\u2103", "48\u2103"},
        {std::nullopt, "Temperature: ---", "---"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        smc = std::make_shared<test::SimulatedSystemManagementController>();
        equip(c.temperature, {});
        // A strip with only a graph cell still has the temperature tool tip and summary.
        auto item = makeItem({"KVXGraphMenuBarCell:1N"});
        ASSERT_TRUE(item);
        tick(*item);
        // With no temperature sensor the tool tip uses the same placeholder as the strip.
        EXPECT_EQ(item->menuBarView()->valuesText(), c.text);
        EXPECT_EQ(item->menuBarView()->summary().label, "TEMP");
        EXPECT_EQ(item->menuBarView()->summary().value, c.value);
    }
}
