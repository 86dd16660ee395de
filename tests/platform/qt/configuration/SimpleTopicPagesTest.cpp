// The processor, memory, sensor and general pages offscreen: their controls,
// clicked and keyed as a user does, write the topics' settings, and show the
// values the topics read.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTest>

#include "configuration/MemoryTopic.h"
#include "configuration/PreferencesTopic.h"
#include "foundation/KVXHostUserDefaults.h"
#include "foundation/KVXMessages.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXServices.h"
#include "configuration/ProcessorTopic.h"
#include "configuration/SensorTopic.h"
#include "foundation/CDP.h"
#include "menubar/KVXTemperatureMenuBarCell.h"
#include "platform/qt/configuration/DescribedTopicPage.h"
#include "platform/qt/configuration/QtTopicPage.h"
#include "platform/qt/configuration/QtTopicPageLoader.h"
#include "platform/qt/statusbar/DesktopColorScheme.h"
#include "platform/qt/statusbar/StripColors.h"
#include "tests/configuration/TopicSettings.h"
#include "tests/platform/qt/QtTestApplication.h"
#include "tests/platform/qt/configuration/TopicPageOf.h"
#include "tests/support/FakeCPUTickSource.h"
#include "tests/support/FakeConfigurationHost.h"
#include "tests/support/SimulatedSystemManagementController.h"

using namespace vantrel;

namespace {

class SimpleTopicPagesTest : public ::testing::Test {
protected:
    SimpleTopicPagesTest() { test::qtTestApplication(); }
    // Resets the temperature unit and the memory display mode, which the general page test
    // changes, so later tests start from the defaults.
    ~SimpleTopicPagesTest() override {
        KVXTemperatureMenuBarCell::setTemperatureUnit(0);
        CDP::invalidateMemoryDisplayMode();
    }

    // Reads a stored list of flags. A missing or non-array value gives an empty vector.
    std::vector<bool> storedFlags(std::string_view key) const {
        std::vector<bool> flags;
        if (const auto value = settings_.stored(key); value && value->isArray())
            for (const KVXValue& flag : value->arrayValue()) flags.push_back(flag.boolValue());
        return flags;
    }
    // The check state of column 0 in each row, in row order.
    static std::vector<bool> checks(const QTableWidget& table) {
        std::vector<bool> out;
        for (int row = 0; row < table.rowCount(); ++row) out.push_back(table.item(row, 0)->checkState() == Qt::Checked);
        return out;
    }

    test::TestServices services_;
    // Built from services_, which is declared first and so already exists.
    test::TopicSettings settings_{services_};
    test::FakeConfigurationHost host_;
    QtTopicPageLoader loader_;
};

TEST_F(SimpleTopicPagesTest, TheProcessorPageWritesItsOptionsAndRows) {
    // 4 logical processors on 2 physical ones, installed for the rest of the test before the topic
    // is made.
    auto ticks = std::make_shared<test::FakeCPUTickSource>();
    ticks->logicalProcessors = 4;
    ticks->physicalProcessors = 2;
    KVXSources sources = KVXSources::current();
    sources.cpuTicks = ticks;
    test::InstalledSources installed(sources);
    // Only two flags are stored for four rows, so rows 3 and 4 start unticked.
    settings_.store("ProcessorTopic-ShowCPUGraphs", KVXValue(KVXArray{true, false}));

    ProcessorTopic topic;
    topic.init(&loader_);
    auto& page = test::pageOf(topic, DescribedTopicPage::Kind::Monitor);

    // The rows and the notice the topic read.
    QTableWidget& table = test::control<QTableWidget>(page, "processorTable");
    QLabel& smtNotice = test::control<QLabel>(page, "smtNotice");
    ASSERT_EQ(table.rowCount(), 4);
    EXPECT_EQ(table.item(3, 0)->text(), "Processor 4");
    EXPECT_EQ(checks(table), (std::vector<bool>{true, false, false, false}));
    EXPECT_FALSE(smtNotice.isHidden());
    EXPECT_TRUE(smtNotice.text().contains("4 logical processors on 2 physical processors"));

    // Ticking a row, as a click on its check box does.
    table.item(2, 0)->setCheckState(Qt::Checked);
    // The write covers all four rows, {true, false, true, false}, not just the two seeded flags.
    EXPECT_EQ(storedFlags("ProcessorTopic-ShowCPUGraphs"), (std::vector<bool>{true, false, true, false}));
    QTest::mouseClick(&test::control<QPushButton>(page, "selectAllProcessors"), Qt::LeftButton);
    EXPECT_EQ(storedFlags("ProcessorTopic-ShowCPUGraphs"), std::vector<bool>(4, true));
    EXPECT_EQ(checks(table), std::vector<bool>(4, true));
    QTest::mouseClick(&test::control<QPushButton>(page, "selectNoneProcessors"), Qt::LeftButton);
    EXPECT_EQ(storedFlags("ProcessorTopic-ShowCPUGraphs"), std::vector<bool>(4, false));
    EXPECT_EQ(checks(table), std::vector<bool>(4, false));

    // One strip per processor, chosen from the keyboard.
    QComboBox& displayMode = test::control<QComboBox>(page, "menuBarDisplayMode");
    EXPECT_EQ(displayMode.currentIndex(), 0);
    // Down moves the pop-up from mode 0 to mode 1, which is stored as ShowIndividualCPUs true.
    QTest::keyClick(&displayMode, Qt::Key_Down);
    EXPECT_EQ(settings_.stored("ProcessorTopic-ShowIndividualCPUs"), KVXValue(true));
    EXPECT_EQ(topic.menuBarDisplayMode(), 1u);
    QTest::mouseClick(&test::control<QCheckBox>(page, "showTopProcesses"), Qt::LeftButton);
    EXPECT_EQ(settings_.stored("ProcessorTopic-ShowTopProcesses"), KVXValue(true));

    // A value set elsewhere shows on the page without a write of its own.
    settings_.startCountingWrites();
    topic.setMenuBarDisplayMode(0);
    EXPECT_EQ(displayMode.currentIndex(), 0);
    EXPECT_EQ(settings_.writes("ProcessorTopic-ShowIndividualCPUs"), 1u);
}

TEST_F(SimpleTopicPagesTest, TheMemoryPageOffersNoNewerTerminologyAndWritesItsSwitches) {
    settings_.store("MemoryTopic-MemoryTerminology", KVXValue(2));
    // With 1 given to the topic, stored terminology 2 shows as entry 1, and entry 2 is disabled.
    MemoryTopic topic(1);
    topic.init(&loader_);
    auto& page = test::pageOf(topic, DescribedTopicPage::Kind::Monitor);

    QComboBox& popUp = test::control<QComboBox>(page, "memoryTerminology");
    EXPECT_EQ(popUp.currentIndex(), 1);
    auto* model = qobject_cast<QStandardItemModel*>(popUp.model());
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->item(0)->isEnabled());
    EXPECT_TRUE(model->item(1)->isEnabled());
    EXPECT_FALSE(model->item(2)->isEnabled());
    // The keyboard skips the disabled style.
    QTest::keyClick(&popUp, Qt::Key_Down);
    // Down from entry 1 stays on 1, because the only entry below it is disabled.
    EXPECT_EQ(popUp.currentIndex(), 1);
    QTest::keyClick(&popUp, Qt::Key_Up);
    // Up reaches entry 0 and writes 0 over the seeded 2.
    EXPECT_EQ(settings_.stored("MemoryTopic-MemoryTerminology")->integerValue(), 0);

    for (std::string_view key :
         {MemoryTopic::kHandleInactiveAsFreeKey, MemoryTopic::kShowTopProcessesKey, MemoryTopic::kShowMemoryBySizeKey,
          MemoryTopic::kShowMenuGraphKey, MemoryTopic::kShowSwapsAsBytesKey}) {
        SCOPED_TRACE(std::string(key));
        // A switch is named after its local key.
        auto* box = page.findChild<QCheckBox*>(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
        ASSERT_NE(box, nullptr);
        // The stored key is the local key behind the "MemoryTopic-" prefix. Each switch starts
        // false, and one click makes it true.
        const std::string stored = "MemoryTopic-" + std::string(key);
        EXPECT_EQ(settings_.stored(stored), KVXValue(false));
        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_EQ(settings_.stored(stored), KVXValue(true));
    }
}

TEST_F(SimpleTopicPagesTest, TheSensorPageNamesTheFansAndWritesItsSwitches) {
    auto controller = std::make_shared<test::SimulatedSystemManagementController>();
    // Two fans, each with an Ac and an Mx reading, which the message below counts.
    controller->addUI8("FNum", 2);
    for (const char* fan : {"F0", "F1"}) {
        controller->addFlt(std::string(fan) + "Ac", 1000.0f);
        controller->addFlt(std::string(fan) + "Mx", 3000.0f);
    }
    KVXSources sources = KVXSources::current();
    sources.sensorTransport = controller;
    test::InstalledSources installed(sources);

    SensorTopic topic;
    topic.init(&loader_);
    auto& page = test::pageOf(topic, DescribedTopicPage::Kind::Monitor);
    EXPECT_EQ(test::control<QLabel>(page, "fanEquipmentMessage").text(), "This computer has 2 monitored cooling fans.");
    QTest::mouseClick(&test::control<QCheckBox>(page, "showFanSpeedGraphs"), Qt::LeftButton);
    EXPECT_EQ(settings_.stored("SensorTopic-ShowFanSpeedGraphs"), KVXValue(true));
    QTest::mouseClick(&test::control<QCheckBox>(page, "useFixRangeFanGraphs"), Qt::LeftButton);
    EXPECT_EQ(settings_.stored("SensorTopic-UseFixRangeFanGraphs"), KVXValue(true));
}

TEST_F(SimpleTopicPagesTest, TheGeneralPageWritesUnitsAndTheAddressLookup) {
    // Seeded to 3600, so the interval pop-up starts on the entry whose data is 3600.
    settings_.store("NetworkTopic-WANUpdateInterval", KVXValue(3600));
    PreferencesTopic topic;
    topic.init(&loader_);
    auto& page = test::pageOf(topic, DescribedTopicPage::Kind::Options);
    QComboBox& addressInterval = test::control<QComboBox>(page, "addressUpdateInterval");

    EXPECT_EQ(addressInterval.currentData().toLongLong(), 3600);
    EXPECT_FALSE(addressInterval.isEnabled()) << "the lookup is off";
    // The lookup switch is stored under the NetworkTopic key, and turning it on enables the
    // interval pop-up.
    QTest::mouseClick(&test::control<QCheckBox>(page, "shouldGetWANAddress"), Qt::LeftButton);
    EXPECT_EQ(settings_.stored("NetworkTopic-ShouldGetWANAddress"), KVXValue(true));
    EXPECT_TRUE(addressInterval.isEnabled());

    struct Case {
        // Held by reference, so the cases drive the page's own pop-ups.
        QComboBox& popUp;
        const char* storedKey;
        qlonglong chosen;
    };
    const Case cases[] = {
        {test::control<QComboBox>(page, "memoryDisplayMode"), "PreferencesTopic-KVXMemoryDisplayMode", 2},
        {test::control<QComboBox>(page, "temperatureUnit"), "PreferencesTopic-TemperatureUnit", 2},
        {addressInterval, "NetworkTopic-WANUpdateInterval", 86400},
        {test::control<QComboBox>(page, "addressProvider"), "PreferencesTopic-WANProviderCode", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedKey);
        // The last item, reached from the keyboard.
        QTest::keyClick(&c.popUp, Qt::Key_End);
        EXPECT_EQ(c.popUp.currentData().toLongLong(), c.chosen);
        ASSERT_TRUE(settings_.stored(c.storedKey));
        EXPECT_EQ(settings_.stored(c.storedKey)->integerValue(), c.chosen);
    }
    // The chosen unit also reaches the cell's process-wide unit, which the fixture's destructor
    // puts back to 0.
    EXPECT_EQ(KVXTemperatureMenuBarCell::temperatureUnit(), 2);
    // The lookup switch never writes a PreferencesTopic key of its own.
    EXPECT_FALSE(settings_.stored("PreferencesTopic-ShouldGetWANAddress"));
}

TEST_F(SimpleTopicPagesTest, TheGeneralPageSwitchesAutomaticUpdateChecksForTheAgent) {
    auto& store = *KVXServices::current().preferences;
    // Reads AutoUpdateNotification from the agent's domain at AnyHost scope, not from the
    // application's domain.
    auto stored = [&] {
        const KVXDictionary agent = store.copyDomain(KVXMessages::kAgentIdentifier, KVXPreferencesScope::AnyHost);
        const KVXValue* value = KVXFind(agent, "AutoUpdateNotification");
        return value ? std::optional<KVXValue>(*value) : std::nullopt;
    };
    // Seeded before the topic is made, so the box starts checked from this value.
    store.setValue(KVXMessages::kAgentIdentifier, KVXPreferencesScope::AnyHost, "AutoUpdateNotification",
                   KVXValue(true));
    PreferencesTopic topic;
    topic.init(&loader_);
    auto& page = test::pageOf(topic, DescribedTopicPage::Kind::Options);
    QCheckBox& box = test::control<QCheckBox>(page, "checksForUpdatesAutomatically");
    EXPECT_TRUE(box.isChecked()) << "the page shows what the agent's preferences hold";
    QTest::mouseClick(&box, Qt::LeftButton);
    EXPECT_FALSE(box.isChecked());
    EXPECT_EQ(stored(), KVXValue(false));
    QTest::mouseClick(&box, Qt::LeftButton);
    EXPECT_EQ(stored(), KVXValue(true));
}

TEST_F(SimpleTopicPagesTest, TheGeneralPagesStripColourReachesARunningAgentsStripsAtOnce) {
    // The agent's side: its strip colours on a desktop that says nothing,
    // following the announcements of its own domain.
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    StripColors colors;
    // An empty bus connection, a temporary config directory and the name "XFCE". The scheme then
    // follows the user setting through the test's notification centre and preferences.
    DesktopColorScheme desktop(&colors, QDBusConnection(QString()), config.path(), "XFCE");
    desktop.start();
    desktop.followUserSetting(services_.notifications, services_.preferences);
    // The colour the automatic entry resolves to, read before any setting is written.
    const QColor paletteText = colors.text();
    KVXHostUserDefaults::setIsSendingDistributedChangeNotifications(true);
    // A null shared_ptr with a deleter works as a scope guard. The deleter runs when the test
    // returns, even through a failed ASSERT, and turns the sending off again.
    const std::shared_ptr<void> stopSending(
        nullptr, [](void*) { KVXHostUserDefaults::setIsSendingDistributedChangeNotifications(false); });
    const auto stored = [this]() -> std::optional<KVXValue> {
        const KVXDictionary agent =
            services_.preferences->copyDomain(KVXMessages::kAgentIdentifier, KVXPreferencesScope::AnyHost);
        const KVXValue* value = KVXFind(agent, "StripTextColor");
        return value ? std::optional<KVXValue>(*value) : std::nullopt;
    };

    PreferencesTopic topic;
    topic.init(&loader_);
    auto& page = test::pageOf(topic, DescribedTopicPage::Kind::Options);
    QComboBox& popUp = test::control<QComboBox>(page, "stripTextColor");
    QToolButton& swatch = test::control<QToolButton>(page, "stripTextColorSwatch");
    // Four entries: automatic, light, dark, and a last one that opens the chooser. The swatch is
    // shown only for a custom colour.
    ASSERT_EQ(popUp.count(), 4);
    EXPECT_EQ(popUp.currentIndex(), 0) << "automatic";
    EXPECT_TRUE(swatch.isHidden());

    struct Step {
        Qt::Key key;
        const char* value;
        QColor text;
    };
    for (const Step& step : {Step{Qt::Key_Down, "light", Qt::white}, Step{Qt::Key_Down, "dark", Qt::black},
                             Step{Qt::Key_Home, "auto", paletteText}}) {
        SCOPED_TRACE(step.value);
        // Each key writes the setting, and the live strip colour changes at once. Home goes back
        // to automatic and to the palette's colour.
        QTest::keyClick(&popUp, step.key);
        EXPECT_EQ(stored(), KVXValue(step.value));
        EXPECT_EQ(colors.text(), step.text);
    }

    // The last entry opens the chooser; the pick is stored, drawn and shown.
    QTest::keyClick(&popUp, Qt::Key_End);
    auto* chooser = page.findChild<QColorDialog*>("stripTextColorChooser");
    ASSERT_TRUE(chooser);
    EXPECT_EQ(stored(), KVXValue("auto")) << "nothing is written before the pick";
    chooser->setCurrentColor(QColor(0x33, 0x66, 0x99));
    chooser->accept();
    // The pick is stored as a "#rrggbb" string.
    EXPECT_EQ(stored(), KVXValue("#336699"));
    EXPECT_EQ(colors.text(), QColor(0x33, 0x66, 0x99));
    EXPECT_EQ(popUp.currentIndex(), 3);
    EXPECT_FALSE(swatch.isHidden());
    EXPECT_EQ(swatch.text(), "#336699");

    // The swatch opens the chooser again on the colour; closed without a
    // pick, nothing changes.
    test::spinUntil([&] { return !page.findChild<QColorDialog*>("stripTextColorChooser"); });
    QTest::mouseClick(&swatch, Qt::LeftButton);
    chooser = page.findChild<QColorDialog*>("stripTextColorChooser");
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->currentColor(), QColor(0x33, 0x66, 0x99));
    // Rejecting writes nothing and leaves the custom entry selected.
    chooser->reject();
    EXPECT_EQ(stored(), KVXValue("#336699"));
    EXPECT_EQ(popUp.currentIndex(), 3);

    // Closed without a pick after choosing the entry: the pop-up shows the stored colour again.
    QTest::keyClick(&popUp, Qt::Key_Home);
    EXPECT_EQ(popUp.currentIndex(), 0);
    test::spinUntil([&] { return !page.findChild<QColorDialog*>("stripTextColorChooser"); });
    QTest::keyClick(&popUp, Qt::Key_End);
    chooser = page.findChild<QColorDialog*>("stripTextColorChooser");
    ASSERT_TRUE(chooser);
    chooser->reject();
    // After the reject, the pop-up returns to entry 0, which matches the "auto" stored at that
    // point.
    EXPECT_EQ(popUp.currentIndex(), 0);
    EXPECT_TRUE(swatch.isHidden());
    EXPECT_EQ(colors.text(), paletteText);
}

}  // namespace
