/*
 * Tests KVXPhysicalDisk and KVXLogicalBSDDisk against a fake I/O registry installed as the current
 * source. Each case builds a hub, a device carrying the characteristics dictionaries and its
 * IOBlockStorageDriver, optionally with IOMedia records below the driver. Identification text
 * comes from the driver's device and its ancestors. The media under the driver become a tree of
 * logical BSD disks, which gives size, use, presented names and the volume list. A
 * disk-arbitration session can rename the mounted nodes.
 */
#include "instruments/KVXPhysicalDisk.h"

#include <gtest/gtest.h>

#include <map>

#include "instruments/KVXSources.h"
#include "tests/support/FakeIORegistrySource.h"

using namespace vantrel;
using test::registryRecord;

namespace {
// A medium's properties.
KVXDictionary medium(const std::string& bsdName, bool open, bool leaf, long long size, long long unit = 0) {
    // Every property a medium needs, with BSD Minor following the unit and Writable always true.
    // The required-property test breaks them one at a time.
    return {{"BSD Name", bsdName}, {"BSD Unit", unit}, {"BSD Major", 8}, {"BSD Minor", unit},
            {"Open", open},        {"Writable", true}, {"Leaf", leaf},   {"Size", size}};
}

// Disks on the current registry, built from a fake source.
class PhysicalDiskTest : public ::testing::Test {
protected:
    // Installs an empty set of sources so no test leaves its fake registry in place for the next.
    void TearDown() override { KVXSources::install({}); }

    // The records go under the fake's block subtree, and the fake is then installed as the only
    // source.
    void install(std::vector<KVXIORegistryRecord> records) {
        source->setSubtree("block", std::move(records));
        KVXSources sources;
        sources.ioRegistry = source;
        KVXSources::install(sources);
    }

    // A device with the two characteristics dictionaries (members left out
    // when null) and its driver, under an optional ancestor.
    static std::vector<KVXIORegistryRecord> disk(const KVXDictionary& device, const KVXDictionary& protocol,
                                                 KVXDictionary ancestor = {}) {
        // Keys tie the records together: dev's parent is hub and drv's parent is dev, so the
        // ancestor dictionary sits two steps above the driver.
        return {registryRecord("hub", "", "IOService", "hub", std::move(ancestor)),
                registryRecord("dev", "hub", "IOService", "dev",
                               {{"Device Characteristics", device}, {"Protocol Characteristics", protocol}}),
                registryRecord("drv", "dev", "IOBlockStorageDriver", "IOBlockStorageDriver")};
    }

    std::optional<std::string> identification() {
        auto drivers = KVXIORegistryEntry::serviceObjectsMatchingName("IOBlockStorageDriver");
        // A missing driver yields the text "no driver", which no expected value equals, so the
        // case fails instead of passing as nullopt.
        if (!drivers || drivers->empty()) return "no driver";
        return KVXPhysicalDisk::diskIdentificationForBlockStorageDeviceEntry(&drivers->front());
    }

    std::shared_ptr<test::FakeIORegistrySource> source = std::make_shared<test::FakeIORegistrySource>();
};
}  // namespace

TEST_F(PhysicalDiskTest, Identification) {
    struct Case {
        const char* what;
        std::vector<KVXIORegistryRecord> records;
        std::optional<std::string> expected;
    };
    const KVXDictionary usb{{"Physical Interconnect", "USB"}};
    // USB and FireWire join the trimmed vendor and product with one space and add a serial or GUID
    // in parentheses; other interconnects give product and serial only. A result needs a product,
    // or for USB a vendor or product. It also needs a non-blank interconnect.
    const Case cases[] = {
        {"USB: trimmed vendor and product, serial of the nearest ancestor",
         disk({{"Vendor Name", " ACME "}, {"Product Name", "Stick "}}, usb, {{"USB Serial Number", " 0042 "}}),
         "ACME Stick (0042)"},
        {"USB: the device's own serial comes first",
         [&] {
             auto records =
                 disk({{"Vendor Name", "ACME"}, {"Product Name", "Stick"}}, usb, {{"USB Serial Number", "far"}});
             // records[1] is dev, so its own serial is nearer the driver than the hub's.
             records[1].properties["USB Serial Number"] = "near";
             return records;
         }(),
         "ACME Stick (near)"},
        {"USB without serial", disk({{"Vendor Name", "ACME"}, {"Product Name", "Stick"}}, usb), "ACME Stick"},
        {"USB without vendor keeps the blank", disk({{"Product Name", "Stick"}}, usb), " Stick"},
        {"USB without vendor and product", disk({{"Serial Number", "1"}}, usb), std::nullopt},
        {"FireWire GUID in hexadecimal",
         disk({{"Vendor Name", "LaCie"}, {"Product Name", "d2"}},
              {{"Physical Interconnect", "FireWire"}, {"GUID", 4660}}),
         "LaCie d2 (0x1234)"},
        {"FireWire without GUID",
         disk({{"Vendor Name", "LaCie"}, {"Product Name", "d2"}}, {{"Physical Interconnect", "FireWire"}}), "LaCie d2"},
        {"other interconnect: product and serial, no vendor",
         disk({{"Vendor Name", "ATA"}, {"Product Name", "Disk X"}, {"Serial Number", " S1 "}},
              {{"Physical Interconnect", "SATA"}}),
         "Disk X (S1)"},
        {"other interconnect without serial", disk({{"Product Name", "Disk X"}}, {{"Physical Interconnect", "NVMe"}}),
         "Disk X"},
        {"other interconnect with an empty serial",
         disk({{"Product Name", "Disk X"}, {"Serial Number", "  "}}, {{"Physical Interconnect", "SATA"}}), "Disk X"},
        {"other interconnect without product", disk({{"Serial Number", "S1"}}, {{"Physical Interconnect", "SATA"}}),
         std::nullopt},
        {"virtual disks have one",
         disk({{"Product Name", "Disk Image"}, {"Serial Number", "/a.img"}},
              {{"Physical Interconnect", "Virtual Interface"}}),
         "Disk Image (/a.img)"},
        {"empty interconnect", disk({{"Product Name", "Disk X"}}, {{"Physical Interconnect", " "}}), std::nullopt},
        {"no interconnect", disk({{"Product Name", "Disk X"}}, {}), std::nullopt},
        {"no characteristics",
         {registryRecord("dev", "", "IOService", "dev"), registryRecord("drv", "dev", "IOBlockStorageDriver", "d")},
         std::nullopt},
    };
    for (const Case& c : cases) {
        install(c.records);
        EXPECT_EQ(identification(), c.expected) << c.what;
    }
    EXPECT_EQ(KVXPhysicalDisk::diskIdentificationForBlockStorageDeviceEntry(nullptr), std::nullopt);
}

TEST_F(PhysicalDiskTest, VirtualDisksAreNeverPhysical) {
    auto records = disk({{"Product Name", "Disk Image"}}, {{"Physical Interconnect", "Virtual Interface"}});
    auto physical = disk({{"Product Name", "Disk X"}}, {{"Physical Interconnect", "SATA"}});
    // Suffixing every key with 2 and repointing the parents makes a second, separate tree: hub2,
    // then dev2 under it, then drv2 under dev2.
    for (auto& record : physical) record.key += "2";
    physical[1].parentKey = "hub2";
    physical[2].parentKey = "dev2";
    records.insert(records.end(), physical.begin(), physical.end());
    install(records);
    auto drivers = *KVXIORegistryEntry::serviceObjectsMatchingName("IOBlockStorageDriver");
    ASSERT_EQ(drivers.size(), 2u);
    // drivers[0] belongs to the virtual disk and drivers[1] to the SATA disk.
    EXPECT_TRUE(KVXPhysicalDisk::isVirtualDiskAtBlockStorageDeviceEntry(&drivers[0]));
    EXPECT_FALSE(KVXPhysicalDisk::isVirtualDiskAtBlockStorageDeviceEntry(&drivers[1]));
    EXPECT_FALSE(KVXPhysicalDisk::initForBlockStorageDeviceEntry(drivers[0]));
    // Only the SATA disk is listed. Lookup by identification matches the whole text, so "Disk" and
    // "" find nothing.
    const auto all = KVXPhysicalDisk::allAttachedDisks();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->identification(), "Disk X");
    EXPECT_TRUE(KVXPhysicalDisk::diskWithIdentification("Disk X"));
    EXPECT_FALSE(KVXPhysicalDisk::diskWithIdentification("Disk Image"));
    EXPECT_FALSE(KVXPhysicalDisk::diskWithIdentification("Disk"));
    EXPECT_FALSE(KVXPhysicalDisk::diskWithIdentification(""));
    // Without hierarchy.
    EXPECT_EQ(all[0]->logicalBSDDiskHierarchy(), nullptr);
    EXPECT_EQ(all[0]->size(), 0u);
    EXPECT_FALSE(all[0]->isInUse());
    EXPECT_FALSE(all[0]->volumeListDescriptionGettingCount());
    EXPECT_EQ(all[0]->description(), "<KVXPhysicalDisk> for device 'Disk X' containing (null)");
}

// disk0 under the driver holds a BSD client and a partition scheme. The scheme holds disk0s1 (a
// leaf) and disk0s2; disk0s2 holds a client and a container with the open disk1s1 and a medium
// that has only a name. Only IOMedia with every required property become nodes, so the
// nameless-only medium is left out.
TEST_F(PhysicalDiskTest, HierarchyOfTwoPartitionsTheSecondHoldingAVolume) {
    auto records = disk({{"Product Name", "Disk X"}}, {{"Physical Interconnect", "SATA"}});
    records.push_back(registryRecord("m", "drv", "IOMedia", "Disk X Media", medium("disk0", false, false, 1000)));
    records.push_back(registryRecord("client", "m", "IOMediaBSDClient", "client", {{"IOClass", "IOMediaBSDClient"}}));
    records.push_back(registryRecord("scheme", "m", "IOPartitionScheme", "scheme", {{"IOClass", "IOPartitionScheme"}}));
    records.push_back(registryRecord("p1", "scheme", "IOMedia", "EFI@1", medium("disk0s1", false, true, 200, 1)));
    records.push_back(registryRecord("p2", "scheme", "IOMedia", "Data@a@2", medium("disk0s2", false, false, 800, 2)));
    records.push_back(registryRecord("p2c", "p2", "IOMediaBSDClient", "c", {{"IOClass", "IOMediaBSDClient"}}));
    records.push_back(registryRecord("vol", "p2", "IOService", "container", {{"IOClass", "Container"}}));
    records.push_back(registryRecord("v", "vol", "IOMedia", "Volume", medium("disk1s1", true, true, 700, 1)));
    records.push_back(registryRecord("bad", "vol", "IOMedia", "Bad", {{"BSD Name", "disk1s2"}}));
    install(records);

    auto disk = KVXPhysicalDisk::diskWithIdentification("Disk X");
    ASSERT_TRUE(disk);
    const KVXLogicalBSDDisk* root = disk->logicalBSDDiskHierarchy();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name(), "disk0");
    EXPECT_EQ(root->presentedName(), "Disk X Media");
    // The client and the scheme are not nodes; the partitions become disk0's children directly.
    ASSERT_EQ(root->children().size(), 2u);
    EXPECT_EQ(root->children()[0]->presentedName(), "EFI");
    EXPECT_EQ(root->children()[1]->presentedName(), "Data@a");  // cut before the last "@"
    EXPECT_EQ(disk->size(), 1000u);
    EXPECT_TRUE(disk->isWritable());
    // disk1s1 is open, so disk0 counts as in use although neither partition is open.
    EXPECT_TRUE(disk->isInUse());  // through the volume two levels down
    EXPECT_EQ(disk->iconPath(), std::nullopt);

    std::size_t count = 0;
    // Lists every node below the root, depth first, joined by ", ", and sets the count to 3.
    EXPECT_EQ(disk->volumeListDescriptionGettingCount(&count), "EFI, Data@a, Volume");
    EXPECT_EQ(count, 3u);
    // One line per node, with one tab per level below the root.
    EXPECT_EQ(disk->description(),
              "<KVXPhysicalDisk> for device 'Disk X' containing "
              "<KVXLogicalBSDDisk>: disk0 ('Disk X Media'), in use: 0 writable: 1 size: 1000\n"
              "\t<KVXLogicalBSDDisk>: disk0s1 ('EFI'), in use: 0 writable: 1 size: 200\n"
              "\t<KVXLogicalBSDDisk>: disk0s2 ('Data@a'), in use: 0 writable: 1 size: 800\n"
              "\t\t<KVXLogicalBSDDisk>: disk1s1 ('Volume'), in use: 1 writable: 1 size: 700\n");
}

// disk0 is marked leaf, so the open disk0s1 under it never becomes a node. Nothing is in use and
// the volume list is empty.
TEST_F(PhysicalDiskTest, ALeafHasNoChildrenWhateverTheRegistryShows) {
    auto records = disk({{"Product Name", "Disk X"}}, {{"Physical Interconnect", "SATA"}});
    records.push_back(registryRecord("m", "drv", "IOMedia", "whole", medium("disk0", false, true, 10)));
    records.push_back(registryRecord("scheme", "m", "IOPartitionScheme", "scheme"));
    records.push_back(registryRecord("p1", "scheme", "IOMedia", "p", medium("disk0s1", true, true, 5, 1)));
    install(records);
    auto disk = KVXPhysicalDisk::diskWithIdentification("Disk X");
    ASSERT_TRUE(disk && disk->logicalBSDDiskHierarchy());
    EXPECT_TRUE(disk->logicalBSDDiskHierarchy()->isLeaf());
    EXPECT_FALSE(disk->isInUse());
    EXPECT_EQ(disk->volumeListDescriptionGettingCount(), "");
}

TEST_F(PhysicalDiskTest, AMediumWithoutARequiredPropertyGivesNoHierarchy) {
    const char* required[] = {"BSD Name", "BSD Unit", "BSD Major", "BSD Minor", "Open", "Writable", "Leaf", "Size"};
    // For each required key, a value of the wrong type leaves the disk in place but drops the
    // whole tree.
    for (const char* key : required) {
        auto records = disk({{"Product Name", "Disk X"}}, {{"Physical Interconnect", "SATA"}});
        KVXDictionary properties = medium("disk0", false, true, 10);
        properties[key] = "text";  // a text where a number (or, for the name, a text) belongs
        if (std::string_view(key) == "BSD Name") properties[key] = 1;
        records.push_back(registryRecord("m", "drv", "IOMedia", "whole", properties));
        install(records);
        auto disk = KVXPhysicalDisk::diskWithIdentification("Disk X");
        ASSERT_TRUE(disk) << key;
        EXPECT_EQ(disk->logicalBSDDiskHierarchy(), nullptr) << key;
    }
}

namespace {
// Records each name asked and answers from a fixed table, returning nullopt for names it lacks.
class TableSession : public KVXDiskArbitrationSession {
public:
    std::optional<std::string> volumeNameForBSDName(std::string_view name) override {
        asked.emplace_back(name);
        auto it = names.find(std::string(name));
        return it == names.end() ? std::nullopt : std::optional(it->second);
    }
    std::map<std::string, std::string> names;
    std::vector<std::string> asked;
};
}  // namespace

TEST_F(PhysicalDiskTest, PresentedNamesOfMountedNodesComeFromTheSession) {
    auto records = disk({{"Product Name", "Disk X"}}, {{"Physical Interconnect", "SATA"}});
    records.push_back(registryRecord("m", "drv", "IOMedia", "whole", medium("sda", false, false, 10)));
    records.push_back(registryRecord("scheme", "m", "IOPartitionScheme", "scheme"));
    records.push_back(registryRecord("p1", "scheme", "IOMedia", "one", medium("sda1", true, true, 5, 1)));
    records.push_back(registryRecord("p2", "scheme", "IOMedia", "two", medium("sda2", true, true, 5, 2)));
    records.push_back(registryRecord("p3", "scheme", "IOMedia", "three", medium("sda3", false, true, 5, 3)));
    install(records);
    auto disk = KVXPhysicalDisk::diskWithIdentification("Disk X");
    ASSERT_TRUE(disk && disk->logicalBSDDiskHierarchy());
    TableSession session;
    session.names = {{"sda1", "Home"}, {"sda2", ""}, {"sda3", "Unmounted"}};
    // A null session is accepted and changes nothing.
    disk->logicalBSDDiskHierarchy()->updatePresentedNameIfMountedUsingDASession(nullptr);
    disk->logicalBSDDiskHierarchy()->updatePresentedNameIfMountedUsingDASession(&session);
    // Only nodes in use are asked; an empty name changes nothing.
    EXPECT_EQ(session.asked, (std::vector<std::string>{"sda1", "sda2"}));
    // Only sda1 took the session's name. The list runs below the root sda, so sda itself is not in
    // it.
    EXPECT_EQ(disk->volumeListDescriptionGettingCount(), "Home, two, three");
}

// Cuts at the last @ only: a@b@c gives a@b and @ gives the empty text. A name without @, or an
// empty one, passes through, and an absent name stays absent.
TEST(LogicalBSDDisk, PresentedNameFromRegistryName) {
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {std::nullopt, std::nullopt}, {"", ""}, {"plain", "plain"}, {"name@1", "name"}, {"a@b@c", "a@b"}, {"@", ""}};
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(KVXLogicalBSDDisk::presentedNameFromRegistryName(name), expected) << name.value_or("(none)");
}

// A null subtree is not in use.
TEST(PhysicalDisk, InUseSubtreeOfNone) { EXPECT_FALSE(KVXPhysicalDisk::isAnyDiskInUseInHierarchySubtree(nullptr)); }
