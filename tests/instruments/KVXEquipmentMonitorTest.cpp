/*
 * Tests KVXEquipmentMonitor, which scans a registry for block-storage and network devices and
 * posts added and removed announcements carrying a type and an ID. The fixture installs a manual
 * run loop, its own notification centre and fake sources, records every announcement into heard,
 * and checks each one for no sender and two user-info entries. Devices present at construction are
 * announced while the constructor runs. Later changes follow hot-plug hints and one turn of the
 * run loop. The cases cover unnamed devices, hints without changes, removal, renaming, replugging,
 * several changes at once, a destroyed monitor, and the display names of interface kinds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "foundation/KVXBundle.h"
#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXNotificationCenter.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXEquipmentMonitor.h"
#include "instruments/KVXIORegistry.h"
#include "instruments/KVXNetInterfaceKindSource.h"
#include "instruments/KVXSources.h"
#include "tests/support/EquipmentAnnouncements.h"

using namespace vantrel;

namespace {

// A registry source whose disks and interfaces the test edits between scans.
class FakeRegistrySource : public KVXIORegistrySource {
public:
    // Two kinds are offered. buildSubtree reads the disk map for "block" and the interface map for
    // any other kind.
    std::vector<std::string> kinds() const override { return {"block", "net"}; }
    void buildSubtree(std::string_view kind, std::vector<KVXIORegistryRecord>& records) override {
        // The vector is cleared first so that each scan returns only what the maps hold now.
        records.clear();
        // std::map iterates in key order, so records come out sorted by key. The expected
        // announcement orders below follow that order, for example eth0 under a "/devices/pci" key
        // before lo under "/devices/virtual".
        for (const auto& [key, device] : (kind == "block" ? disks : nets)) {
            (void)key;
            records.insert(records.end(), device.begin(), device.end());
        }
    }

    // A disk: its device entry with the characteristics, and the driver below.
    void addDisk(const std::string& key, const std::string& interconnect, const std::string& product,
                 const std::string& serial) {
        KVXDictionary characteristics{{"Product Name", KVXValue(product)}};
        // The serial is added only when given. That is why a disk without one is announced by its
        // product name alone, such as "Disk A".
        if (!serial.empty()) characteristics.emplace("Serial Number", KVXValue(serial));
        KVXIORegistryRecord device{key + "/device", "", "", "IOBlockStorageDevice", product, {}, nullptr};
        device.properties.emplace("Device Characteristics", KVXValue(characteristics));
        device.properties.emplace("Protocol Characteristics",
                                  KVXValue(KVXDictionary{{"Physical Interconnect", KVXValue(interconnect)}}));
        // Both records go under one key, so erasing that key removes the disk as a whole. The
        // driver's second field holds the device record's first field.
        KVXIORegistryRecord driver{key, key + "/device", "", "IOBlockStorageDriver", "IOBlockStorageDriver",
                                   {},  nullptr};
        disks[key] = {device, driver};
    }
    // An interface; an empty name leaves out "BSD Name".
    void addNet(const std::string& key, const std::string& name) {
        // With an empty name the record's fifth field becomes "en" and no "BSD Name" property is
        // set. Such an interface has no ID and is not announced.
        KVXIORegistryRecord record{key, "", "", "IONetworkInterface", name.empty() ? "en" : name, {}, nullptr};
        if (!name.empty()) record.properties.emplace("BSD Name", KVXValue(name));
        // Assigning replaces any entry already under the key. This is how a change event for a
        // device that stays is acted out.
        nets[key] = {record};
    }

    std::map<std::string, std::vector<KVXIORegistryRecord>> disks, nets;  // by key
};

// Hints the test gives by hand, and whether anybody still listens.
class FakeHotPlugEvents : public KVXHotPlugEventSource {
public:
    class Token : public Listening {
    public:
        explicit Token(FakeHotPlugEvents& owner) : owner_(owner) {}
        // Destroying the token clears the stored hint, so isListenedTo shows whether the monitor
        // still holds its token. The token keeps a reference to its owner, which must outlive it.
        ~Token() override { owner_.hint_ = nullptr; }

    private:
        FakeHotPlugEvents& owner_;
    };
    // The run loop argument is ignored. The hint is stored and called by hint() when the test
    // asks.
    std::unique_ptr<Listening> listen(std::shared_ptr<KVXRunLoop>, Hint hint) override {
        hint_ = std::move(hint);
        return std::make_unique<Token>(*this);
    }
    bool isListenedTo() const { return static_cast<bool>(hint_); }
    // Once the token is gone there is no hint to call, and the call does nothing.
    void hint(std::string_view kind) const {
        if (hint_) hint_(kind);
    }

private:
    Hint hint_;
};

class FixedNetInterfaceKinds : public KVXNetInterfaceKindSource {
public:
    KVXNetInterfaceKind kindOfInterfaceWithBSDName(std::string_view name) override {
        const auto it = kinds.find(std::string(name));
        // Names not in the map count as KVXNetInterfaceKind::none.
        return it == kinds.end() ? KVXNetInterfaceKind::none : it->second;
    }
    std::map<std::string, KVXNetInterfaceKind> kinds;
};

using test::Announcement;

// Services and sources of one test: a manual run loop, a notification centre
// of the test's own, the fake registry and hints; restored afterwards.
class EquipmentMonitorTest : public ::testing::Test {
protected:
    EquipmentMonitorTest() {
        KVXServices services;
        // The members below are initialised before this body runs, so the loop, centre and fakes
        // installed here already exist, and the test keeps its own handles to edit them.
        services.runLoop = loop;
        services.notifications = center;
        KVXServices::install(services);
        KVXSources sources;
        sources.ioRegistry = source;
        sources.hotPlugEvents = hints;
        sources.netInterfaceKinds = netKinds;
        KVXSources::install(sources);
        test::recordEquipmentAnnouncements(*center, heard);
        // The announcements carry no sender and nothing but "Type" and "ID".
        for (std::string_view name : {KVXEquipmentMonitor::kEquipmentWasAddedNotification,
                                      KVXEquipmentMonitor::kEquipmentWasRemovedNotification})
            center->addObserver(name, nullptr, [](const KVXNotification& notification) {
                // These observers add their checks to every announcement in every test of this
                // fixture.
                EXPECT_EQ(notification.object, nullptr);
                EXPECT_EQ(notification.userInfo.size(), 2u);
            });
    }
    ~EquipmentMonitorTest() override {
        KVXSources::install({});
        KVXServices::install({});
    }

    std::unique_ptr<KVXEquipmentMonitor> makeMonitor() {
        // Each monitor gets a registry over the shared fake source, so the test's edits to source
        // are what the monitor scans.
        return std::make_unique<KVXEquipmentMonitor>(std::make_shared<KVXIORegistry>(source));
    }
    // The hints for these kinds, then one turn of the loop.
    void hintAndRun(std::initializer_list<std::string_view> kinds) {
        // All hints are given first and the loop is turned once after them, so what they lead to
        // is announced by the time this returns.
        for (std::string_view kind : kinds) hints->hint(kind);
        loop->runPending();
    }

    std::shared_ptr<KVXManualRunLoop> loop = std::make_shared<KVXManualRunLoop>();
    std::shared_ptr<KVXNotificationCenter> center = std::make_shared<KVXNotificationCenter>();
    std::shared_ptr<FakeRegistrySource> source = std::make_shared<FakeRegistrySource>();
    std::shared_ptr<FakeHotPlugEvents> hints = std::make_shared<FakeHotPlugEvents>();
    std::shared_ptr<FixedNetInterfaceKinds> netKinds = std::make_shared<FixedNetInterfaceKinds>();
    std::vector<Announcement> heard;
};

}  // namespace

TEST_F(EquipmentMonitorTest, EquipmentPresentAtConstructionIsAnnouncedBeforeItReturns) {
    source->addDisk("/devices/pci/nvme0n1#7", "NVMe", "Samsung SSD 980", "S64DNX0R");
    source->addNet("/devices/pci/net/eth0#2", "eth0");
    source->addNet("/devices/virtual/net/lo#1", "lo");
    // Neither a disk without a product name nor an interface without a
    // device name has an ID: neither is announced.
    source->addDisk("/devices/pci/sdz#9", "SATA", "", "");
    source->addNet("/devices/virtual/net/nameless#5", "");

    auto monitor = makeMonitor();
    const std::vector<Announcement> expected{
        {"added", "Disk", "Samsung SSD 980 (S64DNX0R)"}, {"added", "Net", "eth0"}, {"added", "Net", "lo"}};
    EXPECT_EQ(heard, expected);
    EXPECT_NE(monitor->blockStorageNotification(), 0u);
    EXPECT_NE(monitor->netInterfaceNotification(), 0u);
    // Five devices were added but only the three with an ID are followed.
    EXPECT_EQ(monitor->followedDeviceCount(), 3u);

    // Nothing more arrives on the loop.
    loop->runPending();
    // Construction leaves nothing on the loop that would announce again.
    EXPECT_EQ(heard, expected);
}

TEST_F(EquipmentMonitorTest, HintsWithoutAChangedDeviceAnnounceNothing) {
    source->addDisk("/devices/virtual/block/loop0#11", "Virtual Interface", "Disk Image", "/srv/a.img");
    source->addNet("/devices/pci/net/eth0#2", "eth0");
    auto monitor = makeMonitor();
    heard.clear();

    // A change event for a device that stays (same key, new properties).
    source->addNet("/devices/pci/net/eth0#2", "eth0");
    // Both devices keep their keys, so the rescans find the same devices and announce nothing.
    source->disks["/devices/virtual/block/loop0#11"][0].properties.emplace("Extra", KVXValue(std::string("x")));
    hintAndRun({"block", "net"});
    EXPECT_TRUE(heard.empty());
}

TEST_F(EquipmentMonitorTest, RemovalAndRenameAreAnnouncedWithTheIDsTheyWereAddedWith) {
    source->addDisk("/devices/usb/sdb#14", "SATA", "Portable SSD", "1234");
    source->addNet("/devices/virtual/net/veth1#8", "veth1");
    auto monitor = makeMonitor();
    heard.clear();

    // The disk unplugged: one removal, with its ID.
    source->disks.clear();
    // Only the block kind is hinted, and the disk's removal is announced with the ID it was added
    // under.
    hintAndRun({"block"});
    EXPECT_EQ(heard, (std::vector<Announcement>{{"removed", "Disk", "Portable SSD (1234)"}}));

    // The interface renamed: its device path changes, so the old name goes
    // and the new one comes, in that order.
    heard.clear();
    // The new key is a different device: the old interface is removed and then the new one added.
    source->nets.clear();
    source->addNet("/devices/virtual/net/wan1#8", "wan1");
    hintAndRun({"net"});
    EXPECT_EQ(heard, (std::vector<Announcement>{{"removed", "Net", "veth1"}, {"added", "Net", "wan1"}}));

    // The same disk plugged in again is announced anew.
    heard.clear();
    // A new key with the same product and serial is announced as a new addition. The followed
    // devices are then this disk and wan1.
    source->addDisk("/devices/usb/sdb#15", "SATA", "Portable SSD", "1234");
    hintAndRun({"block"});
    EXPECT_EQ(heard, (std::vector<Announcement>{{"added", "Disk", "Portable SSD (1234)"}}));
    EXPECT_EQ(monitor->followedDeviceCount(), 2u);
}

TEST_F(EquipmentMonitorTest, AfterLostEventsEveryChangeOfBothKindsIsAnnouncedRemovalsFirst) {
    source->addDisk("/devices/pci/sda#1", "SATA", "Disk A", "");
    source->addDisk("/devices/pci/sdb#2", "SATA", "Disk B", "");
    source->addNet("/devices/pci/net/eth0#2", "eth0");
    source->addNet("/devices/virtual/net/tap0#6", "tap0");
    auto monitor = makeMonitor();
    heard.clear();

    // Several changes while events were lost; the overflow hints both kinds.
    source->disks.erase("/devices/pci/sdb#2");
    // Both kinds are hinted in one turn. Block announcements come before net ones, and within each
    // kind the removal comes before the addition. The disk image is announced with its serial, a
    // file path.
    source->addDisk("/devices/virtual/block/loop3#30", "Virtual Interface", "Disk Image", "/tmp/x.img");
    source->nets.erase("/devices/virtual/net/tap0#6");
    source->addNet("/devices/virtual/net/tap1#9", "tap1");
    hintAndRun({"block", "net"});
    const std::vector<Announcement> expected{{"removed", "Disk", "Disk B"},
                                             {"added", "Disk", "Disk Image (/tmp/x.img)"},
                                             {"removed", "Net", "tap0"},
                                             {"added", "Net", "tap1"}};
    EXPECT_EQ(heard, expected);
}

TEST_F(EquipmentMonitorTest, AnEndedMonitorStopsListeningAndAnnouncesNothing) {
    source->addNet("/devices/pci/net/eth0#2", "eth0");
    auto monitor = makeMonitor();
    ASSERT_TRUE(hints->isListenedTo());
    // Destroying the monitor destroys its listening token, so the fake no longer holds a hint, and
    // later hints reach nobody.
    monitor.reset();
    EXPECT_FALSE(hints->isListenedTo());

    heard.clear();
    source->nets.clear();
    source->addNet("/devices/pci/net/eth1#3", "eth1");
    hintAndRun({"net"});
    EXPECT_TRUE(heard.empty());
}

TEST_F(EquipmentMonitorTest, NetInterfacesAreNamedByTheirKind) {
    netKinds->kinds = {{"eth0", KVXNetInterfaceKind::ethernet},         {"wlan0", KVXNetInterfaceKind::wiFi},
                       {"wwan0", KVXNetInterfaceKind::mobileBroadband}, {"bnep0", KVXNetInterfaceKind::bluetoothPAN},
                       {"enx1", KVXNetInterfaceKind::usbEthernet},      {"veth0", KVXNetInterfaceKind::none}};
    // Each mapped kind gives a display name. The none kind, a name the source does not know and
    // the empty name give no name.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"eth0", "Ethernet"},     {"wlan0", "Wi-Fi"},      {"wwan0", "Mobile Broadband"}, {"bnep0", "Bluetooth PAN"},
        {"enx1", "USB Ethernet"}, {"veth0", std::nullopt}, {"unknown0", std::nullopt},    {"", std::nullopt},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(KVXEquipmentMonitor::localizedDisplayNameForNetInterfaceBSDName(name), expected) << name;

    // Without a platform source no interface has a name.
    KVXSources::current().netInterfaceKinds = nullptr;
    EXPECT_EQ(KVXEquipmentMonitor::localizedDisplayNameForNetInterfaceBSDName("eth0"), std::nullopt);
}
