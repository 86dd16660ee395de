/*
 * Checks DiskTopic's table of disk rows against a fake disk registry and a write-counting settings
 * store: the first-start default, how stored identifications merge with present disks, what each
 * selection change, hot-plug announcement and row drop writes, and how the graph options are read
 * and written. DiskPage puts the disks and the stored list in place before calling init, so the
 * topic builds its rows from both. Tests then read the rows as rowTexts strings and the setting as
 * texts, with its write count.
 */
#include "configuration/DiskTopic.h"

#include <gtest/gtest.h>

#include "configuration/KVXTopicClassRegistry.h"
#include "foundation/KVXHostUserDefaults.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXPreferencesStore.h"
#include "tests/configuration/DeviceTopicFixture.h"
#include "tests/support/FakeDiskRegistrySource.h"
#include "tests/support/TestServices.h"
#include "tests/support/ValueLists.h"

using namespace vantrel;

namespace {

// Identifications join name and serial in parentheses, so fakeDisk("sda", "Disk A", "S1") is
// expected as "Disk A (S1)", in the registry's order.
TEST(DiskTopicTest, TheFirstStartFollowsEveryAttachedDiskInTheSystemsOrder) {
    test::TestServices services;
    test::InstalledDiskRegistry registry;
    registry->disks = {test::fakeDisk("sda", "Disk A", "S1"), test::fakeDisk("sdb", "Disk B", "S2")};

    // The topic is made by class name, so this also checks that DiskTopic is registered under that
    // name; the ASSERT stops the test before a topic of another type is used.
    auto topic = KVXTopicClassRegistry::shared().newTopicOfClassNamed("DiskTopic");
    ASSERT_NE(dynamic_cast<DiskTopic*>(topic.get()), nullptr);
    topic->setupInitialDefaultSetOfMonitoredItems();
    const auto stored = services.preferences->copyDomain("com.veltrax.demo.vantrel", KVXPreferencesScope::CurrentHost);
    EXPECT_EQ(test::texts(KVXFind(stored, "DiskTopic-MonitoredDisks")),
              (std::vector<std::string>{"Disk A (S1)", "Disk B (S2)"}));

    // No disk at all: an empty list, written all the same.
    registry->disks.clear();
    // A second first start after the registry empties replaces the earlier list with an empty
    // array; the ASSERT keeps the next line from reading through a null pointer.
    topic->setupInitialDefaultSetOfMonitoredItems();
    const auto none = services.preferences->copyDomain("com.veltrax.demo.vantrel", KVXPreferencesScope::CurrentHost);
    ASSERT_NE(KVXFind(none, "DiskTopic-MonitoredDisks"), nullptr);
    EXPECT_TRUE(KVXFind(none, "DiskTopic-MonitoredDisks")->arrayValue().empty());
}

using Rows = std::vector<std::string>;

// Disks "A", "B", "C"... present under their identification "X (sX)".
std::string disk(const std::string& letter) { return letter + " (s" + letter + ")"; }

// Members are built in declaration order (services, registry, topic), so the store and the
// registry exist before the topic, and init runs only in the body, after the disks and the stored
// setting are in place. set() clears the write counts, so writes() counts only what the topic
// itself writes.
struct DiskPage {
    // For letter "A" the fake disk has device "sdA", name "A" and serial "sA", which gives the
    // identification "A (sA)" that disk() builds.
    explicit DiskPage(std::initializer_list<const char*> present, std::optional<KVXValue> stored = std::nullopt) {
        for (const char* letter : present)
            registry->disks.push_back(test::fakeDisk(std::string("sd") + letter, letter, std::string("s") + letter));
        if (stored) services.set("DiskTopic-MonitoredDisks", *stored);
        topic.init(nullptr);
    }
    Rows rows() { return test::rowTexts(topic.diskDescriptions()); }
    std::vector<std::string> written() { return services.storedTexts("DiskTopic-MonitoredDisks"); }
    int writes() { return services.writes("DiskTopic-MonitoredDisks"); }

    test::DeviceTopicServices services;
    test::InstalledDiskRegistry registry;
    DiskTopic topic;
};

KVXArray diskList(std::initializer_list<const char*> letters) {
    KVXArray list;
    for (const char* letter : letters) list.emplace_back(disk(letter));
    return list;
}

// A row text such as "B (sB) -*" means stored but absent, selected. Stored identifications come
// first, in stored order and selected, and present disks that are not stored follow unselected. A
// duplicate stored entry gives one row. A setting that is not an array, and elements that are not
// text or are empty, are passed over.
TEST(DiskTopicTest, StoredDisksComeFirstSelectedAndPresentOnesFollowUnselected) {
    struct Case {
        const char* name;
        std::initializer_list<const char*> present;
        std::optional<KVXValue> stored;
        Rows rows;
    };
    const Case cases[] = {
        {"stored [B, A], present {A, C}", {"A", "C"}, diskList({"B", "A"}), {"B (sB) -*", "A (sA) +*", "C (sC) + "}},
        {"nothing stored", {"A"}, std::nullopt, {"A (sA) + "}},
        {"no disk present", {}, diskList({"A"}), {"A (sA) -*"}},
        {"a disk stored twice is one row", {"A"}, diskList({"A", "B", "A"}), {"A (sA) +*", "B (sB) -*"}},
        {"a setting that is no list", {"A"}, KVXValue("A (sA)"), {"A (sA) + "}},
        {"elements that are no text or empty",
         {"A"},
         KVXArray{KVXValue(3), KVXValue(""), KVXValue(disk("A"))},
         {"A (sA) +*"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiskPage page(c.present, c.stored);
        EXPECT_EQ(page.rows(), c.rows);
        EXPECT_EQ(page.writes(), 0);  // building the list writes nothing
    }

    // Writing gives the selected rows in table order; a duplicate is gone.
    DiskPage page({"A"}, diskList({"B", "A", "B"}));
    // Stored [B, A, B] gives the rows B and A, so the write holds the selected rows in table order
    // with B once.
    page.topic.updateDiskDefaults();
    EXPECT_EQ(page.written(), (std::vector<std::string>{disk("B"), disk("A")}));
}

TEST(DiskTopicTest, EverySelectionChangeWritesTheListOnce) {
    DiskPage page({"A", "C"}, diskList({"B", "A"}));
    // Deselecting the absent disk drops it from the setting at once.
    page.topic.setEnabledDiskMonitoringAtIndex(false, 0);
    EXPECT_EQ(page.written(), (std::vector<std::string>{disk("A")}));
    EXPECT_EQ(page.writes(), 1);
    // Row 2 is C, present and unselected; selecting it appends C after A with one more write.
    page.topic.setEnabledDiskMonitoringAtIndex(true, 2);
    EXPECT_EQ(page.written(), (std::vector<std::string>{disk("A"), disk("C")}));
    EXPECT_EQ(page.writes(), 2);
    page.topic.setEnabledDiskMonitoringAtIndex(true, 3);  // beyond the end: ignored
    EXPECT_EQ(page.writes(), 2);

    // The select buttons: tag 0 all, tag 1 none; one write each.
    page.topic.selectDisks(0);
    EXPECT_EQ(page.written(), (std::vector<std::string>{disk("B"), disk("A"), disk("C")}));
    EXPECT_EQ(page.writes(), 3);
    page.topic.selectDisks(1);
    EXPECT_TRUE(page.written().empty());
    EXPECT_EQ(page.writes(), 4);
    EXPECT_EQ(page.rows(), (Rows{"B (sB) - ", "A (sA) + ", "C (sC) + "}));  // rows stay
}

// The steps run in order on one page, so each expected row list builds on the one before. A known
// disk only changes its presence sign and keeps its selection. An unknown added disk is appended
// unselected. Removing an unknown disk, a type other than "Disk", a missing type or ID, or an ID
// that is not text changes nothing.
TEST(DiskTopicTest, HotPlugTurnsRowsPresentOrAbsentAndAddsUnknownDisksUnselected) {
    DiskPage page({"A"}, diskList({"B", "A"}));
    struct Step {
        const char* name;
        bool added;
        KVXDictionary userInfo;
        Rows rows;
    };
    const Step steps[] = {
        {"a known disk plugged in", true, {{"Type", "Disk"}, {"ID", disk("B")}}, {"B (sB) +*", "A (sA) +*"}},
        {"an unknown disk plugged in",
         true,
         {{"Type", "Disk"}, {"ID", disk("C")}},
         {"B (sB) +*", "A (sA) +*", "C (sC) + "}},
        {"a known disk removed", false, {{"Type", "Disk"}, {"ID", disk("A")}}, {"B (sB) +*", "A (sA) -*", "C (sC) + "}},
        {"an unknown disk removed",
         false,
         {{"Type", "Disk"}, {"ID", disk("D")}},
         {"B (sB) +*", "A (sA) -*", "C (sC) + "}},
        {"an interface", true, {{"Type", "Net"}, {"ID", "eth0"}}, {"B (sB) +*", "A (sA) -*", "C (sC) + "}},
        {"no type", true, {{"ID", disk("E")}}, {"B (sB) +*", "A (sA) -*", "C (sC) + "}},
        {"no ID", true, {{"Type", "Disk"}}, {"B (sB) +*", "A (sA) -*", "C (sC) + "}},
        {"an ID that is no text", true, {{"Type", "Disk"}, {"ID", 5}}, {"B (sB) +*", "A (sA) -*", "C (sC) + "}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        test::announceEquipment(step.added, step.userInfo);
        EXPECT_EQ(page.rows(), step.rows);
    }
    EXPECT_EQ(page.writes(), 0);  // presence is not stored

    // A destroyed topic hears nothing more.
    auto topic = std::make_unique<DiskTopic>();
    // A second topic is made so its observers can be counted: destroying it must take exactly two
    // observers off the notification center.
    topic->init(nullptr);
    const std::size_t observers = KVXServices::current().notifications->observerCount();
    topic.reset();
    EXPECT_EQ(KVXServices::current().notifications->observerCount(), observers - 2);
}

// All five stored disks are absent. Moving rows 0 and 2 to drop row 4 keeps rows 1 and 3 ahead of
// the drop point and puts 0 and 2 just before old row 4, in table order: 1, 3, 0, 2, 4, written
// once.
TEST(DiskTopicTest, DroppedRowsMoveWithPlaceholdersAndAreWritten) {
    DiskPage page({}, diskList({"0", "1", "2", "3", "4"}));
    EXPECT_TRUE(page.topic.acceptDrop(page.topic.diskDescriptions(), {0, 2}, 4));
    EXPECT_EQ(page.written(), (std::vector<std::string>{disk("1"), disk("3"), disk("0"), disk("2"), disk("4")}));
    EXPECT_EQ(page.writes(), 1);

    // Another table's rows and indexes out of range are refused, nothing written.
    KVXDeviceRowList other("DiskIdentification", "DiskIndexSet");
    // A list with the same keys that is not the topic's own table is refused. With five rows,
    // index 5 and drop row 6 are out of range; drop row 5 would mean after the last row.
    EXPECT_FALSE(page.topic.acceptDrop(other, {0}, 1));
    EXPECT_FALSE(page.topic.acceptDrop(page.topic.diskDescriptions(), {5}, 0));
    EXPECT_FALSE(page.topic.acceptDrop(page.topic.diskDescriptions(), {0}, 6));
    EXPECT_EQ(page.writes(), 1);
}

// A stored true for opposed graphs gives display style index 1. The absent zoom setting gives
// index 0 and is written back as false at init. Each index setter writes its key and tells
// property observers the property's name, in call order.
TEST(DiskTopicTest, GraphOptionsAreReadAtCreationWrittenBackAndSetByIndex) {
    test::DeviceTopicServices services;
    services.set("DiskTopic-ShowOpposedGraphs", KVXValue(true));
    DiskTopic topic;
    topic.init(nullptr);
    EXPECT_EQ(topic.indexOfGraphDisplayStyle(), 1);
    EXPECT_EQ(topic.indexOfGraphZoomMode(), 0);
    EXPECT_EQ(services.stored("DiskTopic-ShowLocallyZoomedGraphs"), KVXValue(false));  // absent: written as false

    std::vector<std::string> told;
    topic.addPropertyObserver([&](std::string_view name) { told.emplace_back(name); });
    topic.setIndexOfGraphZoomMode(1);
    topic.setIndexOfGraphDisplayStyle(0);
    EXPECT_TRUE(topic.showsLocallyZoomedGraphs());
    EXPECT_FALSE(topic.showsOpposedGraphs());
    EXPECT_EQ(services.stored("DiskTopic-ShowLocallyZoomedGraphs"), KVXValue(true));
    EXPECT_EQ(services.stored("DiskTopic-ShowOpposedGraphs"), KVXValue(false));
    EXPECT_EQ(told, (std::vector<std::string>{"showsLocallyZoomedGraphs", "showsOpposedGraphs"}));
}

// With [Z] stored and A, B and C present, the first start replaces the list with every present
// disk in one write and selects every row; Z's row is gone.
TEST(DiskTopicTest, TheFirstStartWritesEveryDiskInOneWrite) {
    DiskPage page({"A", "B", "C"}, diskList({"Z"}));
    page.topic.setupInitialDefaultSetOfMonitoredItems();
    EXPECT_EQ(page.writes(), 1);
    EXPECT_EQ(page.written(), (std::vector<std::string>{disk("A"), disk("B"), disk("C")}));
    EXPECT_EQ(page.rows(), (Rows{"A (sA) +*", "B (sB) +*", "C (sC) +*"}));
}

}  // namespace
