/*
 * Tests how ActivityTopic builds, stores and reorders its disk and network-interface rows, using a
 * fake I/O registry and fake stored settings. ActivityPage saves the current KVXSources and
 * installs a copy that uses the fake registry and fixed interface kinds. It stores any given lists
 * under the topic's keys, then creates the topic and calls init. On destruction it restores the
 * saved sources. The tests compare row texts from test::rowTexts and count writes of the two
 * stored arrays. They cover ordering from stored and present devices, edits and drops, hot plug,
 * and the first-start defaults.
 */
#include "configuration/ActivityTopic.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "instruments/KVXSources.h"
#include "tests/configuration/DeviceTopicFixture.h"
#include "tests/support/FakeDiskRegistrySource.h"
#include "tests/support/FakeIORegistrySource.h"

using namespace vantrel;

namespace {

using Rows = std::vector<std::string>;

// The fake disks and, under "net", interfaces with a statistics block of
// twenty bytes (lo has none, and so no light).
class DiskAndNetRegistrySource : public test::FakeDiskRegistrySource {
public:
    // Both kinds are listed so the topic reads the disk subtree and the interface subtree from one
    // source.
    std::vector<std::string> kinds() const override { return {"block", "net"}; }
    void buildSubtree(std::string_view kind, std::vector<KVXIORegistryRecord>& records) override {
        // Any kind other than "net" is built by the base disk fake unchanged.
        if (kind != "net") return test::FakeDiskRegistrySource::buildSubtree(kind, records);
        // Clearing first means each rebuild lists the current interfaces exactly once, including
        // names a test appends later.
        records.clear();
        for (const std::string& name : interfaces) {
            KVXDictionary properties{{"BSD Name", KVXValue(name)}};
            // Only "lo" is left without a statistics block; the tests expect it never to appear as
            // a row.
            if (name != "lo")
                properties.emplace("IONetworkData",
                                   KVXDictionary{{"IONetworkStatsKey", KVXDictionary{{"Data", KVXData(20, 0)}}}});
            records.push_back(test::registryRecord(name, "", "IONetworkInterface", name, std::move(properties)));
        }
    }
    // The tests may append to this list before announcing a hot plug, so the next build of the
    // "net" subtree includes the new name.
    std::vector<std::string> interfaces{"lo", "eth0", "wlan0", "veth0"};
};

// Builds one stored element in the shape the topic reads and writes, for example light("A (1)",
// false).
KVXDictionary light(KVXValue identification, KVXValue threeState) {
    return {{"Identification", std::move(identification)}, {"TriState", std::move(threeState)}};
}

struct ActivityPage {
    // The sources are installed and the stored values set before the topic exists, so init sees
    // the fake devices and the stored lists; a null optional leaves its key unset.
    ActivityPage(std::optional<KVXValue> disks, std::optional<KVXValue> interfaces) {
        registry->disks = {test::fakeDisk("sda", "A", "1"), test::fakeDisk("sdc", "C", "3")};
        previous = KVXSources::current();
        KVXSources sources = previous;
        sources.ioRegistry = registry;
        sources.netInterfaceKinds = std::make_shared<test::FixedNetInterfaceKinds>();
        KVXSources::install(sources);
        if (disks) services.set("ActivityTopic-MonitoredDisks", *disks);
        if (interfaces) services.set("ActivityTopic-MonitoredNetInterfaces", *interfaces);
        topic = std::make_unique<ActivityTopic>();
        topic->init(nullptr);
    }
    // The topic is destroyed while the fake sources are still installed; only then is the saved
    // state restored.
    ~ActivityPage() {
        topic.reset();
        KVXSources::install(previous);
    }
    Rows disks() { return test::rowTexts(topic->diskDescriptions()); }
    Rows interfaces() { return test::rowTexts(topic->interfaceDescriptions()); }
    KVXValue written(const char* key) {
        return services.stored(std::string("ActivityTopic-") + key).value_or(KVXValue());
    }
    // Writes of both lists, which always go together.
    std::pair<int, int> writes() {
        return {services.writes("ActivityTopic-MonitoredDisks"),
                services.writes("ActivityTopic-MonitoredNetInterfaces")};
    }

    test::DeviceTopicServices services;
    std::shared_ptr<DiskAndNetRegistrySource> registry = std::make_shared<DiskAndNetRegistrySource>();
    KVXSources previous;
    std::unique_ptr<ActivityTopic> topic;
};

TEST(ActivityTopicTest, StoredLightsComeFirstAndInterfacesNeedALightAndADisplayName) {
    struct Case {
        const char* name;
        std::optional<KVXValue> disks, interfaces;
        Rows diskRows, interfaceRows;
    };
    // Each case builds a fresh page; rows are compared by text. In the second case B comes first
    // even though it is not present, A follows in stored order, and C, present but not stored, is
    // appended.
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, {"A (1) + 2", "C (3) + 2"}, {"eth0 + 2", "wlan0 + 2"}},
        {"stored [B, A] with present {A, C}",
         KVXValue(KVXArray{light("B (2)", true), light("A (1)", false)}),
         std::nullopt,
         {"B (2) -*3", "A (1) +*2", "C (3) + 2"},
         {"eth0 + 2", "wlan0 + 2"}},
        {"elements of the wrong kind are skipped, a three-state flag that is no boolean is false",
         KVXValue(KVXArray{KVXValue("A (1)"), light(5, true), KVXValue(KVXDictionary{{"TriState", true}}),
                           light("C (3)", "yes"), light("C (3)", true)}),
         std::nullopt,
         {"C (3) +*2", "A (1) + 2"},
         {"eth0 + 2", "wlan0 + 2"}},
        {"stored interfaces without light or display name are dropped",
         std::nullopt,
         KVXValue(KVXArray{light("eth9", true), light("veth0", false), light("lo", false), light("wlan0", true)}),
         {"A (1) + 2", "C (3) + 2"},
         {"wlan0 +*3", "eth0 + 2"}},
        {"no lists",
         KVXValue("A (1)"),
         KVXValue(KVXDictionary{}),
         {"A (1) + 2", "C (3) + 2"},
         {"eth0 + 2", "wlan0 + 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActivityPage page(c.disks, c.interfaces);
        EXPECT_EQ(page.disks(), c.diskRows);
        EXPECT_EQ(page.interfaces(), c.interfaceRows);
        // Reading and building the lists never writes either stored array.
        EXPECT_EQ(page.writes(), std::make_pair(0, 0));
    }
}

TEST(ActivityTopicTest, EitherListWritesBothArraysOfSelectedLights) {
    ActivityPage page(KVXValue(KVXArray{light("B (2)", true)}),
                      KVXValue(KVXArray{light("eth9", true), light("wlan0", false)}));
    // One change to the interface list writes both arrays once; eth9 is stored but not in the
    // registry, so the written list drops it.
    page.topic->setInterface3StateAtIndex(true, 0);
    EXPECT_EQ(page.writes(), std::make_pair(1, 1));
    EXPECT_EQ(page.written("MonitoredNetInterfaces"), KVXValue(KVXArray{light("wlan0", true)}));  // eth9 is gone
    EXPECT_EQ(page.written("MonitoredDisks"), KVXValue(KVXArray{light("B (2)", true)}));

    // After these four edits the expected arrays show what each call writes, and each array has
    // been written four times.
    page.topic->setEnabledDiskMonitoringAtIndex(true, 2);
    EXPECT_EQ(page.written("MonitoredDisks"), KVXValue(KVXArray{light("B (2)", true), light("C (3)", false)}));
    page.topic->selectInterfaces(1);
    EXPECT_EQ(page.written("MonitoredNetInterfaces"), KVXValue(KVXArray{}));
    page.topic->selectDisks(0);
    EXPECT_EQ(page.written("MonitoredDisks"),
              KVXValue(KVXArray{light("B (2)", true), light("A (1)", false), light("C (3)", false)}));
    EXPECT_EQ(page.writes(), std::make_pair(4, 4));

    // Drops: each table takes only its own rows.
    EXPECT_TRUE(page.topic->acceptDrop(page.topic->diskDescriptions(), {2}, 0));
    // Moving row 2 (C) to index 0 puts it first, and the accepted drop is the fifth write of both
    // arrays.
    EXPECT_EQ(page.disks(), (Rows{"C (3) +*2", "B (2) -*3", "A (1) +*2"}));
    EXPECT_FALSE(page.topic->acceptDrop(page.topic->interfaceDescriptions(), {2}, 0));  // it has two rows
    KVXDeviceRowList foreign("DiskIdentification", "ActivityIndexSet");
    // A row list of another kind is refused even with a valid index.
    EXPECT_FALSE(page.topic->acceptDrop(foreign, {0}, 0));
    EXPECT_EQ(page.writes(), std::make_pair(5, 5));
}

TEST(ActivityTopicTest, HotPlugGoesToTheListOfItsType) {
    ActivityPage page(KVXValue(KVXArray{light("B (2)", true)}), std::nullopt);
    // B is already in the list and is not added twice. D is appended. The removal of eth0 changes
    // its row. veth1, the "Usb" type and a dictionary without a name add nothing.
    test::announceEquipment(true, "Disk", "B (2)");
    test::announceEquipment(true, "Disk", "D (4)");
    test::announceEquipment(false, "Net", "eth0");
    test::announceEquipment(true, "Net", "veth1");  // no light: not offered
    test::announceEquipment(true, "Usb", "wlan0");
    test::announceEquipment(true, KVXDictionary{{"Type", "Net"}});
    EXPECT_EQ(page.disks(), (Rows{"B (2) +*3", "A (1) + 2", "C (3) + 2", "D (4) + 2"}));
    EXPECT_EQ(page.interfaces(), (Rows{"eth0 - 2", "wlan0 + 2"}));

    // The registry must list eth1 before the announcement because rows are built from registry
    // records.
    page.registry->interfaces.push_back("eth1");
    test::announceEquipment(true, "Net", "eth1");
    EXPECT_EQ(page.interfaces(), (Rows{"eth0 - 2", "wlan0 + 2", "eth1 + 2"}));
    EXPECT_EQ(page.topic->interfaceDescriptions().textAt(2, KVXDeviceRowList::kDisplayNameKey), "Ethernet");
    EXPECT_EQ(page.writes(), std::make_pair(0, 0));
}

// With nothing stored, the first start writes every present disk, then every lit interface, each
// with its TriState false, in one write per array.
TEST(ActivityTopicTest, TheFirstStartLightsEveryDiskThenEveryInterfaceInOneWrite) {
    ActivityPage page(std::nullopt, std::nullopt);
    page.topic->setupInitialDefaultSetOfMonitoredItems();
    EXPECT_EQ(page.writes(), std::make_pair(1, 1));
    EXPECT_EQ(page.written("MonitoredDisks"), KVXValue(KVXArray{light("A (1)", false), light("C (3)", false)}));
    EXPECT_EQ(page.written("MonitoredNetInterfaces"), KVXValue(KVXArray{light("eth0", false), light("wlan0", false)}));

    // A second topic reads this stored flag at init, and its setter writes the new value back
    // under the same key.
    page.services.set("ActivityTopic-UseUpDownNetworkIcons", KVXValue(true));
    ActivityTopic other;
    other.init(nullptr);
    EXPECT_TRUE(other.usesUpDownNetworkMarkers());
    other.setUsesUpDownNetworkMarkers(false);
    EXPECT_EQ(page.written("UseUpDownNetworkIcons"), KVXValue(false));
}

}  // namespace
