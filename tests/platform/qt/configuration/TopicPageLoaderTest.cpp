// The topics' Qt pages, offscreen: which classes get which page, the strips
// the topic fills through the page, and the page's controls writing the
// topic's settings.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSpinBox>

#include "configuration/ConfigurationTopic.h"
#include "configuration/KVXTopicClassRegistry.h"
#include "foundation/KVXBundle.h"
#include "configuration/MenuBarLayoutTopic.h"
#include "configuration/PreferencesTopic.h"
#include "foundation/KVXHostUserDefaults.h"
#include "foundation/KVXManualRunLoop.h"
#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXNumericMenuBarCell.h"
#include "menubar/KVXTemperatureMenuBarCell.h"
#include "platform/qt/configuration/DescribedTopicPage.h"
#include "platform/qt/configuration/ItemOrderTableModel.h"
#include "platform/qt/configuration/MenuBarSimulatorWidget.h"
#include "platform/qt/configuration/QtTopicPage.h"
#include "platform/qt/configuration/QtTopicPageLoader.h"
#include "tests/platform/qt/QtTestApplication.h"
#include "tests/platform/qt/configuration/TopicPageOf.h"
#include "tests/support/FakeConfigurationHost.h"
#include "tests/support/FakeConfigurationWindow.h"
#include "tests/support/TestServices.h"

using namespace vantrel;

namespace {

// The preferences domain the topics keep their settings in. The tests seed it before a topic is
// created, so the page shows the seeded value, and stored() reads it back at the current-host
// scope.
constexpr const char* kDomain = "com.veltrax.demo.vantrel";

// Topics of the shipped resources (the built bundle), with Qt pages, the
// settings in memory.
class TopicPageLoaderTest : public ::testing::Test {
protected:
    // The run loop and main bundle go into the services, and the page loader goes on the registry,
    // before anything is registered or created. That way every topic the registry makes gets its
    // Qt page from the shipped resources, read from the built bundle's Contents directory with
    // English localisation.
    TopicPageLoaderTest() {
        // Called before any page widget is built, because Qt widgets need the application object
        // to exist first.
        test::qtTestApplication();
        services_.services().runLoop = runLoop_;
        services_.services().mainBundle = std::make_shared<KVXBundle>(
            std::string(VANTREL_BUILD_DIR) + "/Vantrel.app/Contents", std::vector<std::string>{"en"});
        registry_.setPageLoader(std::make_shared<QtTopicPageLoader>());
        // Every application topic class is registered as a plain class first. The two classes with
        // their own C++ types are then registered through registerClass, and the dynamic_casts in
        // the tests rely on those names yielding MenuBarLayoutTopic and PreferencesTopic.
        for (const std::string& name : KVXTopicClassRegistry::applicationTopicClassNames())
            registry_.registerPlainTopicClass(name);
        registry_.registerClass<MenuBarLayoutTopic>();
        registry_.registerClass<PreferencesTopic>();
        // The fake host raises its alerts on the fake window, where the tests read and answer
        // them. window_ is declared before host_, so it is destroyed after host_ and the pointer
        // never outlives the window.
        host_.window = &window_;
    }
    // The layout page writes these cell-class statics; the width test sets the graph width factor
    // to 1.2 and switches fraction digits off. Putting them back to 1.0 and false keeps the
    // following tests independent of this one.
    ~TopicPageLoaderTest() override {
        KVXGraphMenuBarCell::setWidthScalingFactor(1.0);
        KVXNumericMenuBarCell::setBarChartWidthScalingFactor(1.0);
        KVXNumericMenuBarCell::setSuppressesFractionDigits(false);
        KVXTemperatureMenuBarCell::setSuppressesFractionDigits(false);
    }

    // The page is loaded with the topic, so test::pageOf can read it straight away through
    // contentView().
    std::unique_ptr<ConfigurationTopic> topic(std::string_view className) {
        return registry_.newTopicOfClassNamed(className);
    }
    // Copies the whole domain into stored_ on every call and returns a pointer into that copy, or
    // null when the key is absent. The pointer is good only until the next call, so the tests call
    // stored() again after each change instead of keeping an earlier result.
    const KVXValue* stored(std::string_view key) {
        stored_ = services_.preferences->copyDomain(kDomain, KVXPreferencesScope::CurrentHost);
        return KVXFind(stored_, key);
    }
    static DescribedTopicPage& monitorPageOf(const ConfigurationTopic& topic) {
        return test::pageOf(topic, DescribedTopicPage::Kind::Monitor);
    }
    static DescribedTopicPage& layoutPageOf(const ConfigurationTopic& topic) {
        return test::pageOf(topic, DescribedTopicPage::Kind::Layout);
    }
    static DescribedTopicPage& generalPageOf(const ConfigurationTopic& topic) {
        return test::pageOf(topic, DescribedTopicPage::Kind::Options);
    }
    // Reaches the model through the list view named itemOrderTable. It throws rather than return a
    // reference through a null pointer when that view's model is not an ItemOrderTableModel.
    static ItemOrderTableModel& itemOrderModelOf(const DescribedTopicPage& page) {
        auto* model = qobject_cast<ItemOrderTableModel*>(test::control<QListView>(page, "itemOrderTable").model());
        if (!model) throw std::logic_error("the item order table has no item order model");
        return *model;
    }
    // Yields an empty list when the key is missing or is not an array, so a comparison with the
    // expected class names fails as a mismatch instead of crashing.
    std::vector<std::string> storedTexts(std::string_view key) {
        std::vector<std::string> out;
        if (const KVXValue* value = stored(key); value && value->isArray())
            for (const KVXValue& element : value->arrayValue()) out.push_back(element.stringValue());
        return out;
    }
    // The monitor group (processor, memory, disks) and the layout topic, in
    // the host's tree, as the application builds it.
    MenuBarLayoutTopic& layoutTopicInTree() {
        // A titled group holding three monitor topics, then the layout topic at the top level. The
        // order table later lists the group's titles CPU, RAM and Disks in this order, and the
        // stored order uses their class names.
        const auto description = KVXValue(KVXArray{
            KVXValue(KVXDictionary{
                {"Title", KVXValue("Monitors")},
                {"Items",
                 KVXValue(KVXArray{
                     KVXValue(KVXDictionary{{"Class", KVXValue("ProcessorTopic")}, {"Title", KVXValue("CPU")}}),
                     KVXValue(KVXDictionary{{"Class", KVXValue("MemoryTopic")}, {"Title", KVXValue("RAM")}}),
                     KVXValue(KVXDictionary{{"Class", KVXValue("DiskTopic")}, {"Title", KVXValue("Disks")}}),
                 })}}),
            KVXValue(KVXDictionary{{"Class", KVXValue("MenuBarLayoutTopic")}, {"Title", KVXValue("Layout")}}),
        });
        host_.topics = std::move(*registry_.topicHierarchyForConfigurationDescription(&description));
        // Index 1 is the layout topic because the group is element 0 of the description.
        auto& layout = dynamic_cast<MenuBarLayoutTopic&>(*host_.topics[1]);
        layout.completeLaunchSetup();
        return layout;
    }
    // Reads each row's display data in row order, so the tests can see where a move or a reset
    // left every row.
    static std::vector<std::string> rowTitles(const ItemOrderTableModel& model) {
        std::vector<std::string> titles;
        for (int row = 0; row < model.rowCount(); ++row)
            titles.push_back(model.index(row).data().toString().toStdString());
        return titles;
    }

    // Shared with the services. Work queued by an alert answer waits until the test calls
    // runPending, which lets the test check the switch before and after.
    std::shared_ptr<KVXManualRunLoop> runLoop_ = std::make_shared<KVXManualRunLoop>();
    test::TestServices services_;
    test::FakeConfigurationWindow window_;
    test::FakeConfigurationHost host_;
    KVXTopicClassRegistry registry_;
    // The last domain copy, which the pointer from stored() points into.
    KVXDictionary stored_;
};

// For all seven monitor classes, the page's layout strip and palette must be the very views the
// topic reports as its simulator and source views. Otherwise the cells the topic fills would never
// appear on the page.
TEST_F(TopicPageLoaderTest, EveryMonitorTopicGetsAPageWhoseStripsTheTopicFills) {
    for (const char* className : {"ProcessorTopic", "MemoryTopic", "DiskTopic", "NetworkTopic", "FileSystemTopic",
                                  "SensorTopic", "ActivityTopic"}) {
        SCOPED_TRACE(className);
        ASSERT_TRUE(QtTopicPageLoader::isMonitorTopicClass(className));
        const auto t = topic(className);
        ASSERT_TRUE(t);
        DescribedTopicPage& page = monitorPageOf(*t);
        ASSERT_TRUE(page.layoutStrip() && page.palette());
        EXPECT_EQ(t->menuBarSimulatorView(), &page.layoutStrip()->view());
        EXPECT_EQ(t->menuBarSourceView(), &page.palette()->view());
        EXPECT_FALSE(page.layoutStrip()->view().isItemSource());
        EXPECT_TRUE(page.palette()->view().isItemSource());
        EXPECT_EQ(page.palette()->partnerStrip(), page.layoutStrip()) << "the keyboard copies into the layout strip";
        // The palette shows every available cell code. The strip shows the defaults because the
        // in-memory preferences start empty for each test.
        EXPECT_EQ(page.palette()->view().countOfMenuBarCells(), t->menuBarAvailableCellCodes().size())
            << "the palette shows the available cells";
        EXPECT_EQ(page.layoutStrip()->view().countOfMenuBarCells(), t->menuBarDefaultCellCodes().size())
            << "without a stored layout the strip shows the default cells";
    }
}

// The layout topic gets the same strip-and-palette pairing as a monitor. The general topic reports
// no strips, and its checkbox title comes from the topic.
TEST_F(TopicPageLoaderTest, TheLayoutAndGeneralTopicsGetTheirOwnPages) {
    const auto layout = topic("MenuBarLayoutTopic");
    auto& layoutPage = layoutPageOf(*layout);
    ASSERT_TRUE(layoutPage.layoutStrip() && layoutPage.palette());
    EXPECT_EQ(layout->menuBarSimulatorView(), &layoutPage.layoutStrip()->view());
    EXPECT_EQ(layout->menuBarSourceView(), &layoutPage.palette()->view());
    EXPECT_EQ(layoutPage.palette()->partnerStrip(), layoutPage.layoutStrip());
    const auto generalTopic = topic("PreferencesTopic");
    auto& general = dynamic_cast<PreferencesTopic&>(*generalTopic);
    auto& generalPage = generalPageOf(general);
    EXPECT_EQ(general.menuBarSimulatorView(), nullptr);
    EXPECT_EQ(general.menuBarSourceView(), nullptr);
    EXPECT_EQ(test::control<QCheckBox>(generalPage, "keepInMenuBar").text().toStdString(),
              general.keepInMenuBarSwitchTitle());
}

TEST_F(TopicPageLoaderTest, GroupsAndUnknownClassesHaveNoPage) {
    // PreferencesTopic is on this list because a plain ConfigurationTopic carrying that class name
    // gets no page from a fresh loader, even though a real PreferencesTopic gets one. The name
    // alone does not bring a page.
    for (const char* className : {"ConfigurationTopic", "NoSuchTopic", "PreferencesTopic"}) {
        SCOPED_TRACE(className);
        EXPECT_FALSE(QtTopicPageLoader::isMonitorTopicClass(className));
        ConfigurationTopic plain{std::string(className)};
        QtTopicPageLoader loader;
        EXPECT_EQ(loader.loadPageForTopic(plain), nullptr);
    }
}

TEST_F(TopicPageLoaderTest, TheSwitchShowsAndWritesWhetherTheItemIsShown) {
    // Seeded before the topic is created, so the switch's first state comes from storage and not
    // from a click.
    services_.preferences->setValue(kDomain, KVXPreferencesScope::CurrentHost, "MemoryTopic-IsActive", KVXValue(true));
    const auto memory = topic("MemoryTopic");
    QCheckBox& showInMenuBar = test::control<QCheckBox>(monitorPageOf(*memory), "showInMenuBar");
    EXPECT_TRUE(showInMenuBar.isChecked()) << "the stored setting shows";

    // Switching off makes the topic inactive, stores false, and also writes the topic's strip
    // layout under MenuBarConfiguration.
    showInMenuBar.click();
    EXPECT_FALSE(memory->isFeatureActive());
    ASSERT_TRUE(stored("MemoryTopic-IsActive"));
    EXPECT_FALSE(stored("MemoryTopic-IsActive")->boolValue());
    ASSERT_TRUE(stored("MemoryTopic-MenuBarConfiguration")) << "the layout is written with the switch";

    showInMenuBar.click();
    EXPECT_TRUE(memory->isFeatureActive());
    EXPECT_TRUE(stored("MemoryTopic-IsActive")->boolValue());
}

TEST_F(TopicPageLoaderTest, TheSwitchFollowsChangesMadeWithoutThePage) {
    const auto processor = topic("ProcessorTopic");
    QCheckBox& showInMenuBar = test::control<QCheckBox>(monitorPageOf(*processor), "showInMenuBar");
    ASSERT_FALSE(showInMenuBar.isChecked());
    // The page must observe the topic itself, since these calls go round the page's checkbox.
    processor->setIsFeatureActive(true);  // the first-start setup
    EXPECT_TRUE(showInMenuBar.isChecked());
    processor->setIsFeatureActive(false);  // the agent's deactivation request
    EXPECT_FALSE(showInMenuBar.isChecked());
}

// The strip is emptied by removing index 0 until nothing is left. Reset must then bring back
// exactly the default count and store the default codes in their order.
TEST_F(TopicPageLoaderTest, TheResetButtonPutsTheDefaultCellsBackAndWritesThem) {
    const auto processor = topic("ProcessorTopic");
    DescribedTopicPage& page = monitorPageOf(*processor);
    ASSERT_TRUE(page.layoutStrip());
    KVXMenuBarSimulatorView& strip = page.layoutStrip()->view();
    // With no defaults, emptying the strip and resetting would prove nothing.
    ASSERT_FALSE(processor->menuBarDefaultCellCodes().empty());
    while (strip.countOfMenuBarCells() > 0) strip.removeMenuBarCellAtIndex(0);

    test::control<QPushButton>(page, "resetToDefault").click();

    ASSERT_EQ(strip.countOfMenuBarCells(), processor->menuBarDefaultCellCodes().size());
    const KVXValue* written = stored("ProcessorTopic-MenuBarConfiguration");
    ASSERT_TRUE(written && written->isArray());
    std::vector<std::string> codes;
    for (const KVXValue& code : written->arrayValue()) codes.push_back(code.stringValue());
    EXPECT_EQ(codes, processor->menuBarDefaultCellCodes());
}

TEST_F(TopicPageLoaderTest, KeepingTheAgentAsksFirstAndTheSwitchShowsTheAnswer) {
    const auto generalTopic = topic("PreferencesTopic");
    auto& general = dynamic_cast<PreferencesTopic&>(*generalTopic);
    auto& page = generalPageOf(general);
    QCheckBox& keep = test::control<QCheckBox>(page, "keepInMenuBar");
    ASSERT_FALSE(keep.isChecked());

    // Denied: the host is not touched and the switch goes back off.
    keep.click();
    ASSERT_EQ(window_.sheetAlerts.size(), 1u) << "switching on asks first";
    // Answer 1 is the denial. runPending lets the queued handling of the answer run before the
    // checks.
    ASSERT_TRUE(window_.answerSheetAlert(1));
    runLoop_->runPending();
    EXPECT_TRUE(host_.keepRequests.empty());
    EXPECT_FALSE(keep.isChecked());

    // Confirmed: the host keeps the agent and the switch stays on.
    keep.click();
    ASSERT_TRUE(window_.answerSheetAlert(0));
    runLoop_->runPending();
    EXPECT_EQ(host_.keepRequests, std::vector<bool>{true});
    EXPECT_TRUE(keep.isChecked());

    // Off goes to the host at once.
    keep.click();
    // Still two alerts: switching off asks nothing, and false reaches the host straight away,
    // after the earlier true.
    EXPECT_EQ(window_.sheetAlerts.size(), 2u);
    EXPECT_EQ(host_.keepRequests, (std::vector<bool>{true, false}));
    EXPECT_FALSE(keep.isChecked());

    // The checkbox title is rebuilt when the application name changes, and the new name appears in
    // it.
    general.setApplicationName("Vantrel Nightly");
    EXPECT_EQ(keep.text().toStdString(), general.keepInMenuBarSwitchTitle());
    EXPECT_NE(keep.text().indexOf("Vantrel Nightly"), -1);

    test::control<QPushButton>(page, "privacy").click();
    // The privacy button only asks the host for its information, once per click.
    EXPECT_EQ(host_.privacyInfoCount, 1);
}

TEST_F(TopicPageLoaderTest, TheOrderTableMovesRowsByDragAndByButtonsAndWritesTheOrder) {
    MenuBarLayoutTopic& layout = layoutTopicInTree();
    auto& page = layoutPageOf(layout);
    ItemOrderTableModel& model = itemOrderModelOf(page);
    QPushButton& moveUp = test::control<QPushButton>(page, "moveUp");
    QPushButton& moveDown = test::control<QPushButton>(page, "moveDown");
    ASSERT_EQ(rowTitles(model), (std::vector<std::string>{"CPU", "RAM", "Disks"}));
    EXPECT_TRUE(test::control<QLabel>(page, "itemOrderNotice").isHidden()) << "the panel never rearranges items itself";

    // What the list view does for a row dragged from the top to the end.
    struct Move {
        int from;
        int to;  // the gap before this row
        bool moved;
        std::vector<std::string> titles;
    };
    // Traced for CPU, RAM, Disks: moving 0 to 3 puts CPU last, and 2 to 0 brings it back. 1 to 1
    // and 1 to 2 leave RAM where it is, so they return false. 4 lies past the last gap of three
    // rows and is refused.
    const Move moves[] = {
        {0, 3, true, {"RAM", "Disks", "CPU"}},  {2, 0, true, {"CPU", "RAM", "Disks"}},
        {1, 1, false, {"CPU", "RAM", "Disks"}},  // onto itself
        {1, 2, false, {"CPU", "RAM", "Disks"}},  // just behind itself
        {0, 4, false, {"CPU", "RAM", "Disks"}},  // beyond the end
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(::testing::Message() << m.from << " to " << m.to);
        EXPECT_EQ(model.moveRow(QModelIndex(), m.from, QModelIndex(), m.to), m.moved);
        EXPECT_EQ(rowTitles(model), m.titles);
    }
    // The moves end where they began. The stored order holds class names, not the titles shown.
    EXPECT_EQ(storedTexts("MenuBarLayoutTopic-BarItemOrder"),
              (std::vector<std::string>{"ProcessorTopic", "MemoryTopic", "DiskTopic"}));

    // The buttons move the selected row and keep it selected.
    QListView& table = test::control<QListView>(page, "itemOrderTable");
    // With row 0 selected, moveUp is disabled. Two moveDown clicks carry CPU from row 0 to row 2,
    // the selection follows it, and at the last row moveDown turns off.
    table.selectionModel()->setCurrentIndex(model.index(0), QItemSelectionModel::ClearAndSelect);
    EXPECT_FALSE(moveUp.isEnabled());
    moveDown.click();
    moveDown.click();
    EXPECT_EQ(rowTitles(model), (std::vector<std::string>{"RAM", "Disks", "CPU"}));
    EXPECT_EQ(table.selectionModel()->selectedRows().value(0).row(), 2);
    EXPECT_FALSE(moveDown.isEnabled());
    // CPU moves from row 2 to row 1, and the new order is written at once as the class names.
    moveUp.click();
    EXPECT_EQ(rowTitles(model), (std::vector<std::string>{"RAM", "CPU", "Disks"}));
    EXPECT_EQ(storedTexts("MenuBarLayoutTopic-BarItemOrder"),
              (std::vector<std::string>{"MemoryTopic", "ProcessorTopic", "DiskTopic"}));

    // The default order comes back through the topic; the table follows.
    test::control<QPushButton>(page, "defaultOrder").click();
    // The default order goes through the topic, and the table rereads it, so the rows return to
    // the tree's order.
    EXPECT_EQ(rowTitles(model), (std::vector<std::string>{"CPU", "RAM", "Disks"}));
    test::control<QPushButton>(page, "updateMenuBarItems").click();
    // updateMenuBarItems only asks the host to recreate the items; it changes nothing stored.
    EXPECT_EQ(host_.itemRecreateRequestCount, 1);
}

TEST_F(TopicPageLoaderTest, TheDigitAndWidthControlsShowAndWriteTheLayoutSettings) {
    // Both scalings are seeded before the layout topic is built, so its controls start from
    // storage. A stored 0 stands for "not set" and shows as 100.
    services_.preferences->setValue(kDomain, KVXPreferencesScope::CurrentHost, "MenuBarLayoutTopic-BarHistoryScaling",
                                    KVXValue(std::int64_t{0}));
    services_.preferences->setValue(kDomain, KVXPreferencesScope::CurrentHost, "MenuBarLayoutTopic-BarGraphScaling",
                                    KVXValue(std::int64_t{150}));
    MenuBarLayoutTopic& layout = layoutTopicInTree();
    auto& page = layoutPageOf(layout);
    QSpinBox& historyScale = test::control<QSpinBox>(page, "barHistoryScale");
    QSpinBox& graphScale = test::control<QSpinBox>(page, "barGraphScale");
    QCheckBox& suppressDecimalDigits = test::control<QCheckBox>(page, "suppressDecimalDigits");
    EXPECT_EQ(historyScale.value(), 100) << "a stored 0 shows as 100";
    EXPECT_EQ(graphScale.value(), 150);
    EXPECT_FALSE(suppressDecimalDigits.isChecked());

    const int refreshesBefore = host_.refreshCount;
    // 120 percent is stored as 120 and becomes the graph cell factor 120 / 100 = 1.2. The
    // destructor resets that factor afterwards.
    historyScale.setValue(120);
    EXPECT_EQ(stored("MenuBarLayoutTopic-BarHistoryScaling")->integerValue(), 120);
    EXPECT_DOUBLE_EQ(KVXGraphMenuBarCell::widthScalingFactor(), 1.2);
    // The change must redraw every topic's strips, which the host counts.
    EXPECT_GT(host_.refreshCount, refreshesBefore) << "every topic's strips are redrawn";
    suppressDecimalDigits.click();
    EXPECT_TRUE(stored("MenuBarLayoutTopic-BarSuppressDecimalPlaces")->boolValue());

    // Both spin boxes return to 100, and the graph scaling that was seeded at 150 is stored as
    // 100.
    test::control<QPushButton>(page, "defaultWidths").click();
    EXPECT_EQ(historyScale.value(), 100);
    EXPECT_EQ(graphScale.value(), 100);
    EXPECT_EQ(stored("MenuBarLayoutTopic-BarGraphScaling")->integerValue(), 100);
}

}  // namespace
