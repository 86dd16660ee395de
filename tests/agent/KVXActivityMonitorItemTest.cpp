/*
 * Tests for the activity monitor item, which builds its menu-bar strip and menu from the disk and
 * network-interface lists in user defaults rather than from cell codes. The fixture installs a
 * test status bar and a fake registry source with two disks and two interfaces. Each test builds
 * an item, feeds it settings through handleChangeOfUserDefaultWithKeyValue, and reads back the
 * strip cells, menu rows and instrument devices as plain strings. Counter changes reach the item
 * through tick, which samples every instrument before updating the interface. Equipment changes
 * reach it through posted added and removed notifications.
 */
#include "agent/KVXActivityMonitorItem.h"

#include <gtest/gtest.h>

#include <cstring>

#include "agent/KVXTextPairView.h"
#include "foundation/KVXApplicationDelegate.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXMessages.h"
#include "foundation/KVXNotificationCenter.h"
#include "foundation/KVXPreferencesStore.h"
#include "instruments/KVXActivityInstrument.h"
#include "instruments/KVXSources.h"
#include "menubar/KVXMenu.h"
#include "menubar/KVXMenuBarView.h"
#include "menubar/KVXStateMenuBarCell.h"
#include "menubar/KVXTextMenuBarCell.h"
#include "tests/support/FakeDiskRegistrySource.h"
#include "tests/support/FixedTextMeasurer.h"
#include "tests/support/TestServices.h"
#include "tests/support/TestStatusBar.h"

using namespace vantrel;

namespace {

using Texts = std::vector<std::string>;

// The fake disks, and network interfaces whose packet counters a test sets.
class DisksAndInterfacesSource : public KVXIORegistrySource {
public:
    // One fake interface; its counters are 32-bit so a test can push them across the wrap, and
    // generation becomes part of the record key.
    struct Interface {
        std::string name;
        std::uint32_t received = 0, sent = 0;
        // Bumped when a test re-adds an interface, so the new record key ("eth0#1") differs from
        // the earlier one ("eth0#0").
        int generation = 0;
    };

    std::vector<std::string> kinds() const override { return {"block", "net"}; }
    // Hands "block" to the fake disk source and builds "net" records from interfaces in their
    // current order; any other kind yields an empty list. Each record gets live counters that look
    // the interface up by name when read, so counter changes a test makes show in the next sample.
    void buildSubtree(std::string_view kind, std::vector<KVXIORegistryRecord>& records) override {
        if (kind == "block") return disks->buildSubtree(kind, records);
        records.clear();
        if (kind != "net") return;
        for (const Interface& interface : interfaces) {
            KVXIORegistryRecord record;
            record.key = interface.name + "#" + std::to_string(interface.generation);
            record.className = "IONetworkInterface";
            record.name = interface.name;
            record.properties["BSD Name"] = interface.name;
            // Counters keeps this raw source pointer; the fixture's shared_ptr keeps the source
            // alive for as long as any item in a test body exists.
            record.liveProperties = std::make_shared<Counters>(this, interface.name);
            records.push_back(std::move(record));
        }
    }
    // Returns a pointer into interfaces, or nullptr for an unknown name; the pointer goes stale
    // when the vector grows or shrinks, so tests fetch it right before each write.
    Interface* interface(std::string_view name) {
        for (Interface& interface : interfaces)
            if (interface.name == name) return &interface;
        return nullptr;
    }
    // Drops every interface with that name from later registry listings; tests pair it with an
    // unplugged notification.
    void remove(std::string_view name) {
        std::erase_if(interfaces, [&](const Interface& i) { return i.name == name; });
    }

    std::shared_ptr<test::FakeDiskRegistrySource> disks = std::make_shared<test::FakeDiskRegistrySource>();
    std::vector<Interface> interfaces;

private:
    // Supplies live network statistics for one interface, found by name on each call; if that
    // interface is gone it adds nothing.
    class Counters : public KVXIORegistryLiveProperties {
    public:
        Counters(DisksAndInterfacesSource* source, std::string name) : source_(source), name_(std::move(name)) {}
        void addCurrentValues(KVXDictionary& properties) override {
            const Interface* interface = source_->interface(name_);
            if (!interface) return;
            // Five 32-bit words, received in word 0 and sent in word 2 and the rest zero, copied
            // byte for byte into a data block nested as IONetworkData, IONetworkStatsKey, Data.
            const std::uint32_t words[5] = {interface->received, 0, interface->sent, 0, 0};
            KVXData block(sizeof words);
            std::memcpy(block.data(), words, sizeof words);
            properties["IONetworkData"] =
                KVXDictionary{{"IONetworkStatsKey", KVXDictionary{{"Data", std::move(block)}}}};
        }

    private:
        DisksAndInterfacesSource* source_;
        std::string name_;
    };
};

// The diagnostics log of a running agent.
class RecordingDelegate : public KVXApplicationDelegate {
public:
    // Keeps each diagnostics message in arrival order, so a test can compare the whole log with an
    // expected list.
    void appendDiagnosticLogMessage(std::string_view message) override { messages.emplace_back(message); }
    Texts messages;
};

// One entry of a monitored-device list as stored in defaults; the strip shows TriState true as
// light style 1 and false as style 0.
KVXDictionary choice(const std::string& identification, bool triState) {
    return {{"Identification", identification}, {"TriState", triState}};
}

class KVXActivityMonitorItemTest : public ::testing::Test {
protected:
    // Members are built before this body runs, so KVXServices::current() already returns the test
    // services here. Both disks' counters are zeroed so the first sample starts from a known
    // baseline.
    KVXActivityMonitorItemTest() {
        KVXServices s = KVXServices::current();
        s.statusBar = bar;
        KVXServices::install(s);
        source->disks->disks = {test::fakeDisk("sda", "Disk A", "A1"), test::fakeDisk("sdb", "Disk B", "B1")};
        source->disks->setCounters("sda", 0, 0, 0, 0);
        source->disks->setCounters("sdb", 0, 0, 0, 0);
        // Both interfaces start at generation 0 with zero counters.
        source->interfaces = {{"eth0"}, {"wlan0"}};
        KVXSources sources = KVXSources::current();
        sources.ioRegistry = source;
        KVXSources::install(sources);
    }
    // The destructor body runs before the members are destroyed, so the global registry stops
    // pointing at source while source still exists.
    ~KVXActivityMonitorItemTest() override {
        KVXSources sources = KVXSources::current();
        sources.ioRegistry = nullptr;
        KVXSources::install(sources);
    }

    // Returns nullptr when initialisation fails, which is why tests ASSERT_TRUE the result before
    // use.
    static std::unique_ptr<KVXActivityMonitorItem> makeItem(const KVXArray& codes = {}) {
        auto item = std::make_unique<KVXActivityMonitorItem>();
        if (!item->initWithCellConfiguration(codes)) return nullptr;
        return item;
    }
    // One sampling tick: the instruments sample, then the item updates.
    static void tick(KVXActivityMonitorItem& item) {
        // Sampling comes first so updateInterface works from the new sample; calling it alone
        // would redraw from the previous one.
        for (const auto& instrument : item.monitorInstruments()) instrument->collectNewSample();
        item.updateInterface();
    }
    // Posts with no sender and with the device type and identification in the user info.
    static void post(std::string_view name, const std::string& type, const std::string& identification) {
        KVXServices::current().notifications->postNotification(
            name, nullptr, KVXDictionary{{"Type", KVXValue(type)}, {"ID", KVXValue(identification)}});
    }
    static void plugged(const std::string& identification, const std::string& type) {
        post("KVXEquipmentWasAddedNotification", type, identification);
    }
    static void unplugged(const std::string& identification, const std::string& type) {
        post("KVXEquipmentWasRemovedNotification", type, identification);
    }
    // The strip: text cells by their text, lights as "light STYLE STATE" with
    // "ud" for the up-down style.
    static Texts strip(const KVXActivityMonitorItem& item) {
        Texts out;
        const KVXMenuBarView& view = *item.menuBarView();
        for (std::size_t i = 0; i < view.countOfMenuBarCells(); ++i) {
            const KVXMenuBarCell* cell = view.menuBarCellAtIndex(i);
            if (auto* text = dynamic_cast<const KVXTextMenuBarCell*>(cell)) {
                // A trailing "|" marks vertical text, so a group label reads "HD|" or "NET|".
                out.push_back(text->stringValue() + (text->textStyle() == KVXTextMenuBarCell::Vertical ? "|" : ""));
            } else if (auto* light = dynamic_cast<const KVXStateMenuBarCell*>(cell)) {
                out.push_back("light " + std::to_string(light->displayStyle()) + " " +
                              std::to_string(light->activityState()) + (light->usesUpDownStyle() ? " ud" : ""));
            } else {
                // Any other cell type shows as "?", so it fails every comparison instead of being
                // skipped.
                out.push_back("?");
            }
        }
        return out;
    }
    // The menu: separators as "---", view rows by their left text, entries by
    // title with "(off)" when disabled and "(alt)" for an Option alternate.
    static Texts menuRows(const KVXActivityMonitorItem& item) {
        Texts rows;
        for (const auto& entry : item.menu()->itemArray()) {
            // Rows tagged kWidthRowTag are left out, so the list holds only titles, devices,
            // separators and the closing block.
            if (entry->tag() == KVXMonitorItem::kWidthRowTag) continue;
            if (entry->isSeparatorItem()) {
                rows.push_back("---");
            } else if (auto pair = std::dynamic_pointer_cast<KVXTextPairView>(entry->view())) {
                // Text-pair rows count by their left text only.
                rows.push_back(pair->leftTextCell().stringValue);
            } else {
                std::string row = entry->title();
                if (!entry->isEnabled()) row += " (off)";
                if (entry->isAlternate() && entry->keyEquivalentModifierMask() == KVXMenuItem::Option) row += " (alt)";
                rows.push_back(row);
            }
        }
        return rows;
    }
    static Texts instrumentDevices(const KVXActivityMonitorItem& item) {
        Texts out;
        for (const auto& instrument : item.monitorInstruments())
            out.push_back(static_cast<const KVXActivityInstrument&>(*instrument).deviceIdentification());
        return out;
    }
    test::TestStatusItem& statusItem(const KVXActivityMonitorItem& item) {
        // Assumes the installed test status bar made this status item, so the cast to
        // TestStatusItem holds and needsDisplayCount can be read.
        return static_cast<test::TestStatusItem&>(*item.menuBarView()->statusItem());
    }

    // Declared first, so the test services exist before the measurer, bar and source are built and
    // are destroyed after them.
    test::TestServices services{"com.veltrax.demo.vantrelmenu"};
    test::FixedTextMeasurerScope metrics;
    std::shared_ptr<test::TestStatusBar> bar = std::make_shared<test::TestStatusBar>();
    std::shared_ptr<DisksAndInterfacesSource> source = std::make_shared<DisksAndInterfacesSource>();
};

// The separator and fixed rows that close every menu these tests build; the diagnostics entry is
// the Option alternate.
const Texts kClosingRows = {"---", "About the menu bar App...", "Show Diagnostics Window (alt)", "Preferences..."};

// Takes rows by value and appends the closing block to the copy.
Texts withClosingRows(Texts rows) {
    rows.insert(rows.end(), kClosingRows.begin(), kClosingRows.end());
    return rows;
}

}  // namespace

// With no followed device the strip is one empty text cell and the menu holds only its title row
// and closing block. No instrument exists and nothing is logged.
TEST_F(KVXActivityMonitorItemTest, WithoutDevicesTheStripIsOneEmptyTextCell) {
    KVXLogCapture log;
    auto item = makeItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(strip(*item), Texts{""});
    EXPECT_EQ(menuRows(*item), withClosingRows({"System Activity"}));
    EXPECT_TRUE(item->monitorInstruments().empty());
    EXPECT_TRUE(log.lines().empty());
    // The default sampling interval is a quarter second.
    EXPECT_DOUBLE_EQ(KVXActivityMonitorItem::defaultMonitoringInterval(), 0.25);

    // Settings that follow nothing leave it so.
    item->handleChangeOfUserDefaultWithKeyValue("ActivityTopic-UseUpDownNetworkIcons", true);
    item->handleChangeOfUserDefaultWithKeyValue("ActivityTopic-MonitoredDisks", KVXArray{});
    EXPECT_EQ(strip(*item), Texts{""});
    // The up-down flag is kept even though no interface light exists to show it.
    EXPECT_TRUE(item->usesUpDownNetworkMarkers());
}

TEST_F(KVXActivityMonitorItemTest, StoredCodesAreLoggedAndNeverShown) {
    KVXLogCapture log;
    // Codes given at initialisation are only logged; the strip stays the single empty cell.
    auto item = makeItem({"KVXStateMenuBarCell:T", "KVXTextMenuBarCell:N"});
    ASSERT_TRUE(item);
    EXPECT_TRUE(
        log.contains("KVXActivityMonitorItem: this monitor item uses autoconfiguration for menu-bar cells. "
                     "Ignoring configuration codes.\n"));
    EXPECT_EQ(strip(*item), Texts{""});

    item->handleChangeOfUserDefaultWithKeyValue("ActivityTopic-MonitoredNetInterfaces",
                                                KVXArray{choice("eth0", false)});
    // Once eth0 is followed, the strip is autoconfigured: the vertical NET label, then one light
    // in style 0 because TriState is false.
    const Texts autoconfigured{"NET|", "light 0 0"};
    EXPECT_EQ(strip(*item), autoconfigured);
    // A cell configuration arriving later from defaults changes nothing either.
    item->handleChangeOfUserDefaultWithKeyValue("ActivityTopic-MenuBarConfiguration",
                                                KVXArray{"KVXGraphMenuBarCell:1N", "KVXTextMenuBarCell:V"});
    EXPECT_EQ(strip(*item), autoconfigured);
}

TEST_F(KVXActivityMonitorItemTest, StripPositionsAndInstrumentOrder) {
    // Each case sets the up-down flag, the interface list and the disk list, then checks the strip
    // cells and the order of the instruments' devices.
    struct Case {
        const char* name;
        KVXArray disks, interfaces;
        bool upDown;
        Texts strip, instruments;
    };
    // Lights follow list order, with style 1 for TriState true, and the up-down marker appears on
    // interface lights only. The last case skips a non-dictionary entry and any entry with a
    // missing or empty identification. It keeps the first entry of a repeated name, so eth0 stays
    // style 0.
    const Case cases[] = {
        {"only interfaces: lights from position 1",
         {},
         {choice("wlan0", true), choice("eth0", false)},
         false,
         {"NET|", "light 1 0", "light 0 0"},
         {"wlan0", "eth0"}},
        {"only disks", {choice("Disk B (B1)", false)}, {}, true, {"HD|", "light 0 0"}, {"Disk B (B1)"}},
        {"both, up-down markers on the interfaces only",
         {choice("Disk A (A1)", true), choice("Disk B (B1)", false)},
         {choice("eth0", true)},
         true,
         {"HD|", "light 1 0", "light 0 0", "NET|", "light 1 0 ud"},
         {"Disk A (A1)", "Disk B (B1)", "eth0"}},
        {"entries without an identification, or not dictionaries, are skipped; a name given twice follows once",
         {KVXDictionary{{"TriState", true}}, choice("", true), "Disk A (A1)", choice("Disk A (A1)", false)},
         {choice("eth0", false), choice("eth0", true)},
         false,
         {"HD|", "light 0 0", "NET|", "light 0 0"},
         {"Disk A (A1)", "eth0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = makeItem();
        // Interfaces first: the disks' instruments still come first.
        item->handleChangeOfUserDefaultWithKeyValue("ActivityTopic-UseUpDownNetworkIcons", c.upDown);
        item->handleChangeOfUserDefaultWithKeyValue("ActivityTopic-MonitoredNetInterfaces", c.interfaces);
        item->handleChangeOfUserDefaultWithKeyValue("ActivityTopic-MonitoredDisks", c.disks);
        EXPECT_EQ(strip(*item), c.strip);
        EXPECT_EQ(instrumentDevices(*item), c.instruments);
        // Each monitoring flag matches whether its list is empty.
        EXPECT_EQ(item->isMonitoringDisks(), !item->monitoredDiskIdentifications().empty());
        EXPECT_EQ(item->isMonitoringNetworkInterfaces(), !item->monitoredInterfaceNames().empty());
        // Any of these settings leaves hasChangedInstruments true.
        EXPECT_TRUE(item->hasChangedInstruments());
    }
}

TEST_F(KVXActivityMonitorItemTest, LightsFollowTheCountersAndRedrawOnlyOnChange) {
    auto item = makeItem();
    item->handleChangeOfUserDefaultWithKeyValue("ActivityTopic-MonitoredDisks", KVXArray{choice("Disk A (A1)", true)});
    item->handleChangeOfUserDefaultWithKeyValue("ActivityTopic-MonitoredNetInterfaces",
                                                KVXArray{choice("eth0", true), choice("wlan0", true)});
    // needsDisplayCount counts redraw requests on this status item; each step compares it before
    // and after one tick.
    test::TestStatusItem& shown = statusItem(*item);
    // A first tick with all counters at zero sets the baseline, so every light starts in state 0.
    tick(*item);
    ASSERT_EQ(strip(*item), (Texts{"HD|", "light 1 0", "NET|", "light 1 0", "light 1 0"}));

    struct Step {
        const char* name;
        std::function<void()> change;
        Texts lights;  // disk, eth0, wlan0
        bool redrawn;
    };
    // Lights follow the change since the previous sample, not the totals. The third step moves the
    // counters by the same amounts again, keeping the same states with no redraw. The fourth
    // leaves disk and eth0 untouched, so both fall back to 0.
    const Step steps[] = {
        {"nothing moved", [] {}, {"light 1 0", "light 1 0", "light 1 0"}, false},
        {"disk writes, eth0 receives",
         [&] {
             source->disks->setCounters("sda", 0, 4096, 0, 3);
             source->interface("eth0")->received = 10;
         },
         {"light 1 2", "light 1 1", "light 1 0"},
         true},
        {"the same again: same lights",
         [&] {
             source->disks->setCounters("sda", 0, 8192, 0, 6);
             source->interface("eth0")->received = 20;
         },
         {"light 1 2", "light 1 1", "light 1 0"},
         false},
        {"wlan0 sends across the 32-bit wrap",
         [&] { source->interface("wlan0")->sent = 0xFFFF'FFFE; },
         {"light 1 0", "light 1 0", "light 1 2"},
         true},
        {"wlan0 sends 3 past the wrap while receiving 5",
         [&] {
             // From 0xFFFF'FFFE to 1 is 3 modulo 2^32 (0xFFFF'FFFE, 0xFFFF'FFFF, 0, 1). With 5
             // received in the same sample the light takes state 1.
             source->interface("wlan0")->sent = 1;
             source->interface("wlan0")->received = 5;
         },
         {"light 1 0", "light 1 0", "light 1 1"},
         true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        // Redraw is judged only by this count, so a step whose lights are unchanged must leave it
        // as it was.
        const int before = shown.needsDisplayCount;
        tick(*item);
        const Texts cells = strip(*item);
        // Indices 1, 3 and 4 are the disk, eth0 and wlan0 lights; 0 and 2 are the HD and NET
        // labels.
        EXPECT_EQ((Texts{cells[1], cells[3], cells[4]}), step.lights);
        EXPECT_EQ(shown.needsDisplayCount > before, step.redrawn);
    }
}

TEST_F(KVXActivityMonitorItemTest, DevicesThatComeAndGoKeepTheirStyleAndReturnAtTheEndOfTheirGroup) {
    RecordingDelegate delegate;
    auto item = makeItem();
    item->handleChangeOfUserDefaultWithKeyValue("ActivityTopic-MonitoredDisks",
                                                KVXArray{choice("Disk A (A1)", true), choice("Disk B (B1)", false)});
    item->handleChangeOfUserDefaultWithKeyValue("ActivityTopic-MonitoredNetInterfaces",
                                                KVXArray{choice("eth0", true), choice("wlan0", false)});
    // Baseline: TriState true gives style 1 and false gives style 0, in list order.
    ASSERT_EQ(strip(*item), (Texts{"HD|", "light 1 0", "light 0 0", "NET|", "light 1 0", "light 0 0"}));

    struct Step {
        const char* name;
        std::function<void()> event;
        Texts disks, interfaces;
        // The offline maps hold each absent followed device with a number equal, in these cases,
        // to its light style (Disk A was TriState true, so 1).
        std::map<std::string, std::int64_t> offlineDisks, offlineInterfaces;
        Texts strip;
    };
    const Step steps[] = {
        {"a disk goes",
         [&] {
             // Disk A leaves the list and the strip and is held offline with style 1.
             source->disks->removeDisk("sda");
             unplugged("Disk A (A1)", "Disk");
         },
         {"Disk B (B1)"},
         {"eth0", "wlan0"},
         {{"Disk A (A1)", 1}},
         {},
         {"HD|", "light 0 0", "NET|", "light 1 0", "light 0 0"}},
        {"an interface of the same name as a followed disk's ID, and unknown types, change nothing",
         [&] {
             // Only a notification whose type matches the group acts. A "Net" removal of a disk's
             // ID, a "Printer" type and a "Net" addition of Disk A leave everything as it was,
             // though all are still logged.
             unplugged("Disk B (B1)", "Net");
             unplugged("eth0", "Printer");
             plugged("Disk A (A1)", "Net");
         },
         {"Disk B (B1)"},
         {"eth0", "wlan0"},
         {{"Disk A (A1)", 1}},
         {},
         {"HD|", "light 0 0", "NET|", "light 1 0", "light 0 0"}},
        {"the disk comes back: at the end, in signal colours",
         [&] {
             source->disks->disks.push_back(test::fakeDisk("sda", "Disk A", "A1"));
             source->disks->disks.back().generation = 1;
             // Disk A returns after Disk B, at the end of its group, in style 1 again, and leaves
             // the offline map.
             plugged("Disk A (A1)", "Disk");
         },
         {"Disk B (B1)", "Disk A (A1)"},
         {"eth0", "wlan0"},
         {},
         {},
         {"HD|", "light 0 0", "light 1 0", "NET|", "light 1 0", "light 0 0"}},
        {"an interface goes and comes back",
         [&] {
             source->remove("eth0");
             // Removed and returned in one step: eth0 ends up after wlan0 with its style-1 light,
             // and nothing stays offline.
             unplugged("eth0", "Net");
             source->interfaces.push_back({"eth0", 0, 0, 1});
             plugged("eth0", "Net");
         },
         {"Disk B (B1)", "Disk A (A1)"},
         {"wlan0", "eth0"},
         {},
         {},
         {"HD|", "light 0 0", "light 1 0", "NET|", "light 0 0", "light 1 0"}},
        {"a device nobody wants",
         [&] { plugged("usb0", "Net"); },
         {"Disk B (B1)", "Disk A (A1)"},
         {"wlan0", "eth0"},
         {},
         {},
         {"HD|", "light 0 0", "light 1 0", "NET|", "light 0 0", "light 1 0"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.event();
        EXPECT_EQ(item->monitoredDiskIdentifications(), step.disks);
        EXPECT_EQ(item->monitoredInterfaceNames(), step.interfaces);
        EXPECT_EQ(item->offlineDiskIdentifications(), step.offlineDisks);
        EXPECT_EQ(item->offlineInterfaceNames(), step.offlineInterfaces);
        EXPECT_EQ(strip(*item), step.strip);
        // Instruments follow the same order: disks in list order, then interfaces.
        Texts expected = step.disks;
        expected.insert(expected.end(), step.interfaces.begin(), step.interfaces.end());
        EXPECT_EQ(instrumentDevices(*item), expected);
    }
    // Every notification was logged, whatever its type and whether it changed anything.
    EXPECT_EQ(delegate.messages, (Texts{
                                     "KVXActivityMonitorItem: equipment with ID 'Disk A (A1)' was removed.\n",
                                     "KVXActivityMonitorItem: equipment with ID 'Disk B (B1)' was removed.\n",
                                     "KVXActivityMonitorItem: equipment with ID 'eth0' was removed.\n",
                                     "KVXActivityMonitorItem: equipment with ID 'Disk A (A1)' was added.\n",
                                     "KVXActivityMonitorItem: equipment with ID 'Disk A (A1)' was added.\n",
                                     "KVXActivityMonitorItem: equipment with ID 'eth0' was removed.\n",
                                     "KVXActivityMonitorItem: equipment with ID 'eth0' was added.\n",
                                     "KVXActivityMonitorItem: equipment with ID 'usb0' was added.\n",
                                 }));
}

TEST_F(KVXActivityMonitorItemTest, ReplacingAListForgetsThatGroupsOfflineDevices) {
    // Both devices are absent before the item exists, so choosing them puts them straight into the
    // offline maps with their styles (1 for Disk A, 0 for eth0).
    source->disks->removeDisk("sda");
    source->remove("eth0");
    auto item = makeItem();
    item->handleChangeOfUserDefaultWithKeyValue("ActivityTopic-MonitoredDisks", KVXArray{choice("Disk A (A1)", true)});
    item->handleChangeOfUserDefaultWithKeyValue("ActivityTopic-MonitoredNetInterfaces",
                                                KVXArray{choice("eth0", false)});
    EXPECT_EQ(item->offlineDiskIdentifications(), (std::map<std::string, std::int64_t>{{"Disk A (A1)", 1}}));
    EXPECT_EQ(item->offlineInterfaceNames(), (std::map<std::string, std::int64_t>{{"eth0", 0}}));

    // Deselected while absent: neither comes back when plugged in; the other
    // group's offline device stays.
    item->handleChangeOfUserDefaultWithKeyValue("ActivityTopic-MonitoredDisks", KVXArray{choice("Disk B (B1)", false)});
    EXPECT_TRUE(item->offlineDiskIdentifications().empty());
    EXPECT_EQ(item->offlineInterfaceNames().size(), 1u);
    item->handleChangeOfUserDefaultWithKeyValue("ActivityTopic-MonitoredNetInterfaces",
                                                KVXArray{choice("wlan0", false)});
    EXPECT_TRUE(item->offlineInterfaceNames().empty());
    source->disks->disks.push_back(test::fakeDisk("sda", "Disk A", "A1"));
    source->interfaces.push_back({"eth0"});
    // Plugging both back in now adds neither, since no offline entry still remembers them.
    plugged("Disk A (A1)", "Disk");
    plugged("eth0", "Net");
    EXPECT_EQ(item->monitoredDiskIdentifications(), Texts{"Disk B (B1)"});
    EXPECT_EQ(item->monitoredInterfaceNames(), Texts{"wlan0"});
}

TEST_F(KVXActivityMonitorItemTest, MenuListsTheDevices) {
    // Device rows are information, not choices: disabled.
    struct Case {
        const char* name;
        bool suppressSerials;
        Texts rows;
    };
    // Disk rows are numbered from 1 in list order, so Disk B comes first. Suppression drops the
    // serial in parentheses from disk rows only.
    const Case cases[] = {
        {"with serials",
         false,
         {"System Activity", "---", "HD 1: Disk B (B1) (off)", "HD 2: Disk A (A1) (off)", "---",
          "NET 1: Interface 'wlan0' (off)"}},
        {"serials suppressed",
         true,
         {"System Activity", "---", "HD 1: Disk B (off)", "HD 2: Disk A (off)", "---",
          "NET 1: Interface 'wlan0' (off)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The preference is written before makeItem, and suppressesSerials on the new item shows
        // that it was read.
        services.preferences->setValue(KVXMessages::kAgentIdentifier, KVXPreferencesScope::AnyHost,
                                       "KVXSuppressDiskSerialsInMenus", c.suppressSerials);
        auto item = makeItem();
        EXPECT_EQ(item->suppressesSerials(), c.suppressSerials);
        item->handleChangeOfUserDefaultWithKeyValue("ActivityTopic-MonitoredDisks",
                                                    KVXArray{choice("Disk B (B1)", true), choice("Disk A (A1)", true)});
        item->handleChangeOfUserDefaultWithKeyValue("ActivityTopic-MonitoredNetInterfaces",
                                                    KVXArray{choice("wlan0", false)});
        // Every device row is disabled, and each device group is preceded by a separator.
        EXPECT_EQ(menuRows(*item), withClosingRows(c.rows));
    }
}
