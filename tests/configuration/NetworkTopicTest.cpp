/*
 * Tests the network topic's interface list, the selection it stores under
 * "NetworkTopic-MonitoredNetInterfaces", its reaction to announced equipment and its display
 * options. `NetworkPage` swaps the global interface-kind source for a fixed one, fills a fake
 * interface table, optionally stores a selection and only then creates and inits the topic, so
 * `init` sees all of it. Its helpers read the rows as `test::rowTexts` strings and the stored list
 * and its write count from the fake services.
 */
#include "configuration/NetworkTopic.h"

#include <gtest/gtest.h>

#include <map>

#include "instruments/KVXSources.h"
#include "tests/configuration/DeviceTopicFixture.h"
#include "tests/support/FakeNetworkInterfaceSource.h"
#include "tests/support/ValueLists.h"

using namespace vantrel;

namespace {

using Rows = std::vector<std::string>;

// The network page over a fake interface table in which eth0, wlan0 (named
// by their kind), veth0 (a virtual link without a kind of its own) and lo
// are up with an address.
struct NetworkPage {
    explicit NetworkPage(std::optional<KVXValue> stored,
                         std::initializer_list<const char*> up = {"eth0", "wlan0", "veth0", "lo"}) {
        // Installed before the topic exists, and the old source kept, so the destructor can put it
        // back.
        kinds = std::make_shared<test::FixedNetInterfaceKinds>();
        previousKinds = KVXSources::current().netInterfaceKinds;
        KVXSources::current().netInterfaceKinds = kinds;
        // Interface indexes are numbered from 1 in the order the names are given.
        std::uint32_t index = 1;
        for (const char* name : up) table->interface(name, index++).addresses.ipv4 = {"192.0.2.1"};
        // Stored before the topic is made because `init` reads the selection.
        if (stored) services.set("NetworkTopic-MonitoredNetInterfaces", *stored);
        topic = std::make_unique<NetworkTopic>();
        topic->init(nullptr);
    }
    // The topic is destroyed while the fixed kinds are still installed; only then is the previous
    // source restored.
    ~NetworkPage() {
        topic.reset();
        KVXSources::current().netInterfaceKinds = previousKinds;
    }
    Rows rows() { return test::rowTexts(topic->interfaceDescriptions()); }
    std::vector<std::string> written() { return services.storedTexts("NetworkTopic-MonitoredNetInterfaces"); }
    int writes() { return services.writes("NetworkTopic-MonitoredNetInterfaces"); }
    std::string displayName(std::size_t row) {
        return topic->interfaceDescriptions().textAt(row, KVXDeviceRowList::kDisplayNameKey);
    }

    test::DeviceTopicServices services;
    test::InstalledNetworkInterfaceSource table;
    std::shared_ptr<test::FixedNetInterfaceKinds> kinds;
    std::shared_ptr<KVXNetInterfaceKindSource> previousKinds;
    std::unique_ptr<NetworkTopic> topic;
};

TEST(NetworkTopicTest, InterfacesWithoutANameOfTheirKindAreListedOnlyWhenStored) {
    struct Case {
        const char* name;
        std::optional<KVXValue> stored;
        Rows rows;
        std::vector<std::string> displayNames;
    };
    // With nothing stored, only eth0 and wlan0, which have a name of their kind, are listed; veth0
    // and lo appear only when stored. Stored names come first in stored order, then offered ones
    // not stored. A duplicated name gives one row, and a dictionary instead of a list counts as
    // nothing stored.
    const Case cases[] = {
        {"nothing stored", std::nullopt, {"eth0 + ", "wlan0 + "}, {"Ethernet", "Wi-Fi"}},
        {"a stored virtual link and a stored interface gone",
         KVXValue(test::strings({"veth0", "wg9", "wlan0"})),
         {"veth0 +*", "wg9 -*", "wlan0 +*", "eth0 + "},
         {"Link 'veth0'", "Network interface wg9", "Wi-Fi", "Ethernet"}},
        {"stored loopback",
         KVXValue(test::strings({"lo"})),
         {"lo -*", "eth0 + ", "wlan0 + "},
         {"Network interface lo", "Ethernet", "Wi-Fi"}},
        {"stored twice", KVXValue(test::strings({"eth0", "eth0"})), {"eth0 +*", "wlan0 + "}, {"Ethernet", "Wi-Fi"}},
        {"no list", KVXValue(KVXDictionary{{"eth0", true}}), {"eth0 + ", "wlan0 + "}, {"Ethernet", "Wi-Fi"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkPage page(c.stored);
        EXPECT_EQ(page.rows(), c.rows);
        std::vector<std::string> names;
        for (std::size_t row = 0; row < c.rows.size(); ++row) names.push_back(page.displayName(row));
        EXPECT_EQ(names, c.displayNames);
    }
}

// Trace: disabling row 0 (wg9) writes [eth0]; tag 0 writes every row in table order; tag 1 writes
// an empty list. That makes three writes, one per action.
TEST(NetworkTopicTest, SelectionWritesTheDeviceNamesInTableOrderOncePerAction) {
    NetworkPage page(KVXValue(test::strings({"wg9", "eth0"})));
    ASSERT_EQ(page.rows(), (Rows{"wg9 -*", "eth0 +*", "wlan0 + "}));
    page.topic->setEnabledInterfaceMonitoringAtIndex(false, 0);
    EXPECT_EQ(page.written(), (std::vector<std::string>{"eth0"}));
    page.topic->selectInterfaces(0);
    EXPECT_EQ(page.written(), (std::vector<std::string>{"wg9", "eth0", "wlan0"}));
    page.topic->selectInterfaces(1);
    EXPECT_TRUE(page.written().empty());
    EXPECT_EQ(page.writes(), 3);

    // Selecting all again is the fourth write; dropping row 2 (wlan0) at index 0 reorders the list
    // and is the fifth.
    page.topic->selectInterfaces(0);
    EXPECT_TRUE(page.topic->acceptDrop(page.topic->interfaceDescriptions(), {2}, 0));
    EXPECT_EQ(page.written(), (std::vector<std::string>{"wlan0", "wg9", "eth0"}));
    EXPECT_EQ(page.writes(), 5);
}

// veth1 has no kind and eth1 does, so only eth1 gains a row; wg9 was stored and now shows as
// present. tap3 is unknown and "Disk" equipment is ignored. None of these announcements writes the
// selection.
TEST(NetworkTopicTest, PluggedInterfacesAreOfferedOnlyWithANameOfTheirKind) {
    NetworkPage page(KVXValue(test::strings({"wg9"})));
    test::announceEquipment(true, "Net", "veth1");  // no kind: not offered
    test::announceEquipment(true, "Net", "eth1");
    test::announceEquipment(true, "Net", "wg9");
    test::announceEquipment(false, "Net", "eth0");
    test::announceEquipment(false, "Net", "tap3");  // unknown: nothing
    test::announceEquipment(true, "Disk", "sdb");   // not an interface
    EXPECT_EQ(page.rows(), (Rows{"wg9 +*", "eth0 - ", "wlan0 + ", "eth1 + "}));
    EXPECT_EQ(page.displayName(3), "Ethernet");
    EXPECT_EQ(page.writes(), 0);
}

// The stored integer 1 for local zoom is read as mode index 1 and written back as a boolean. The
// absent opposed-graphs key is written as false, and style index 1 later stores it as true.
TEST(NetworkTopicTest, DisplayOptionsAreReadWrittenBackAndSet) {
    test::DeviceTopicServices services;
    services.set("NetworkTopic-ShowReadingsAsBits", KVXValue(true));
    services.set("NetworkTopic-ShowLocallyZoomedGraphs", KVXValue(1));
    NetworkTopic topic;
    topic.init(nullptr);
    EXPECT_TRUE(topic.showsReadingsAsBits());
    EXPECT_EQ(topic.indexOfGraphZoomMode(), 1);
    EXPECT_EQ(topic.indexOfGraphDisplayStyle(), 0);
    EXPECT_EQ(services.stored("NetworkTopic-ShowLocallyZoomedGraphs"), KVXValue(true));  // written back as a boolean
    EXPECT_EQ(services.stored("NetworkTopic-ShowOpposedGraphs"), KVXValue(false));

    topic.setShowsReadingsAsBits(false);
    topic.setIndexOfGraphDisplayStyle(1);
    EXPECT_EQ(services.stored("NetworkTopic-ShowReadingsAsBits"), KVXValue(false));
    EXPECT_EQ(services.stored("NetworkTopic-ShowOpposedGraphs"), KVXValue(true));
}

// The stored veth0 is not offered, so the first start replaces the list with eth0 and wlan0 in a
// single write.
TEST(NetworkTopicTest, TheFirstStartFollowsEveryOfferedInterfaceInOneWrite) {
    NetworkPage page(KVXValue(test::strings({"veth0"})));
    page.topic->setupInitialDefaultSetOfMonitoredItems();
    EXPECT_EQ(page.written(), (std::vector<std::string>{"eth0", "wlan0"}));
    EXPECT_EQ(page.writes(), 1);
}

}  // namespace
