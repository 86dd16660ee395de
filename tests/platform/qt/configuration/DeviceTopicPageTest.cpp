// The pages of the device topics, offscreen, on the topics themselves with
// this machine's devices and stored devices that are absent: which tables
// and options each page has, ticks and the select buttons writing the lists,
// and the pop-ups and switches writing the display options and following the
// topic.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTableView>
#include <memory>
#include <string>
#include <vector>

#include "configuration/ActivityTopic.h"
#include "configuration/DiskTopic.h"
#include "configuration/FileSystemTopic.h"
#include "configuration/KVXTopicClassRegistry.h"
#include "foundation/KVXBundle.h"
#include "foundation/KVXManualRunLoop.h"
#include "platform/qt/configuration/DeviceTableBox.h"
#include "platform/qt/configuration/DescribedTopicPage.h"
#include "platform/qt/configuration/MenuBarSimulatorWidget.h"
#include "platform/qt/configuration/QtTopicPage.h"
#include "platform/qt/configuration/QtTopicPageLoader.h"
#include "tests/platform/qt/QtTestApplication.h"
#include "tests/platform/qt/configuration/TopicPageOf.h"
#include "tests/support/TestServices.h"

using namespace vantrel;

namespace {

// The preferences domain that store() and stored() use; every key the tests seed or read, such as
// "DiskTopic-MonitoredDisks", lives here at CurrentHost scope.
constexpr const char* kDomain = "com.veltrax.demo.vantrel";

// Each test gets a fresh run loop, service set and registry, and every topic is made through
// registry_ only after this constructor has filled in the services and registered the topic
// classes.
class DeviceTopicPageTest : public ::testing::Test {
protected:
    DeviceTopicPageTest() {
        // Comes before any widget is made, because Qt widgets need an application object to exist.
        test::qtTestApplication();
        services_.services().runLoop = runLoop_;
        // The main bundle points at the built application's Contents directory, with "en" as its
        // only localization.
        services_.services().mainBundle = std::make_shared<KVXBundle>(
            std::string(VANTREL_BUILD_DIR) + "/Vantrel.app/Contents", std::vector<std::string>{"en"});
        // With this loader set, the topics from registry_ get Qt pages, which pageOf() then looks
        // up.
        registry_.setPageLoader(std::make_shared<QtTopicPageLoader>());
        registry_.registerApplicationTopicClasses();
    }

    // Writes at the same domain and scope that stored() reads, so a test can seed a value before
    // the topic that reads it is created.
    void store(const std::string& key, const KVXValue& value) {
        services_.preferences->setValue(kDomain, KVXPreferencesScope::CurrentHost, key, value);
    }
    // Copies the whole domain and looks the key up. A missing key gives nullopt, so a test can
    // tell a key that was never written from one written as false.
    std::optional<KVXValue> stored(const std::string& key) {
        const KVXDictionary domain = services_.preferences->copyDomain(kDomain, KVXPreferencesScope::CurrentHost);
        const KVXValue* value = KVXFind(domain, key);
        return value ? std::optional<KVXValue>(*value) : std::nullopt;
    }
    // Flattens a stored list into its texts. A dictionary entry, the form the activity lists use,
    // gives its "Identification" string, and any other entry gives its own string. A missing or
    // non-array value gives an empty vector.
    std::vector<std::string> storedTexts(const std::string& key) {
        std::vector<std::string> texts;
        if (const auto value = stored(key); value && value->isArray())
            for (const KVXValue& element : value->arrayValue())
                texts.push_back(element.isDictionary() ? element.dictionaryValue().at("Identification").stringValue()
                                                       : element.stringValue());
        return texts;
    }
    // Every page in these tests is the Monitor kind.
    static DescribedTopicPage& pageOf(const ConfigurationTopic& topic) {
        return test::pageOf(topic, DescribedTopicPage::Kind::Monitor);
    }
    // findChild returns nullptr when no child has the name, so a test can use the result as a
    // presence check.
    static QComboBox* choice(const DescribedTopicPage& page, const QString& name) {
        return page.findChild<QComboBox*>(name);
    }
    static QCheckBox* switchNamed(const DescribedTopicPage& page, const QString& name) {
        return page.findChild<QCheckBox*>(name);
    }
    // Sets the check state through the model, at the given row and the column of the given kind,
    // as a click on the box would. If the model refuses, the ASSERT fails the test but returns
    // only from this helper, so the caller's next lines still run.
    static void tick(DeviceTableBox& box, int row, DeviceRowTableModel::ColumnKind kind, bool on) {
        DeviceRowTableModel& model = box.model();
        ASSERT_TRUE(model.setData(model.index(row, model.columnOfKind(kind)), on ? Qt::Checked : Qt::Unchecked,
                                  Qt::CheckStateRole));
    }

    std::shared_ptr<KVXManualRunLoop> runLoop_ = std::make_shared<KVXManualRunLoop>();
    test::TestServices services_;
    // Declared after services_, so it is destroyed before the services its topics use.
    KVXTopicClassRegistry registry_;
};

TEST_F(DeviceTopicPageTest, EachDeviceTopicHasItsTablesAndOptions) {
    struct Case {
        const char* className;
        std::vector<QString> tables;
        std::vector<QString> choices;
        std::vector<QString> switches;
    };
    // For each class: the expected object names of its device tables, in page order, then the
    // names of its pop-ups and switches. An empty list means none is checked.
    const Case cases[] = {
        {"DiskTopic", {"disks"}, {"graphStyle", "graphZoom"}, {}},
        {"NetworkTopic", {"interfaces"}, {"graphStyle", "graphZoom"}, {"readingsAsBits"}},
        {"FileSystemTopic", {"volumes"}, {"freeDefinitionMode"}, {}},
        {"ActivityTopic", {"disks", "interfaces"}, {}, {"upDownNetworkIcons"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        const auto topic = registry_.newTopicOfClassNamed(c.className);
        ASSERT_TRUE(topic);
        DescribedTopicPage& page = pageOf(*topic);
        // The topic's own strip view is the one inside the page's layout strip, so the page wraps
        // the topic's view and does not build a second one.
        EXPECT_EQ(topic->menuBarSimulatorView(), &page.layoutStrip()->view()) << "the monitor page's strips stay";
        // An ASSERT here ends the whole test, so the cases after a failing one are not run.
        ASSERT_EQ(page.deviceTables().size(), c.tables.size());
        for (std::size_t i = 0; i < c.tables.size(); ++i) {
            EXPECT_EQ(page.deviceTables()[i]->objectName(), c.tables[i]);
            // InternalMove lets a row be dragged to a new place only within its own table.
            EXPECT_EQ(page.deviceTables()[i]->table().dragDropMode(), QAbstractItemView::InternalMove);
        }
        for (const QString& name : c.choices) EXPECT_TRUE(choice(page, name)) << name.toStdString();
        for (const QString& name : c.switches) EXPECT_TRUE(switchNamed(page, name)) << name.toStdString();
        // No page has this name, which shows that the lookups above can fail.
        EXPECT_FALSE(choice(page, QStringLiteral("nothing")));
        // The minimum width must be 470 pixels or less.
        EXPECT_LE(page.minimumSizeHint().width(), 470) << "the page fits the narrowest page area";
    }
}

TEST_F(DeviceTopicPageTest, TicksAndTheSelectButtonsWriteTheDiskList) {
    // Seeded before the topic exists, so the table starts with these two stored disks as its first
    // rows, whether or not this machine has them.
    store("DiskTopic-MonitoredDisks", KVXValue(KVXArray{KVXValue("test-disk-A"), KVXValue("test-disk-B")}));
    const auto topic = registry_.newTopicOfClassNamed("DiskTopic");
    DeviceTableBox& box = *pageOf(*topic).deviceTables().at(0);
    const int name = box.model().columnOfKind(DeviceRowTableModel::ColumnKind::Name);
    ASSERT_GE(box.model().rowCount(), 2);
    EXPECT_EQ(box.model().index(0, name).data().toString(), QStringLiteral("test-disk-A"));

    // Unticking row 0 leaves only B. Ticking it again puts A back in front of B, so the stored
    // order follows the rows, not the order of the ticks.
    tick(box, 0, DeviceRowTableModel::ColumnKind::Selected, false);
    EXPECT_EQ(storedTexts("DiskTopic-MonitoredDisks"), std::vector<std::string>{"test-disk-B"});
    tick(box, 0, DeviceRowTableModel::ColumnKind::Selected, true);
    EXPECT_EQ(storedTexts("DiskTopic-MonitoredDisks"), (std::vector<std::string>{"test-disk-A", "test-disk-B"}));

    // Select None writes an empty list, and Select All writes one entry for each row, the seeded
    // ones and any disk of this machine, starting with row 0's A.
    box.selectNoneButton().click();
    EXPECT_TRUE(storedTexts("DiskTopic-MonitoredDisks").empty());
    box.selectAllButton().click();
    EXPECT_EQ(storedTexts("DiskTopic-MonitoredDisks").size(), static_cast<std::size_t>(box.model().rowCount()));
    EXPECT_EQ(storedTexts("DiskTopic-MonitoredDisks").front(), "test-disk-A");
}

TEST_F(DeviceTopicPageTest, ThePopUpsWriteTheGraphOptionsAndFollowTheTopic) {
    const auto topic = registry_.newTopicOfClassNamed("DiskTopic");
    auto& disks = dynamic_cast<DiskTopic&>(*topic);
    DescribedTopicPage& page = pageOf(disks);
    QComboBox& style = test::control<QComboBox>(page, QStringLiteral("graphStyle"));
    QComboBox& zoom = test::control<QComboBox>(page, QStringLiteral("graphZoom"));
    // Nothing is stored yet, so both pop-ups start at their first entry.
    EXPECT_EQ(style.currentIndex(), 0);
    EXPECT_EQ(zoom.currentIndex(), 0);

    // setCurrentIndex does not emit activated in Qt, so the test emits it by hand.
    style.setCurrentIndex(1);
    emit style.activated(1);  // what a choice in the open pop-up does
    // Style entry 1 is stored as ShowOpposedGraphs true, and zoom entry 1 as
    // ShowLocallyZoomedGraphs true.
    ASSERT_TRUE(stored("DiskTopic-ShowOpposedGraphs"));
    EXPECT_TRUE(stored("DiskTopic-ShowOpposedGraphs")->boolValue());
    zoom.setCurrentIndex(1);
    emit zoom.activated(1);
    EXPECT_TRUE(stored("DiskTopic-ShowLocallyZoomedGraphs")->boolValue());

    // The setter writes the stored value and the pop-up follows it back to 0, so the page tracks
    // the topic both ways.
    disks.setIndexOfGraphDisplayStyle(0);  // changed without the page
    EXPECT_EQ(style.currentIndex(), 0);
    EXPECT_FALSE(stored("DiskTopic-ShowOpposedGraphs")->boolValue());
}

TEST_F(DeviceTopicPageTest, TheSwitchesAndTheFreeSpaceChoiceWriteTheirSettings) {
    const auto network = registry_.newTopicOfClassNamed("NetworkTopic");
    QCheckBox& bits = test::control<QCheckBox>(pageOf(*network), QStringLiteral("readingsAsBits"));
    // The switch starts off, and one click stores ShowReadingsAsBits as true.
    EXPECT_FALSE(bits.isChecked());
    bits.click();
    EXPECT_TRUE(stored("NetworkTopic-ShowReadingsAsBits")->boolValue());

    // The activity list stores dictionaries, not plain strings: the disk's identification plus a
    // TriState flag, seeded here as false.
    store("ActivityTopic-MonitoredDisks",
          KVXValue(KVXArray{
              KVXValue(KVXDictionary{{"Identification", KVXValue("test-disk-A")}, {"TriState", KVXValue(false)}})}));
    const auto activity = registry_.newTopicOfClassNamed("ActivityTopic");
    DescribedTopicPage& activityPage = pageOf(*activity);
    QCheckBox& icons = test::control<QCheckBox>(activityPage, QStringLiteral("upDownNetworkIcons"));
    icons.click();
    EXPECT_TRUE(stored("ActivityTopic-UseUpDownNetworkIcons")->boolValue());
    // The first table on the activity page is "disks", as the first test checks. Ticking row 0's
    // three-state column flips the stored TriState to true.
    tick(*activityPage.deviceTables().at(0), 0, DeviceRowTableModel::ColumnKind::ThreeState, true);
    const auto lights = stored("ActivityTopic-MonitoredDisks");
    ASSERT_TRUE(lights && lights->isArray() && !lights->arrayValue().empty());
    const KVXDictionary& first = lights->arrayValue().front().dictionaryValue();
    EXPECT_EQ(first.at("Identification").stringValue(), "test-disk-A");
    EXPECT_TRUE(first.at("TriState").boolValue()) << "the three-state tick is stored";

    const auto volumes = registry_.newTopicOfClassNamed("FileSystemTopic");
    auto& fileSystems = dynamic_cast<FileSystemTopic&>(*volumes);
    QComboBox& mode = test::control<QComboBox>(pageOf(fileSystems), QStringLiteral("freeDefinitionMode"));
    // Exactly three entries, so index 2 below is the last mode.
    ASSERT_EQ(mode.count(), 3) << "one entry per mode, 0 to 2";
    // The pop-up is enabled only when the topic reports purgable-size support, and it always shows
    // the topic's current mode.
    EXPECT_EQ(mode.isEnabled(), fileSystems.isSupportingPurgableSize());
    EXPECT_EQ(mode.currentIndex(), fileSystems.freeDefinitionMode());
    // The write is checked only where the pop-up is enabled. On other machines the test covers
    // only its presence and state.
    if (fileSystems.isSupportingPurgableSize()) {
        mode.setCurrentIndex(2);
        emit mode.activated(2);
        EXPECT_EQ(stored("FileSystemTopic-FreeDefinitionMode")->integerValue(), 2);
        EXPECT_EQ(mode.currentIndex(), 2);
    }
}

}  // namespace
