/*
 * Tests drive the network monitor item through fakes: a manual run-loop clock, a fake interface
 * table, a configuration store, an HTTP client and a status bar, which the fixture installs into
 * the current services and sources. Each test builds an item, often hands it a list of interface
 * names through the user-default handler, then moves the clock and calls tick to sample the
 * instruments and update the item. It then reads back menu rows, menu bar cells, counts and logged
 * lines. Hot-plug and network changes arrive as posted notifications and store changes, and their
 * timers fire only as the clock advances.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "agent/KVXGraphMenuView.h"
#include "agent/KVXNetMonitorItem.h"
#include "agent/KVXTextPairView.h"
#include "foundation/CDP.h"
#include "foundation/KVXApplicationDelegate.h"
#include "foundation/KVXBundle.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXMessages.h"
#include "foundation/KVXNotificationCenter.h"
#include "foundation/KVXPreferencesStore.h"
#include "instruments/KVXNetInterfaceKindSource.h"
#include "instruments/KVXNetInterfaceInstrument.h"
#include "instruments/KVXSources.h"
#include "instruments/KVXWANIPAddress.h"
#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXMenu.h"
#include "menubar/KVXMenuBarView.h"
#include "menubar/KVXTextMenuBarCell.h"
#include "tests/support/FakeHTTPClient.h"
#include "tests/support/FakeNetworkConfigurationStore.h"
#include "tests/support/FakeNetworkInterfaceSource.h"
#include "tests/support/FixedTextMeasurer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServices.h"
#include "tests/support/TestStatusBar.h"

using namespace vantrel;

namespace {

using Texts = std::vector<std::string>;
using Counts = std::vector<std::size_t>;
using Kind = KVXNetInterfaceKind;

// The diagnostics log of a running agent.
class RecordingDelegate : public KVXApplicationDelegate {
public:
    void appendDiagnosticLogMessage(std::string_view message) override { messages.emplace_back(message); }
    // Counts messages that contain the fragment anywhere, not whole-line matches. A fragment such
    // as "'usb0'" therefore counts every message naming usb0, and a fragment ending in "\n" only
    // matches messages that carry the newline.
    std::size_t count(std::string_view fragment) const {
        return std::count_if(messages.begin(), messages.end(),
                             [&](const std::string& line) { return line.find(fragment) != std::string::npos; });
    }
    // Every diagnostic message in arrival order; tests compare its size before and after an action
    // to prove nothing more was logged.
    Texts messages;
};

// Same substring counting as RecordingDelegate::count, applied to the lines a KVXLogCapture caught
// while it lived.
std::size_t countLines(const KVXLogCapture& log, std::string_view fragment) {
    return std::count_if(log.lines().begin(), log.lines().end(),
                         [&](const std::string& line) { return line.find(fragment) != std::string::npos; });
}

// Answers kind lookups from a map the fixture fills; a name never added gets
// KVXNetInterfaceKind::none, the same kind tun0 is given explicitly.
class FixedNetInterfaceKinds : public KVXNetInterfaceKindSource {
public:
    KVXNetInterfaceKind kindOfInterfaceWithBSDName(std::string_view name) override {
        const auto it = kinds.find(std::string(name));
        return it == kinds.end() ? KVXNetInterfaceKind::none : it->second;
    }
    std::map<std::string, KVXNetInterfaceKind> kinds;
};

// The item on a manual clock, with a fake interface table, configuration
// store, HTTP client and status bar. The table is read at most every half
// second: tests move the clock on before the item reads it again.
class KVXNetMonitorItemTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order before this body runs. So services, bar, net,
    // kinds and store already exist, and previousSources_ already holds the sources in effect
    // before this constructor replaces them.
    KVXNetMonitorItemTest() {
        KVXServices s = KVXServices::current();
        s.statusBar = bar;
        // Null when the installed run loop is not a KVXManualRunLoop; SetUp asserts on it, since a
        // fatal assertion there stops the test before its body.
        clock = std::dynamic_pointer_cast<KVXManualRunLoop>(s.runLoop);
        // The fake HTTP client gets the manual clock, so the WAN tests can count its requests as
        // the clock advances.
        http = std::make_shared<test::FakeHTTPClient>(clock);
        s.httpClient = http;
        KVXServices::install(s);
        for (bool ipv6 : {false, true})
            services.preferences->setValue(KVXMessages::kAgentIdentifier, KVXPreferencesScope::AnyHost,
                                           KVXWANIPAddress::reflectorKey(0, ipv6), "127.0.0.1");
        KVXSources sources = KVXSources::current();
        sources.netInterfaceKinds = kinds;
        sources.networkConfiguration = store;
        KVXSources::install(sources);
        // Three interfaces get indices 1 to 3: eth0 with IPv4 only, wlan0 with one IPv4 and two
        // IPv6 addresses with one flag value each, and usb0 with no IPv4 and one link-local IPv6.
        // Most tests assume exactly this table.
        addInterface("eth0", Kind::ethernet, {"192.168.1.10"}, {});
        addInterface("wlan0", Kind::wiFi, {"10.0.0.5"}, {"fe80::1", "2001:db8::5"}, {0x20, 0x82});
        addInterface("usb0", Kind::usbEthernet, {}, {"fe80::7"}, {0});
    }
    // Puts back only the two source fields the constructor replaced, taken from the copy made
    // before the constructor ran.
    ~KVXNetMonitorItemTest() override {
        KVXSources restored = KVXSources::current();
        restored.netInterfaceKinds = previousSources_.netInterfaceKinds;
        restored.networkConfiguration = previousSources_.networkConfiguration;
        KVXSources::install(restored);
    }
    void SetUp() override { ASSERT_TRUE(clock); }

    // Registers the kind and creates a table entry with the next index, so the first call gets 1.
    // The flags list runs alongside the IPv6 list here, one value per address.
    void addInterface(const std::string& name, Kind kind, Texts v4, Texts v6, std::vector<std::int32_t> flags = {}) {
        kinds->kinds[name] = kind;
        auto& record = net->interface(name, ++nextIndex_);
        record.addresses = {std::move(v4), std::move(v6), std::move(flags)};
    }
    // Replaces the addresses of an entry that already exists, keeping its index and counters.
    void setAddresses(const std::string& name, Texts v4, Texts v6, std::vector<std::int32_t> flags = {}) {
        net->interface(name).addresses = {std::move(v4), std::move(v6), std::move(flags)};
    }
    // Counters only grow, as real interface counters do, so the item's rates come from the
    // difference between two reads divided by the time between them.
    void addTraffic(const std::string& name, std::uint64_t bytesIn, std::uint64_t bytesOut, std::uint64_t packetsIn,
                    std::uint64_t packetsOut) {
        auto& counters = net->interface(name).statistics;
        counters.bytesReceived += bytesIn;
        counters.bytesSent += bytesOut;
        counters.packetsReceived += packetsIn;
        counters.packetsSent += packetsOut;
    }
    // std::nullopt means no primary interface at all; the loss-of-all-interfaces test uses it.
    void setPrimaryInterface(const std::optional<std::string>& name) { store->setPrimaryInterface(name); }
    // The store announces a change of the global IPv4 state (on the loop's next turn).
    void announceChange() {
        store->postChange();
        // Runs the pending work at once, so the store's notification has reached the item before
        // announceChange returns and no clock time passes.
        clock->runPending();
    }

    // Returns nullptr when initialisation fails, for example when the store cannot be opened. The
    // default configuration is a single text cell.
    std::unique_ptr<KVXNetMonitorItem> makeItem(const KVXArray& codes = {"KVXTextMenuBarCell:2"}) {
        auto item = std::make_unique<KVXNetMonitorItem>();
        if (!item->initWithCellConfiguration(codes)) return nullptr;
        return item;
    }
    std::unique_ptr<KVXNetMonitorItem> makeItemFollowing(const KVXArray& names,
                                                         const KVXArray& codes = {"KVXTextMenuBarCell:2"}) {
        auto item = makeItem(codes);
        // The list is applied only after creation. Because of this order an Internet interface
        // found at creation is already followed and ends up ahead of the listed names.
        if (item) item->handleChangeOfUserDefaultWithKeyValue("NetworkTopic-MonitoredNetInterfaces", names);
        return item;
    }
    // One sampling tick `seconds` after the last: the table is read, then the item updates.
    void tick(KVXNetMonitorItem& item, double seconds = 1.0) {
        // The clock moves first, so the instruments see the elapsed time. With seconds = 1.15, a
        // 2300-byte difference becomes 2000 bytes a second.
        clock->advance(seconds);
        for (const auto& instrument : item.monitorInstruments()) instrument->collectNewSample();
        item.updateInterface();
    }
    static void post(std::string_view name, const std::string& type, const std::string& identification) {
        KVXServices::current().notifications->postNotification(
            name, nullptr, KVXDictionary{{"Type", KVXValue(type)}, {"ID", KVXValue(identification)}});
    }
    static void plugged(const std::string& name, const std::string& type = "Net") {
        // Type "Net" marks network equipment; any other type, such as "Disk", is ignored by the
        // item.
        post("KVXEquipmentWasAddedNotification", type, name);
    }
    static void unplugged(const std::string& name, const std::string& type = "Net") {
        post("KVXEquipmentWasRemovedNotification", type, name);
    }
    static std::string left(const std::weak_ptr<KVXTextPairView>& row) {
        // A row view dropped by a menu rebuild reads as "(gone)" instead of failing, so a stale
        // handle shows up in the compared text.
        auto view = row.lock();
        return view ? view->leftTextCell().stringValue : "(gone)";
    }
    static std::string right(const std::weak_ptr<KVXTextPairView>& row) {
        auto view = row.lock();
        return view ? view->rightTextCell().stringValue : "(gone)";
    }
    static Texts titles(const KVXNetMonitorItem& item) {
        Texts out;
        for (const auto& views : item.menuViewsPerInterface()) out.push_back(left(views.title));
        return out;
    }
    // The menu as "left|right" rows, "graph" and "---".
    static Texts menuRows(const KVXNetMonitorItem& item) {
        // Separators become "---", pair rows become "left|right", graphs "graph", and plain items
        // their title. The width row, tagged kWidthRowTag, is left out so expectations need not
        // list it.
        Texts rows;
        for (const auto& entry : item.menu()->itemArray()) {
            if (entry->isSeparatorItem())
                rows.push_back("---");
            else if (auto pair = std::dynamic_pointer_cast<KVXTextPairView>(entry->view()))
                rows.push_back(pair->leftTextCell().stringValue + "|" + pair->rightTextCell().stringValue);
            else if (std::dynamic_pointer_cast<KVXGraphMenuView>(entry->view()))
                rows.push_back("graph");
            else if (entry->tag() != KVXMonitorItem::kWidthRowTag)
                rows.push_back(entry->title());
        }
        return rows;
    }
    // Text as the menu shows a byte rate with false for the second argument; the menu bar
    // expectations build theirs with true.
    static std::string perSecond(std::uint64_t bytes) {
        return CDP::displayTextForMemorySizeUsingTabStopForUnitSeparation(bytes, false) + "/s";
    }
    static std::string bitsPerSecond(std::uint64_t bytes) {
        return CDP::displayTextAsBitsForMemorySizeUsingTabStopForUnitSeparation(bytes, false) + "/s";
    }
    // The graph's newest pair of values.
    static std::pair<float, float> latest(const KVXGraphMenuView& graph) {
        const KVXBufferedGraph& buffer = graph.bufferedGraph();
        // The newest value is the slot just before currentIndex, wrapping round. With a capacity
        // of 30 and currentIndex 0, it is slot 29.
        const std::size_t at = (buffer.currentIndex() + buffer.capacity() - 1) % buffer.capacity();
        return {buffer.historyValues()[at], (*buffer.secondaryHistoryValues())[at]};
    }
    std::size_t requestCount() const { return http->requests().size(); }

    // Named with the bundle identifier; being declared first, it is in place before the
    // constructor body reads KVXServices::current().
    test::TestServices services{"com.veltrax.demo.vantrelmenu"};
    test::FixedTextMeasurerScope metrics;
    std::shared_ptr<test::TestStatusBar> bar = std::make_shared<test::TestStatusBar>();
    std::shared_ptr<KVXManualRunLoop> clock;
    std::shared_ptr<test::FakeHTTPClient> http;
    // Captured at member initialisation, before the constructor installs the fake kinds and store,
    // so the destructor can restore the originals.
    KVXSources previousSources_ = KVXSources::current();
    test::InstalledNetworkInterfaceSource net;
    std::shared_ptr<FixedNetInterfaceKinds> kinds = std::make_shared<FixedNetInterfaceKinds>();
    std::shared_ptr<test::FakeNetworkConfigurationStore> store =
        std::make_shared<test::FakeNetworkConfigurationStore>();
    RecordingDelegate diagnostics;

private:
    // Only addInterface advances it; an interface removed and added again gets a new index.
    std::uint32_t nextIndex_ = 0;
};

// Rows follow each section's graph: six rate and peak rows, a separator, four totals, a separator.
// A section's rows list skips separators, so rows[0] is Incoming, rows[4] is Peak value in and
// rows[6] is Received.
const Texts kValueLabels = {"Incoming:|",       "Outgoing:|", "Packets in/s:|", "Packets out/s:|", "Peak value in:|",
                            "Peak value out:|", "---",        "Received:|",     "Sent:|",          "Packets received:|",
                            "Packets sent:|",   "---"};

// Builds the rows expected for one interface: its title and address rows, then the graph and the
// shared value labels.
Texts section(const Texts& head) {
    Texts rows = head;
    rows.push_back("graph");
    rows.insert(rows.end(), kValueLabels.begin(), kValueLabels.end());
    return rows;
}

}  // namespace

// Menu layout: address rows per interface, graph, value rows.

TEST_F(KVXNetMonitorItemTest, SectionsHaveARowPerAddressAndAlwaysOneForIPv4) {
    // Every followed interface gets one IPv4 row even without an address (usb0 shows "-"), and one
    // IPv6 row per address: 0, 2 and 1 here.
    auto item = makeItemFollowing(KVXArray{"eth0", "wlan0", "usb0"});
    ASSERT_TRUE(item);
    EXPECT_EQ(item->monitoredInterfaceNames(), (Texts{"eth0", "wlan0", "usb0"}));
    EXPECT_EQ(item->lineCountsIPv4(), (Counts{1, 1, 1}));
    EXPECT_EQ(item->lineCountsIPv6(), (Counts{0, 2, 1}));

    // WAN lookups are off, so no WAN rows sit between the heading and the first section.
    Texts expected = {"Network Interfaces|"};
    for (const Texts& head : {Texts{"Ethernet (eth0)|", "IPv4:|192.168.1.10"},
                              Texts{"Wi-Fi (wlan0)|", "IPv4:|10.0.0.5", "IPv6:|fe80::1", "|2001:db8::5"},
                              Texts{"USB Ethernet (usb0)|", "IPv4:|-", "IPv6:|fe80::7"}}) {
        const Texts rows = section(head);
        expected.insert(expected.end(), rows.begin(), rows.end());
    }
    expected.push_back("Preferences...");
    EXPECT_EQ(menuRows(*item), expected);

    const auto& wlan = item->menuViewsPerInterface()[1];
    EXPECT_EQ(wlan.ipv4Rows.size(), 1u);
    EXPECT_EQ(wlan.ipv6Rows.size(), 2u);
    ASSERT_TRUE(wlan.graph);
    // The menu graph carries a second series, one for each direction, and keeps 30 values.
    EXPECT_TRUE(wlan.graph->usesSecondaryGraph());
    EXPECT_EQ(wlan.graph->capacity(), 30u);

    // The same name twice is followed once; an empty name not at all.
    EXPECT_TRUE(item->addInterfaceWithName("eth0", true));
    EXPECT_FALSE(item->addInterfaceWithName("", false));
    // The repeated eth0 call returned true and the empty name false, yet still three names are
    // followed: duplicates are not added twice.
    EXPECT_EQ(item->monitoredInterfaceNames().size(), 3u);
}

TEST_F(KVXNetMonitorItemTest, NewAddressRebuildsAnOpenMenuOnly) {
    auto item = makeItemFollowing(KVXArray{"eth0"});
    const auto firstTitle = item->menuViewsPerInterface()[0].title.lock();

    // Closed: the counts and rows stay as built.
    setAddresses("eth0", {"192.168.1.10", "192.168.1.11"}, {"fe80::2"}, {0});
    // The clock moves a whole second, past the half-second limit, so this tick reads the new
    // addresses; with the menu closed, nothing is rebuilt.
    tick(*item);
    EXPECT_EQ(item->lineCountsIPv4(), Counts{1});
    EXPECT_EQ(item->menuViewsPerInterface()[0].title.lock(), firstTitle);

    // Open: the next update rebuilds with a row per address.
    item->openAttachedMenu();
    // Opening the menu alone rebuilds it with two IPv4 rows and one IPv6 row, with no tick needed.
    // The title view is a new object, which the weak handle comparison detects.
    EXPECT_EQ(item->lineCountsIPv4(), Counts{2});
    EXPECT_EQ(item->lineCountsIPv6(), Counts{1});
    EXPECT_NE(item->menuViewsPerInterface()[0].title.lock(), firstTitle);
    const auto& views = item->menuViewsPerInterface()[0];
    EXPECT_EQ(right(views.ipv4Rows[1]), "192.168.1.11");
    EXPECT_EQ(left(views.ipv6Rows[0]), "IPv6:");

    // Same addresses again: no rebuild.
    const auto rebuiltTitle = views.title.lock();
    // Unchanged addresses leave the rows as they were: the title locks to the same view as before.
    tick(*item);
    EXPECT_EQ(item->menuViewsPerInterface()[0].title.lock(), rebuiltTitle);
}

TEST_F(KVXNetMonitorItemTest, TitlesNameTheInterfaceOnceAndMarkTheInternet) {
    // A translation that names links by their device name alone.
    test::TempDir bundle;
    // The temporary bundle's translation maps "Link '%@'" to "%@", so an interface of kind none is
    // titled by its device name alone.
    bundle.write("Contents/Resources/xx.lproj/Localizable.strings", test::stringsTable({{"Link '%@'", "%@"}}));
    KVXServices installed = KVXServices::current();
    installed.mainBundle = std::make_shared<KVXBundle>(bundle.path() + "/Contents", std::vector<std::string>{"xx"});
    KVXServices::install(installed);
    addInterface("tun0", Kind::none, {"10.8.0.2"}, {});
    setPrimaryInterface("wlan0");
    auto item = makeItemFollowing(KVXArray{"tun0", "eth0", "wlan0"});
    item->openAttachedMenu();
    tick(*item);
    // Kinds known to the item show their kind name with the device in brackets. The primary
    // interface wlan0 gets the arrow-and-Internet suffix, and each device is named once.
    EXPECT_EQ(titles(*item), (Texts{"tun0", "Ethernet (eth0)", "Wi-Fi (wlan0) \u2194 Internet"}));
}

TEST_F(KVXNetMonitorItemTest, IPv6RowsCarryTheirFlagsAsToolTips) {
    auto item = makeItemFollowing(KVXArray{"wlan0"});
    item->openAttachedMenu();
    tick(*item);
    const auto& rows = item->menuViewsPerInterface()[0].ipv6Rows;
    ASSERT_EQ(rows.size(), 2u);
    // Each tooltip is the address, a colon and its flag words; a flag value with no listed word
    // reads "(standard operation)".
    const Texts expected = {"fe80::1: (standard operation)", "2001:db8::5: tentative, temporary"};
    for (std::size_t n = 0; n < rows.size(); ++n) {
        KVXMenuItem* entry = item->menuItemPresentingTextPairView(rows[n].lock().get());
        ASSERT_TRUE(entry) << n;
        EXPECT_EQ(entry->toolTip(), expected[n]);
    }
    // A null pointer and a view that belongs to no menu item both give nullptr rather than a
    // match.
    EXPECT_EQ(item->menuItemPresentingTextPairView(nullptr), nullptr);
    KVXTextPairView stranger;
    EXPECT_EQ(item->menuItemPresentingTextPairView(&stranger), nullptr);
}

TEST_F(KVXNetMonitorItemTest, IPv6FlagWords) {
    const std::pair<std::int64_t, std::string> cases[] = {
        {0x82, "tentative, temporary"},
        {0, "(standard operation)"},
        {0x20, "(standard operation)"},
        {0x1, "anycast"},
        // Listed order, not bit order: optimistic (0x200) comes before duplicated (0x4).
        {0x204, "optimistic, duplicated"},
        {0x8 | 0x10 | 0x40, "detached, deprecated, autoconf"},
        {0x100 | 0x400 | 0x800, "dynamic, secured"},
    };
    // Words appear in the item's fixed listing order and are joined by ", ". A bit without a word
    // adds nothing, so 0x20 reads the same as 0.
    for (const auto& [flags, words] : cases)
        EXPECT_EQ(KVXNetMonitorItem::localizedIPv6AddressModeDescriptionForFlags(flags), words) << flags;
}

// Values.

TEST_F(KVXNetMonitorItemTest, RatesDivideByTheTimeBetweenTheReads) {
    // Two interfaces, a text cell and a graph cell, so both the per-interface menu values and the
    // summed menu bar values can be checked.
    auto item = makeItemFollowing(KVXArray{"eth0", "wlan0"}, {"KVXTextMenuBarCell:2", "KVXGraphMenuBarCell:2N"});
    item->openAttachedMenu();
    // This first tick only sets the baseline counters; rates come from the next read.
    tick(*item);
    // A timer 15 % late: 2300 bytes in 1.15 s are 2000 bytes a second.
    addTraffic("eth0", 2300, 1150, 23, 0);
    // wlan0 gets 1150 bytes in, which is 1000 a second over 1.15 s; eth0's 1150 bytes out and 23
    // packets in give 1000 and 20 a second.
    addTraffic("wlan0", 1150, 0, 0, 0);
    tick(*item, 1.15);

    const auto& views = item->menuViewsPerInterface()[0];
    // eth0's rows: in 2000, out 1000, packet rates right-aligned in five characters, then the
    // peaks, equal to the rates after the first measured interval.
    const Texts values = {perSecond(2000), perSecond(1000), "   20", "    0", perSecond(2000), perSecond(1000)};
    for (std::size_t r = 0; r < values.size(); ++r) EXPECT_EQ(right(views.rows[r]), values[r]) << r;
    // One maximum per followed interface in list order: eth0 then wlan0.
    EXPECT_EQ(item->inBytesMaxima(), (std::vector<std::uint64_t>{2000, 1000}));
    EXPECT_EQ(item->outBytesMaxima(), (std::vector<std::uint64_t>{1000, 0}));

    auto* text = dynamic_cast<KVXTextMenuBarCell*>(item->menuBarView()->menuBarCellAtIndex(0));
    ASSERT_TRUE(text);
    // The text cell sums all interfaces: 2000 + 1000 = 3000 in and 1000 + 0 = 1000 out.
    EXPECT_EQ(text->stringValue(),
              "\tI:\t" + CDP::displayTextForMemorySizeUsingTabStopForUnitSeparation(3000, true) + "/s");
    EXPECT_EQ(text->secondaryStringValue(),
              "\tO:\t" + CDP::displayTextForMemorySizeUsingTabStopForUnitSeparation(1000, true) + "/s");
    auto* graph = dynamic_cast<KVXGraphMenuBarCell*>(item->menuBarView()->menuBarCellAtIndex(1));
    ASSERT_TRUE(graph);
    // The menu bar graph holds the sum, 3000, while eth0's menu graph holds only its own 2000.
    EXPECT_EQ(graph->bufferedGraph().maximumValue(), 3000.0f);
    EXPECT_EQ(views.graph->bufferedGraph().maximumValue(), 2000.0f);

    // The peak stays while the traffic calms down; reopening the menu adds no graph value.
    const std::size_t samples = views.graph->bufferedGraph().currentIndex();
    // A quiet interval: the rates drop, this tick adds one graph value, and the close and reopen
    // that follow add none.
    tick(*item);
    item->closeAttachedMenu();
    item->openAttachedMenu();
    // The peak row still shows 2000 after the quiet interval.
    EXPECT_EQ(right(views.rows[4]), perSecond(2000));
    EXPECT_EQ(views.graph->bufferedGraph().currentIndex(), samples + 1);
}

TEST_F(KVXNetMonitorItemTest, BitsModeShowsRatesAndPeaksInBitsAndTotalsInBytes) {
    auto item = makeItemFollowing(KVXArray{"eth0"}, {"KVXTextMenuBarCell:2"});
    // The setting takes effect on the live item, with no rebuild needed before the next tick.
    item->handleChangeOfUserDefaultWithKeyValue("NetworkTopic-ShowReadingsAsBits", true);
    EXPECT_TRUE(item->showsReadingsAsBits());
    item->openAttachedMenu();
    tick(*item);
    // Over one second, 125000 bytes in and 250 out; in bits mode the rate and peak rows switch to
    // bit text.
    addTraffic("eth0", 125000, 250, 100, 2);
    tick(*item);

    const auto& rows = item->menuViewsPerInterface()[0].rows;
    EXPECT_EQ(right(rows[0]), bitsPerSecond(125000));
    EXPECT_EQ(right(rows[1]), bitsPerSecond(250));
    EXPECT_EQ(right(rows[4]), bitsPerSecond(125000));
    EXPECT_NE(right(rows[0]), perSecond(125000));
    // Totals and packet counts are no rates: bytes and plain numbers.
    EXPECT_EQ(right(rows[6]), CDP::displayTextForMemorySize(net->interface("eth0").statistics.bytesReceived));
    // Packet counts stay plain numbers, right-aligned to five characters, whatever the units.
    EXPECT_EQ(right(rows[2]), "  100");
    auto* text = dynamic_cast<KVXTextMenuBarCell*>(item->menuBarView()->menuBarCellAtIndex(0));
    EXPECT_EQ(text->stringValue(),
              "\tI:\t" + CDP::displayTextAsBitsForMemorySizeUsingTabStopForUnitSeparation(125000, true) + "/s");

    // The integer 0 is taken as false, and the next tick shows the peak in bytes again.
    item->handleChangeOfUserDefaultWithKeyValue("NetworkTopic-ShowReadingsAsBits", 0);
    tick(*item);
    EXPECT_EQ(right(rows[4]), perSecond(125000));
}

TEST_F(KVXNetMonitorItemTest, InterfaceThatGoesDownKeepsItsRowsEmpty) {
    auto item = makeItemFollowing(KVXArray{"eth0", "wlan0"}, {"KVXGraphMenuBarCell:2N"});
    item->openAttachedMenu();
    tick(*item);
    addTraffic("wlan0", 5000, 5000, 5, 5);
    tick(*item);
    const auto& views = item->menuViewsPerInterface()[1];
    EXPECT_EQ(right(views.rows[0]), perSecond(5000));

    // Removing the entry makes the next read fail for wlan0 only; the item keeps following the
    // name.
    net->remove("wlan0");
    tick(*item);
    EXPECT_EQ(item->monitoredInterfaceNames(), (Texts{"eth0", "wlan0"}));
    // The title gets " - down" and drops the kind name it showed while up.
    EXPECT_EQ(left(views.title), "wlan0 - down");
    for (const auto& row : views.rows) EXPECT_EQ(right(row), "");
    for (const auto& row : views.ipv4Rows) EXPECT_EQ(right(row), "");
    // The graph records a zero pair for the down interval rather than repeating the last value.
    EXPECT_EQ(latest(*views.graph), (std::pair<float, float>(0, 0)));
    // The other interface goes on.
    EXPECT_EQ(left(item->menuViewsPerInterface()[0].title), "Ethernet (eth0)");
}

// Settings.

TEST_F(KVXNetMonitorItemTest, ListElementsThatAreNoNamesAreSkippedWithOneLine) {
    auto item = makeItem();
    KVXLogCapture log;
    item->handleChangeOfUserDefaultWithKeyValue("NetworkTopic-MonitoredNetInterfaces",
                                                KVXArray{7, "eth0", KVXArray{"wlan0"}, "gone0"});
    // 7 and the nested array are not names and are skipped. gone0 is a name missing from the
    // table, so it is kept as offline instead of followed.
    EXPECT_EQ(item->monitoredInterfaceNames(), Texts{"eth0"});
    EXPECT_EQ(item->offlineInterfaceNames(), (std::set<std::string>{"gone0"}));
    // Both skipped elements are reported together in one log line.
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("skipped 2 element(s)"));

    // Wrong types go to the base.
    log.clear();
    // A plain string where a list is expected, and a string where a number is expected, are handed
    // to the base class, which logs that it could not handle them.
    item->handleChangeOfUserDefaultWithKeyValue("NetworkTopic-MonitoredNetInterfaces", "wlan0");
    item->handleChangeOfUserDefaultWithKeyValue("NetworkTopic-WANUpdateInterval", "60");
    EXPECT_EQ(item->monitoredInterfaceNames(), Texts{"eth0"});
    EXPECT_EQ(countLines(log, "could not handle change of user default"), 2u);
}

TEST_F(KVXNetMonitorItemTest, WANUpdateInterval) {
    auto item = makeItem();
    struct Case {
        KVXValue value;
        double interval;
        std::size_t lines;
    };
    // Each case starts from the interval the previous case left. 30 and 0.5 are raised to 60 with
    // one log line each; a negative value is ignored silently; 0 is accepted as is.
    const Case cases[] = {
        {120, 120, 0}, {30, 60, 1}, {0.5, 60, 1}, {-5, 60, 0},  // negative: ignored, the last one stays
        {0, 0, 0},     {60, 60, 0}, {-1, 60, 0},
    };
    for (const Case& c : cases) {
        KVXLogCapture log;
        item->handleChangeOfUserDefaultWithKeyValue("NetworkTopic-WANUpdateInterval", c.value);
        EXPECT_EQ(item->wanUpdateInterval(), c.interval) << c.value.description();
        EXPECT_EQ(log.lines().size(), c.lines) << c.value.description();
    }
}

TEST_F(KVXNetMonitorItemTest, WANAddressIsLookedUpOnlyWhileShown) {
    auto item = makeItem();
    item->handleChangeOfUserDefaultWithKeyValue("NetworkTopic-WANUpdateInterval", 60);
    clock->advance(120);
    // With lookups switched off, even two minutes past a 60-second interval bring no request.
    EXPECT_EQ(requestCount(), 0u);
    EXPECT_FALSE(item->wanIPAddress());

    // Turning lookups on creates the address object and starts a lookup at once.
    item->handleChangeOfUserDefaultWithKeyValue("NetworkTopic-ShouldGetWANAddress", true);
    ASSERT_TRUE(item->wanIPAddress());
    const std::size_t first = requestCount();
    EXPECT_GT(first, 0u);
    // One interval later the periodic refresh has sent more requests.
    clock->advance(60);
    EXPECT_GT(requestCount(), first);

    // Off and on again: a fresh lookup; 0 stops the periodic refresh.
    item->handleChangeOfUserDefaultWithKeyValue("NetworkTopic-ShouldGetWANAddress", false);
    // Turning off drops the address object, and no requests follow.
    EXPECT_FALSE(item->wanIPAddress());
    const std::size_t before = requestCount();
    clock->advance(60);
    EXPECT_EQ(requestCount(), before);
    item->handleChangeOfUserDefaultWithKeyValue("NetworkTopic-ShouldGetWANAddress", true);
    EXPECT_GT(requestCount(), before);
    // An interval of 0 keeps the current address but ends the periodic refresh: five minutes bring
    // no request.
    item->handleChangeOfUserDefaultWithKeyValue("NetworkTopic-WANUpdateInterval", 0);
    const std::size_t settled = requestCount();
    clock->advance(300);
    EXPECT_EQ(requestCount(), settled);
}

TEST_F(KVXNetMonitorItemTest, WANRows) {
    struct Case {
        std::string v4, v6;
        Texts rows;
    };
    // With no address the row shows "-". With both addresses the label changes and the IPv6
    // address takes a second row with an empty label.
    const Case cases[] = {
        {"", "", {"WAN Address:|-"}},
        {"203.0.113.7", "", {"WAN Address:|203.0.113.7"}},
        {"", "2001:db8::7", {"WAN Address:|2001:db8::7"}},
        {"203.0.113.7", "2001:db8::7", {"WAN Addresses (Dual Stack):|203.0.113.7", "|2001:db8::7"}},
    };
    for (const Case& c : cases) {
        auto item = makeItemFollowing(KVXArray{"eth0"});
        item->handleChangeOfUserDefaultWithKeyValue("NetworkTopic-ShouldGetWANAddress", true);
        ASSERT_TRUE(item->wanIPAddress());
        item->wanIPAddress()->setAddressStringIPv4(c.v4);
        item->wanIPAddress()->setAddressStringIPv6(c.v6);
        item->openAttachedMenu();
        tick(*item);
        // The rows between the title and the first section.
        const Texts rows = menuRows(*item);
        ASSERT_GE(rows.size(), 2u);
        // Row 0 is the menu's heading and row 1 the separator under it; the WAN rows run from row
        // 2 to the next separator.
        ASSERT_EQ(rows[1], "---");
        const auto end = std::find(rows.begin() + 2, rows.end(), "---");
        EXPECT_EQ(Texts(rows.begin() + 2, end), c.rows) << c.v4 << " " << c.v6;
        // The item's own WAN line count matches the rows found: one or two.
        EXPECT_EQ(item->lineCountWAN(), c.rows.size());
    }
}

// Following the Internet interface.

TEST_F(KVXNetMonitorItemTest, InternetInterfaceIsShownFirstAfterOneSecond) {
    setPrimaryInterface("wlan0");
    auto item = makeItemFollowing(KVXArray{"eth0"});
    // The Internet interface is known right after creation, as the primary interface the store
    // reports.
    EXPECT_EQ(item->internetDeviceName(), "wlan0");
    // The list was applied after creation: the Internet interface came with it.
    EXPECT_EQ(item->monitoredInterfaceNames(), (Texts{"wlan0", "eth0"}));
    // The item remembers that it added wlan0 itself, so it can drop it again when the Internet
    // moves.
    EXPECT_EQ(item->dynamicallyAddedDevice(), "wlan0");

    // Without a list: the first check, one second after creation, adds it.
    auto bare = makeItem();
    EXPECT_TRUE(bare->monitoredInterfaceNames().empty());
    // 0.9 s after creation the first check has not run; by 1.1 s it has and added wlan0.
    clock->advance(0.9);
    EXPECT_TRUE(bare->monitoredInterfaceNames().empty());
    clock->advance(0.2);
    EXPECT_EQ(bare->monitoredInterfaceNames(), Texts{"wlan0"});
    EXPECT_EQ(bare->dynamicallyAddedDevice(), "wlan0");

    // Chosen by the user: not the item's own addition.
    auto chosen = makeItemFollowing(KVXArray{"eth0", "wlan0"});
    // wlan0 was already in the user's list, so nothing is added or reordered and no device counts
    // as the item's own addition.
    clock->advance(1.1);
    EXPECT_EQ(chosen->monitoredInterfaceNames(), (Texts{"eth0", "wlan0"}));
    EXPECT_FALSE(chosen->dynamicallyAddedDevice());
}

TEST_F(KVXNetMonitorItemTest, ABurstOfChangesIsHandledOnceWhenQuiet) {
    setPrimaryInterface("eth0");
    auto item = makeItemFollowing(KVXArray{"eth0"});
    // Past the first check, so only the changes announced below are measured.
    clock->advance(1.1);
    KVXLogCapture log;
    setPrimaryInterface("wlan0");
    // Three changes a second apart: the second and third come while the first is still settling,
    // giving two "frequent changes" lines and three diagnostic pairs.
    for (int i = 0; i < 3; ++i) {
        announceChange();
        clock->advance(1.0);
    }
    EXPECT_EQ(countLines(log, "Frequent network configuration changes detected. Waiting for system to settle.\n"), 2u);
    EXPECT_EQ(diagnostics.count("system is registering a network address change"), 3u);
    EXPECT_EQ(diagnostics.count("State:/Network/Global/IPv4"), 3u);

    // The third came 1 s ago: handling is due 4 s after it.
    clock->advance(2.9);
    // The third change came at t, so handling is due at t + 4: at t + 3.9 it is still pending, at
    // t + 4.1 it is done.
    EXPECT_EQ(diagnostics.count("Processing network configuration change.\n"), 0u);
    EXPECT_TRUE(item->hasPendingNetworkChange());
    clock->advance(0.2);
    EXPECT_EQ(diagnostics.count("Processing network configuration change.\n"), 1u);
    EXPECT_FALSE(item->hasPendingNetworkChange());
    EXPECT_EQ(item->internetDeviceName(), "wlan0");
    EXPECT_EQ(item->monitoredInterfaceNames(), (Texts{"wlan0", "eth0"}));
}

TEST_F(KVXNetMonitorItemTest, InternetMovingToAChosenInterfaceDropsTheOneAddedOnItsOwn) {
    // The item adds wlan0 itself; the user's list holds only eth0.
    setPrimaryInterface("wlan0");
    auto item = makeItemFollowing(KVXArray{"eth0"});
    ASSERT_EQ(item->monitoredInterfaceNames(), (Texts{"wlan0", "eth0"}));

    setPrimaryInterface("eth0");
    announceChange();
    clock->advance(4.1);
    // The Internet moved to eth0, which the user chose, so the item drops wlan0, its own addition,
    // and does not keep it as offline.
    EXPECT_EQ(item->monitoredInterfaceNames(), Texts{"eth0"});
    EXPECT_FALSE(item->dynamicallyAddedDevice());
    EXPECT_TRUE(item->offlineInterfaceNames().empty());

    // An interface the item added that the user then chooses is the user's:
    // it stays when the Internet moves on.
    setPrimaryInterface("usb0");
    announceChange();
    clock->advance(4.1);
    ASSERT_EQ(item->monitoredInterfaceNames(), (Texts{"usb0", "eth0"}));
    ASSERT_EQ(item->dynamicallyAddedDevice(), "usb0");
    // Once the user's list names usb0, it stops being the item's addition, and the list order
    // becomes the user's.
    item->handleChangeOfUserDefaultWithKeyValue("NetworkTopic-MonitoredNetInterfaces", KVXArray{"eth0", "usb0"});
    EXPECT_EQ(item->monitoredInterfaceNames(), (Texts{"eth0", "usb0"}));
    EXPECT_FALSE(item->dynamicallyAddedDevice());
    setPrimaryInterface("eth0");
    announceChange();
    clock->advance(4.1);
    // The Internet moving back to eth0 leaves usb0 in place, as the user chose it.
    EXPECT_EQ(item->monitoredInterfaceNames(), (Texts{"eth0", "usb0"}));
}

TEST_F(KVXNetMonitorItemTest, LossOfAllInterfacesIsReportedAndDropsTheAddedOne) {
    setPrimaryInterface("wlan0");
    auto item = makeItemFollowing(KVXArray{"eth0"});
    KVXLogCapture log;
    // No primary interface at all: the item reports the loss in both logs and forgets the Internet
    // interface.
    setPrimaryInterface(std::nullopt);
    announceChange();
    clock->advance(4.1);
    EXPECT_EQ(diagnostics.count(">>> System reports a loss of all network interfaces.\n"), 1u);
    EXPECT_TRUE(log.contains("WARNING: System reports to have lost all network interfaces.\n"));
    EXPECT_FALSE(item->internetDeviceName());
    // The item's own addition, wlan0, is dropped; the chosen eth0 stays.
    EXPECT_EQ(item->monitoredInterfaceNames(), Texts{"eth0"});
}

TEST_F(KVXNetMonitorItemTest, InterfaceNotReadyIsWaitedForEveryTwoSeconds) {
    auto item = makeItemFollowing(KVXArray{"eth0"});
    clock->advance(1.1);
    KVXLogCapture log;
    // ppp0 is not in the interface table yet, so it cannot be sampled when the change is handled.
    setPrimaryInterface("ppp0");
    announceChange();
    // Handled 4 s after the notification, then retried every 2 s: at 6, 8 and 10 s, with the clock
    // at 10.1.
    clock->advance(4.0 + 2.0 * 3 + 0.1);  // the handling and three retries
    EXPECT_EQ(diagnostics.count(">>> System is not ready yet to collect networt statistics for interface 'ppp0'"), 4u);
    // The ordinary log gets one line per pending change, while diagnostics get one for each try:
    // four here.
    EXPECT_EQ(countLines(log, "System is not ready yet to collect network statistics for interface 'ppp0'"), 1u);
    EXPECT_TRUE(item->hasPendingNetworkChange());
    EXPECT_EQ(item->monitoredInterfaceNames(), Texts{"eth0"});

    // A new notification moves the wait; the change is still the same one.
    announceChange();
    // Handling starts again after the settling delay, but it is the same pending change, so no
    // second log line.
    clock->advance(4.1);
    EXPECT_EQ(countLines(log, "System is not ready yet"), 1u);

    addInterface("ppp0", Kind::mobileBroadband, {"100.64.0.9"}, {});
    // Within 2 s the next retry finds ppp0 and puts it ahead of the chosen eth0, ending the
    // pending change.
    clock->advance(2.0);
    EXPECT_FALSE(item->hasPendingNetworkChange());
    EXPECT_EQ(item->monitoredInterfaceNames(), (Texts{"ppp0", "eth0"}));

    // The next pending change writes its own line.
    setPrimaryInterface("ppp1");
    // A new change to ppp1 is a fresh pending change and writes its own not-ready line.
    announceChange();
    clock->advance(4.1);
    EXPECT_EQ(countLines(log, "System is not ready yet to collect network statistics for interface 'ppp1'"), 1u);
}

TEST_F(KVXNetMonitorItemTest, StoreProblems) {
    {
        store->failsToOpen = true;
        KVXLogCapture log;
        // Failing to open the store makes initialisation fail, and makeItem returns null.
        EXPECT_FALSE(makeItem());
        store->failsToOpen = false;
        EXPECT_TRUE(log.contains(
            "KVXNetMonitorItem: could not open session with system configuration management (dynamic store)!\n"));
    }
    {
        // Without change notifications the item works with the Internet interface of its creation.
        store->failsToSetNotificationKeys = true;
        // failsToSetNotificationKeys stays set for the rest of this test; the item still reads the
        // primary interface at creation.
        setPrimaryInterface("wlan0");
        KVXLogCapture log;
        auto item = makeItem();
        ASSERT_TRUE(item);
        EXPECT_TRUE(
            log.contains("KVXNetMonitorItem: WARNING: could not setup notification with dynamic System Configuration "
                         "management!\n"));
        clock->advance(1.1);
        // The one-second check still adds wlan0, although no change notifications will follow.
        EXPECT_EQ(item->monitoredInterfaceNames(), Texts{"wlan0"});
    }
    {
        // A value that is not a dictionary, or lacks a text entry, names no interface.
        for (const KVXValue& value : {KVXValue("eth0"), KVXValue(KVXDictionary{{"PrimaryInterface", 3}}),
                                      KVXValue(KVXDictionary{{"Router", "10.0.0.1"}})}) {
            // Each value is stored under the global IPv4 key before a fresh item is made, so the
            // item reads it at creation.
            store->setValue("State:/Network/Global/IPv4", value);
            auto item = makeItem();
            // None of the three values gives a device name: not a dictionary, a non-text
            // PrimaryInterface, or no PrimaryInterface entry.
            EXPECT_FALSE(item->deviceNameOfInternetInterface()) << value.description();
        }
    }
}

// Hot-plugged interfaces.

TEST_F(KVXNetMonitorItemTest, HotPlug) {
    net->remove("usb0");
    auto item = makeItemFollowing(KVXArray{"eth0", "usb0"});
    // usb0 is named but absent from the table, so it starts offline instead of followed.
    EXPECT_EQ(item->offlineInterfaceNames(), (std::set<std::string>{"usb0"}));

    // Unwanted interfaces and other equipment are ignored.
    plugged("wlan0");
    plugged("usb0", "Disk");
    // wlan0 is not in the offline set and the second notification is not network equipment, so
    // nothing is added.
    EXPECT_EQ(item->monitoredInterfaceNames(), Texts{"eth0"});
    EXPECT_EQ(diagnostics.count(">>> ignored because 'wlan0' was not in the set of monitored offline objects.\n"), 1u);
    // The non-network notification leaves no diagnostic at all, not even one naming usb0.
    EXPECT_EQ(diagnostics.count("'usb0'"), 0u);

    // The table was read at creation and is read again for the attempt.
    clock->advance(1.0);

    // The clock moved a full second, past the half-second limit, so this attempt reads the table
    // again and finds usb0.
    addInterface("usb0", Kind::usbEthernet, {"169.254.3.3"}, {});
    plugged("usb0");
    // Instrumented on the first try and appended after eth0.
    EXPECT_EQ(item->monitoredInterfaceNames(), (Texts{"eth0", "usb0"}));
    EXPECT_EQ(diagnostics.count(">>> now monitoring 'usb0', instrumentation successful: yes\n"), 1u);

    // An interface that is not followed is ignored on removal too.
    unplugged("wlan0");
    EXPECT_EQ(diagnostics.count(">>> ignored because 'wlan0' was not in the set of monitored objects.\n"), 1u);
    EXPECT_EQ(item->monitoredInterfaceNames(), (Texts{"eth0", "usb0"}));
    net->remove("usb0");
    unplugged("usb0");
    // The unplugged interface moves back to the offline set, so a later plug can bring it back.
    EXPECT_EQ(item->monitoredInterfaceNames(), Texts{"eth0"});
    EXPECT_EQ(item->offlineInterfaceNames(), (std::set<std::string>{"usb0"}));
    EXPECT_EQ(diagnostics.count(">>> no longer monitoring 'usb0'.\n"), 1u);
    // Its maximum is dropped along with it: one entry, for eth0.
    EXPECT_EQ(item->inBytesMaxima().size(), 1u);

    // Deselected while unplugged: it does not come back when plugged in.
    item->handleChangeOfUserDefaultWithKeyValue("NetworkTopic-MonitoredNetInterfaces", KVXArray{"eth0", "gone0"});
    // The new list replaces the offline set entirely, so usb0 is no longer waited for.
    EXPECT_EQ(item->offlineInterfaceNames(), (std::set<std::string>{"gone0"}));
    addInterface("usb0", Kind::usbEthernet, {"169.254.3.3"}, {});
    clock->advance(1.0);
    plugged("usb0");
    // usb0 is in the table now, but no longer wanted, so plugging it in changes nothing.
    EXPECT_EQ(item->monitoredInterfaceNames(), Texts{"eth0"});
}

TEST_F(KVXNetMonitorItemTest, PluggedInterfaceIsRetriedUntilItCanBeSampled) {
    net->remove("usb0");
    auto item = makeItemFollowing(KVXArray{"usb0"});
    // The first attempt fails because the table has no usb0 yet.
    plugged("usb0");
    EXPECT_EQ(diagnostics.count(">>> now monitoring 'usb0', instrumentation successful: no\n"), 1u);
    // Attempts 2 and 3 fail at 1 s and 2 s; usb0 appears at 2.5 s.
    clock->advance(2.5);
    addInterface("usb0", Kind::usbEthernet, {"169.254.3.3"}, {});
    EXPECT_TRUE(item->monitoredInterfaceNames().empty());
    // At 2.9 s attempt 4, due at 3 s, has not run yet.
    clock->advance(0.4);
    EXPECT_TRUE(item->monitoredInterfaceNames().empty());
    clock->advance(0.2);
    // Attempt 4 at 3 s succeeds.
    EXPECT_EQ(item->monitoredInterfaceNames(), Texts{"usb0"});
    EXPECT_EQ(diagnostics.count(">>> attempt 2 to instrument interface 'usb0', instrumentation successful: no\n"), 1u);
    EXPECT_EQ(diagnostics.count(">>> attempt 3 to instrument interface 'usb0', instrumentation successful: no\n"), 1u);
    EXPECT_EQ(diagnostics.count(">>> attempt 4 to instrument interface 'usb0', instrumentation successful: yes\n"), 1u);
    // After success no more attempts are scheduled: the count stays at three.
    clock->advance(5);
    EXPECT_EQ(diagnostics.count(">>> attempt"), 3u);
}

TEST_F(KVXNetMonitorItemTest, PluggedInterfaceWithoutAnAddressIsFollowedOnceTheKernelReportsOne) {
    net->remove("usb0");
    auto item = makeItemFollowing(KVXArray{"usb0"});
    KVXLogCapture log;
    plugged("usb0");
    // Attempt N comes N - 1 seconds after the notification.
    clock->advance(13.5);
    // Attempt N comes N - 1 seconds after the notification, so by 13.5 s attempt 14 (at 13 s) has
    // run and 15 (at 14 s) has not.
    EXPECT_EQ(diagnostics.count(">>> attempt 14 "), 1u);
    EXPECT_EQ(diagnostics.count(">>> attempt 15 "), 0u);
    clock->advance(1.0);
    EXPECT_EQ(diagnostics.count(">>> attempt 15 to instrument interface 'usb0', instrumentation successful: no\n"), 1u);
    EXPECT_EQ(countLines(log, "Could not successfully instrument"), 0u);
    // At 15.5 s the item has given up after attempt 15; this is written once to both logs.
    clock->advance(1.0);
    const std::string giveUp =
        "Could not successfully instrument added network interface 'usb0' for monitoring. The interface may have "
        "been removed before the OS could configure it.\n";
    EXPECT_EQ(countLines(log, giveUp), 1u);
    EXPECT_EQ(diagnostics.count(giveUp), 1u);
    // Attempts 2 to 15 are the fourteen "attempt" lines; the first try is logged as "now
    // monitoring".
    EXPECT_EQ(diagnostics.count(">>> attempt"), 14u);
    EXPECT_EQ(item->offlineInterfaceNames(), (std::set<std::string>{"usb0"}));
    // After giving up, time alone brings no more attempts: the interface now waits for an address
    // change.
    clock->advance(30);
    EXPECT_EQ(diagnostics.count(">>> attempt"), 14u);

    // Its address comes late (a cable plugged in later, slow DHCP): the
    // kernel's address change brings it in, once things settle.
    addInterface("usb0", Kind::usbEthernet, {"169.254.3.3"}, {});
    // The change is handled only after the settling delay, so the interface is not followed yet.
    announceChange();
    EXPECT_TRUE(item->monitoredInterfaceNames().empty());
    // After the settling delay the waiting interface is tried again and, now in the table,
    // followed.
    clock->advance(KVXNetMonitorItem::kSettlingDelay + 0.1);
    EXPECT_EQ(item->monitoredInterfaceNames(), Texts{"usb0"});
    EXPECT_EQ(diagnostics.count(">>> now monitoring 'usb0' after an address change.\n"), 1u);
}

TEST_F(KVXNetMonitorItemTest, AnInterfaceWaitingForItsAddressIsForgottenWhenUnplugged) {
    net->remove("usb0");
    auto item = makeItemFollowing(KVXArray{"usb0"});
    plugged("usb0");
    // 16 s passes the fifteenth attempt, so usb0 is waiting for the next address change.
    clock->advance(16);
    ASSERT_EQ(diagnostics.count(">>> 'usb0' is tried again at the next address change.\n"), 1u);
    // Unplugging clears the wait, so the address change below must not bring usb0 back.
    unplugged("usb0");
    addInterface("usb0", Kind::usbEthernet, {"169.254.3.3"}, {});
    announceChange();
    clock->advance(KVXNetMonitorItem::kSettlingDelay + 0.1);
    EXPECT_TRUE(item->monitoredInterfaceNames().empty()) << "an unplugged interface came back by an address change";
    EXPECT_EQ(diagnostics.count("after an address change"), 0u);
}

TEST_F(KVXNetMonitorItemTest, DestroyedItemLeavesNothingToRun) {
    // The setup leaves one timer of each kind running: a hot-plug retry, a pending change and a
    // WAN refresh.
    net->remove("usb0");
    setPrimaryInterface("wlan0");
    auto item = makeItemFollowing(KVXArray{"usb0"});
    item->handleChangeOfUserDefaultWithKeyValue("NetworkTopic-ShouldGetWANAddress", true);
    item->handleChangeOfUserDefaultWithKeyValue("NetworkTopic-WANUpdateInterval", 60);
    plugged("usb0");      // a hot-plug retry
    announceChange();     // a pending change
    clock->advance(4.5);  // handled: a public-address refresh in 10 s
    announceChange();     // pending again
    const std::size_t requests = requestCount();
    const std::size_t messages = diagnostics.messages.size();
    // Destroying the item must cancel all of its timers on the manual clock.
    item.reset();
    EXPECT_EQ(clock->timerCount(), 0u);

    // Nothing of the item runs any more; the store's later changes reach nobody.
    addInterface("usb0", Kind::usbEthernet, {"169.254.3.3"}, {});
    // The store still posts changes, but they reach no handler of the item: no diagnostics and no
    // HTTP requests follow.
    announceChange();
    clock->advance(120);
    EXPECT_EQ(diagnostics.messages.size(), messages);
    EXPECT_EQ(requestCount(), requests);
}

TEST_F(KVXNetMonitorItemTest, GraphOnlyItemSaysItsRatesInItsToolTip) {
    auto item = makeItemFollowing(KVXArray{"eth0", "wlan0"}, {"KVXGraphMenuBarCell:1N"});
    ASSERT_TRUE(item);
    // The baseline tick; the next tick measures one second of traffic.
    tick(*item);
    addTraffic("eth0", 1200000, 20000, 10, 10);
    addTraffic("wlan0", 0, 10000, 0, 1);
    // Summed over both interfaces: 1200000 bytes received and 20000 + 10000 = 30000 sent, each
    // written in the menu's units with /s.
    tick(*item);
    // Both interfaces summed, in the menu's units.
    EXPECT_EQ(item->menuBarView()->valuesText(),
              "Network: " + item->displayTextForMemoryStatisticsValue(1200000, false) + "/s received, " +
                  item->displayTextForMemoryStatisticsValue(30000, false) + "/s sent");
    // The summary for the small icon: the label "NET" and the received rate in compact form,
    // 1200000 becoming "1.2M".
    EXPECT_EQ(item->menuBarView()->summary().label, "NET");
    EXPECT_EQ(item->menuBarView()->summary().value, "1.2M");
}
