/*
 * Tests that the Linux IO registry source builds a registry from a sysfs tree, and that the disk
 * and network code above it reads that registry correctly. The fixture class installs a source
 * over the sys-machine fixture in SetUp and clears it in TearDown, so each test starts from a
 * fresh registry. useWritableCopy moves the root to a temporary copy, so a test can edit files and
 * watch live properties, lookups and rescans react. The free tests check the kernel-text parsers,
 * text cleaning and link confinement directly, and the last one runs against this machine's own
 * tree.
 */
#include "platform/linux/LinuxIORegistrySource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "foundation/KVXLog.h"
#include "foundation/KVXManualRunLoop.h"
#include "instruments/KVXPhysicalDisk.h"
#include "instruments/KVXSources.h"
#include "platform/linux/LinuxBlockRegistryProvider.h"
#include "platform/linux/LinuxNetRegistryProvider.h"
#include "platform/linux/LinuxSysfsTree.h"
#include "tests/support/FixtureRoot.h"
#include "tests/support/TempDir.h"

using namespace vantrel;

namespace {
// The registry over sys-machine, or over a copy of it that the test changes.
class SysfsRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { install(); }
    // Installing empty sources after each test keeps a registry built over one root, possibly a
    // deleted temp copy, from reaching the next test.
    void TearDown() override { KVXSources::install({}); }

    void install() {
        KVXSources sources;
        // The source is bound to rootPath when it is made, so install must run again whenever
        // rootPath changes.
        sources.ioRegistry = std::make_shared<LinuxIORegistrySource>(rootPath);
        KVXSources::install(sources);
    }

    void useWritableCopy() {
        // copy_symlinks copies the links themselves rather than their targets, so links in the
        // copy keep pointing within the copy as they did in the fixture.
        std::filesystem::copy(rootPath, root.path(),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
        // The copy must exist before install runs, since the new source reads this path from then
        // on; write() also checks against it.
        rootPath = root.path();
        install();
    }

    void write(const std::string& relativePath, const std::string& text) const {
        // An ASSERT in a helper only returns from write itself. The test records the failure and
        // carries on, but the fixture is left untouched.
        ASSERT_EQ(rootPath, root.path()) << "the fixture itself is never written";
        // The stream replaces the file's whole contents. Binary mode keeps the text byte for byte.
        // No directories are created, so the parent folder must already exist.
        std::ofstream(rootPath + "/" + relativePath, std::ios::binary) << text;
    }

    // The driver entry whose medium (or kernel name, for disks without one)
    // is NAME.
    std::unique_ptr<KVXIORegistryEntry> driver(const std::string& name) {
        // Each call asks the registry again, so a driver returned after a write or removal
        // reflects the tree as it is then.
        const auto drivers = KVXIORegistryEntry::serviceObjectsMatchingName("IOBlockStorageDriver");
        for (const auto& entry : *drivers) {
            auto medium = entry.childServiceEntry();
            // A driver's medium is its first service-plane child, and it carries the kernel name
            // as BSD Name.
            if (medium && medium->stringValueWithName("BSD Name") == name)
                return std::make_unique<KVXIORegistryEntry>(entry);
            // A driver with no medium can't be matched by name. When "sdc" is asked for, the first
            // driver without a medium whose parent device has Device Characteristics is returned;
            // that is the empty card reader.
            if (!medium && entry.parentServiceEntry() &&
                entry.parentServiceEntry()->valueWithName("Device Characteristics") && name == "sdc")
                return std::make_unique<KVXIORegistryEntry>(entry);
        }
        // Callers ASSERT on the result before using it.
        return nullptr;
    }

    test::TempDir root;
    // By default tests read the shared fixture, which is never written; tests that change files
    // call useWritableCopy first.
    std::string rootPath = test::fixturePath("sys-machine");
};

// Path of the SATA disk sda relative to the root. Tests use it to edit its stat, size, diskseq and
// partition folders.
const char* const kSda = "sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda";
}  // namespace

TEST_F(SysfsRegistryTest, IdentificationOfEachKindOfDisk) {
    // Each identification is the product name, followed by the serial in parentheses when one is
    // found; where the serial comes from depends on the bus.
    const std::pair<const char*, const char*> cases[] = {
        {"sda", "Samsung SSD 860 (S3Z9NB0K1234)"},  // SATA, serial from the unit serial number page
        {"sdb", "ACME Stick (0042)"},               // USB, serial of the USB device
        {"sdd", "LaCie d2 (0x1234)"},               // FireWire GUID
        {"nvme0n1", "WDC PC SN720 SDAQNTW-512G-1001 (1234ABCD)"},
        {"mmcblk0", "SC32G (0x1a2b3c4d)"},
        {"vda", "Virtio Block Device (disk-1)"},
        {"loop0", "Disk Image (/home/user/disk image.img)"},
        {"dm-0", "Device Mapper (vg-root)"},
    };
    for (const auto& [name, expected] : cases) {
        auto entry = driver(name);
        // ASSERT stops the test here, since the next line would dereference a null entry.
        ASSERT_TRUE(entry) << name;
        EXPECT_EQ(KVXPhysicalDisk::diskIdentificationForBlockStorageDeviceEntry(entry.get()), expected) << name;
    }
    // A virtio device's "vendor" is a PCI number, not a name.
    EXPECT_FALSE(driver("vda")->parentServiceEntry()->valueWithName("Device Characteristics")->find("Vendor Name"));
    auto cardReader = driver("sdc");
    ASSERT_TRUE(cardReader);
    // With no serial, the identification is the product text alone, without parentheses.
    EXPECT_EQ(KVXPhysicalDisk::diskIdentificationForBlockStorageDeviceEntry(cardReader.get()), "Generic- SD/MMC");
}

TEST_F(SysfsRegistryTest, InterconnectsAndVirtualDisks) {
    const std::pair<const char*, const char*> cases[] = {{"sda", "SATA"},
                                                         {"sdb", "USB"},
                                                         {"sdd", "FireWire"},
                                                         {"nvme0n1", "NVMe"},
                                                         {"mmcblk0", "Secure Digital"},
                                                         {"vda", "Virtio"},
                                                         {"loop0", "Virtual Interface"}};
    for (const auto& [name, expected] : cases) {
        auto entry = driver(name);
        ASSERT_TRUE(entry) << name;
        auto protocol = entry->parentServiceEntry()->valueWithName("Protocol Characteristics");
        ASSERT_TRUE(protocol) << name;
        EXPECT_EQ(protocol->find("Physical Interconnect")->stringValue(), expected) << name;
        // Of these disks, only the loop device is expected to count as virtual.
        EXPECT_EQ(KVXPhysicalDisk::isVirtualDiskAtBlockStorageDeviceEntry(entry.get()),
                  std::string_view(name) == "loop0")
            << name;
    }
}

TEST_F(SysfsRegistryTest, DisksListedAndLeftOut) {
    // Hidden paths, an unbound loop and an unset zram are left out; the
    // bound loop is there but not physical; the empty card reader has no medium.
    std::vector<std::string> identifications;
    // The bound loop0 and dm-0 both have drivers, as IdentificationOfEachKindOfDisk shows, but
    // neither is listed.
    for (const auto& disk : KVXPhysicalDisk::allAttachedDisks()) identifications.push_back(disk->identification());
    EXPECT_EQ(identifications,
              // Registry order: depth first, siblings in the order their disks' kernel names met them.
              (std::vector<std::string>{"SC32G (0x1a2b3c4d)", "WDC PC SN720 SDAQNTW-512G-1001 (1234ABCD)",
                                        "Samsung SSD 860 (S3Z9NB0K1234)", "ACME Stick (0042)", "Generic- SD/MMC",
                                        "LaCie d2 (0x1234)", "Virtio Block Device (disk-1)"}));
    // Nine drivers against seven listed disks: the two extra are loop0 and dm-0.
    EXPECT_EQ(KVXIORegistryEntry::serviceObjectsMatchingName("IOBlockStorageDriver")->size(), 9u);
    auto reader = KVXPhysicalDisk::diskWithIdentification("Generic- SD/MMC");
    ASSERT_TRUE(reader);
    // A card reader with no card has a disk but no logical hierarchy and a size of zero.
    EXPECT_EQ(reader->logicalBSDDiskHierarchy(), nullptr);
    EXPECT_EQ(reader->size(), 0u);
    // A copy of the result vector, dereferenced once, is what the loop runs over.
    auto names = *KVXIORegistryEntry::serviceObjectsContainingPropertyWithKey("BSD Name");
    for (const auto& entry : names) {
        const auto name = entry.stringValueWithName("BSD Name").value_or("");
        // None of the left-out names may appear on any entry that has a BSD Name, not only on
        // drivers.
        EXPECT_TRUE(name != "loop1" && name != "zram0" && name != "nvme0c0n1") << name;
    }
}

TEST_F(SysfsRegistryTest, PartitionsAndMedia) {
    useWritableCopy();
    auto disk = KVXPhysicalDisk::diskWithIdentification("Samsung SSD 860 (S3Z9NB0K1234)");
    ASSERT_TRUE(disk && disk->logicalBSDDiskHierarchy());
    const KVXLogicalBSDDisk& whole = *disk->logicalBSDDiskHierarchy();
    EXPECT_EQ(whole.name(), "sda");
    // The size is taken as a count of 512-byte sectors: 1000215216 × 512 = 512110190592 bytes.
    EXPECT_EQ(whole.size(), 1000215216ull * 512);
    EXPECT_FALSE(whole.isInUse());
    ASSERT_EQ(whole.children().size(), 2u);
    // The partition's name from the table, else the kernel name; the mounted one is open.
    EXPECT_EQ(whole.children()[0]->presentedName(), "EFI System");
    EXPECT_FALSE(whole.children()[0]->isInUse());
    EXPECT_EQ(whole.children()[1]->presentedName(), "sda2");
    EXPECT_TRUE(whole.children()[1]->isInUse());
    EXPECT_TRUE(disk->isInUse());
    // The volume list joins the partitions' presented names with ", ".
    EXPECT_EQ(disk->volumeListDescriptionGettingCount(), "EFI System, sda2");
    // A disk with partitions is no leaf; its partitions are.
    EXPECT_FALSE(whole.serviceEntry().boolValueWithName("Leaf"));
    EXPECT_TRUE(whole.children()[0]->serviceEntry().boolValueWithName("Leaf"));
    const KVXIORegistryEntry& partition = whole.children()[1]->serviceEntry();
    // The unit is the partition's number: sda2 has unit 2 and device numbers 8 and 2.
    EXPECT_EQ(partition.integerValueWithName("BSD Unit"), 2);
    EXPECT_EQ(partition.integerValueWithName("BSD Major"), 8);
    EXPECT_EQ(partition.integerValueWithName("BSD Minor"), 2);
    EXPECT_TRUE(partition.boolValueWithName("Writable"));
    // Partitions sit under an IOPartitionScheme entry, not directly under the whole-disk medium.
    EXPECT_EQ(partition.parentServiceEntry()->registryClassName(), "IOPartitionScheme");

    // A read-only disk without partitions is one leaf.
    auto stick = KVXPhysicalDisk::diskWithIdentification("ACME Stick (0042)");
    ASSERT_TRUE(stick && stick->logicalBSDDiskHierarchy());
    EXPECT_TRUE(stick->logicalBSDDiskHierarchy()->isLeaf());
    EXPECT_FALSE(stick->isWritable());
    // A disk without partitions gives an empty volume list.
    EXPECT_EQ(stick->volumeListDescriptionGettingCount(), "");

    // Swap and holders count as use too.
    write("proc/swaps", "Filename Type Size Used Priority\n/dev/sdb partition 100 0 -2\n");
    // The disk is looked up again after the write, and the new lookup sees the swap entry.
    EXPECT_TRUE(KVXPhysicalDisk::diskWithIdentification("ACME Stick (0042)")->isInUse());
    // Any entry in a partition's holders folder marks it as in use. Here sda1 gets one, and it is
    // children()[0], the "EFI System" partition.
    std::filesystem::create_directories(rootPath + "/" + kSda + "/sda1/holders/dm-0");
    auto again = KVXPhysicalDisk::diskWithIdentification("Samsung SSD 860 (S3Z9NB0K1234)");
    EXPECT_TRUE(again->logicalBSDDiskHierarchy()->children()[0]->isInUse());
}

TEST_F(SysfsRegistryTest, StatisticsAreReadAtEachLookupWhileTheDiskIsTheSame) {
    useWritableCopy();
    auto entry = driver("sda");
    ASSERT_TRUE(entry);
    auto statistics = entry->valueWithName("Statistics");
    ASSERT_TRUE(statistics);
    // Fields 1, 3, 5 and 7 of stat give read operations, sectors read, write operations and
    // sectors written. Sectors become bytes at 512 each, so 2000 sectors read give 1024000 bytes.
    EXPECT_EQ(statistics->find("Operations (Read)")->integerValue(), 1000);
    EXPECT_EQ(statistics->find("Bytes (Read)")->integerValue(), 2000 * 512);
    EXPECT_EQ(statistics->find("Operations (Write)")->integerValue(), 400);
    EXPECT_EQ(statistics->find("Bytes (Write)")->integerValue(), 8000 * 512);

    // All properties at once carry the live ones too.
    auto properties = entry->properties();
    ASSERT_TRUE(properties);
    ASSERT_TRUE(KVXFind(*properties, "Statistics") && KVXFind(*properties, "IOPowerManagement"));
    // properties() builds Statistics and IOPowerManagement live as well, and its Statistics equals
    // the one looked up on its own.
    EXPECT_EQ(*KVXFind(*properties, "Statistics"), *statistics);
    EXPECT_EQ(KVXFind(*properties, "IOPowerManagement")->find("CurrentPowerState")->integerValue(), 2);
    write(std::string(kSda) + "/stat", "1001 0 2008 0 400 0 8000 0 0 0 0\n");
    // The same entry now reports 2008 × 512 bytes, so statistics come from the file at each lookup
    // and are not kept from before.
    EXPECT_EQ(entry->valueWithName("Statistics")->find("Bytes (Read)")->integerValue(), 2008 * 512);
    // Fewer than 7 numbers: no statistics, and a line in the log.
    write(std::string(kSda) + "/stat", "1 2 3 4 5 6\n");
    std::vector<std::string> lines;
    // setSink returns the previous sink, which is put back on the next line, before the lambda's
    // captured vector goes out of scope.
    auto previous = KVXLog::setSink([&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_FALSE(entry->hasValueWithName("Statistics"));
    KVXLog::setSink(previous);
    // One failed lookup writes exactly one log line, quoting the text it could not read.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("unreadable statistics '1 2 3 4 5 6"), std::string::npos) << lines[0];
    // Seven numbers is the fewest the parser accepts.
    write(std::string(kSda) + "/stat", "1 2 3 4 5 6 7\n");
    EXPECT_TRUE(entry->hasValueWithName("Statistics"));
    // Another disk under the same name (a new sequence number) reads nothing through the old entry.
    write(std::string(kSda) + "/diskseq", "11\n");
    EXPECT_FALSE(entry->hasValueWithName("Statistics"));
    EXPECT_TRUE(driver("sda")->hasValueWithName("Statistics"));
    // Nor does a disk that is gone.
    auto stick = driver("sdb");
    // Removing the USB device's folder takes sdb's device path away with it.
    std::filesystem::remove_all(rootPath + "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2");
    EXPECT_FALSE(stick->hasValueWithName("Statistics"));
    // Fails only if the old entry still counts as attached and a new lookup also finds sdb.
    EXPECT_FALSE(stick->isAttached() && driver("sdb"));
}

TEST_F(SysfsRegistryTest, PowerStateOfTheDeviceAndItsPowerPlaneGrandchild) {
    const std::pair<const char*, std::optional<long long>> cases[] = {
        {"sda", 2}, {"sdb", 1}, {"sdc", std::nullopt}, {"vda", std::nullopt}};
    for (const auto& [name, expected] : cases) {
        auto entry = driver(name);
        ASSERT_TRUE(entry) << name;
        auto device = entry->parentServiceEntry();
        auto state = [](const KVXIORegistryEntry& e) -> std::optional<long long> {
            auto power = e.valueWithName("IOPowerManagement");
            if (!power) return std::nullopt;
            return power->find("CurrentPowerState")->integerValue();
        };
        EXPECT_EQ(state(*device), expected) << name;
        // In the power plane the device has one child connection, and that connection's one child
        // is the driver.
        auto connections = device->childEntriesInPlane(KVXIORegistry::kPowerPlane);
        if (!expected) {
            EXPECT_TRUE(connections.empty()) << name;
            continue;
        }
        ASSERT_EQ(connections.size(), 1u) << name;
        auto grandchildren = connections[0].childEntriesInPlane(KVXIORegistry::kPowerPlane);
        ASSERT_EQ(grandchildren.size(), 1u) << name;
        // Entries are compared by handle, so the grandchild must be the driver entry itself.
        EXPECT_EQ(grandchildren[0].ioKitHandle(), entry->ioKitHandle()) << name;
        EXPECT_EQ(state(grandchildren[0]), expected) << name;
        // The driver stays the device's first service-plane child.
        EXPECT_EQ(device->childServiceEntry()->ioKitHandle(), entry->ioKitHandle()) << name;
    }
}

TEST_F(SysfsRegistryTest, NetworkInterfaces) {
    useWritableCopy();
    auto interfaces = *KVXIORegistryEntry::serviceObjectsMatchingName("IONetworkInterface");
    // The fixture has exactly two interfaces, lo and eth0.
    ASSERT_EQ(interfaces.size(), 2u);
    // The loopback's folder was met first, by the loop disk's build.
    EXPECT_EQ(interfaces[0].stringValueWithName("BSD Name"), "lo");
    // The loopback hangs under a folder entry named "net"; eth0 hangs under its PCI device.
    EXPECT_EQ(interfaces[0].parentServiceEntry()->registryEntryName(), "net");
    KVXIORegistryEntry& ethernet = interfaces[1];
    EXPECT_EQ(ethernet.stringValueWithName("BSD Name"), "eth0");
    EXPECT_EQ(ethernet.parentServiceEntry()->registryEntryName(), "0000:00:1f.6");
    auto data = ethernet.valueWithName("IONetworkData");
    ASSERT_TRUE(data);
    const KVXValue* block = data->find("IONetworkStatsKey")->find("Data");
    ASSERT_TRUE(block && block->isData());
    // The block holds five 32-bit words, 20 bytes in all.
    ASSERT_EQ(block->dataValue().size(), 20u);
    std::uint32_t words[5];
    // memcpy copies the words out without relying on the data's alignment; they are read in native
    // byte order.
    std::memcpy(words, block->dataValue().data(), sizeof words);
    EXPECT_EQ(std::vector<std::uint32_t>(words, words + 5), (std::vector<std::uint32_t>{4000, 3, 2500, 1, 7}));
    // Another interface under the name reads nothing through the old entry.
    write("sys/devices/pci0000:00/0000:00:1f.6/net/eth0/ifindex", "9\n");
    EXPECT_FALSE(ethernet.hasValueWithName("IONetworkData"));
    // Changing eth0 leaves the loopback's live data readable.
    EXPECT_TRUE(interfaces[0].hasValueWithName("IONetworkData"));
}

TEST_F(SysfsRegistryTest, RescansReportRemovalsAndAdditions) {
    useWritableCopy();
    // With a manual run loop, notifications are only delivered when runPending is called, so each
    // step's effects can be checked separately.
    auto runLoop = std::make_shared<KVXManualRunLoop>();
    auto registry = KVXIORegistry::current();
    KVXIORegistryNotificationPort port(registry, runLoop);
    std::vector<std::string> log;
    // drain reads registration by reference; it is set at the next registration before any drain
    // runs.
    std::uint32_t registration = 0;
    const auto drain = [&] {
        // Each call takes one pending match, and the loop stops when the handle it gets back
        // yields no entry, which empties the queue.
        while (auto entry = KVXIORegistryEntry::initAdoptingIOKitHandle(port.nextMatch(registration), registry)) {
            const std::string id =
                KVXPhysicalDisk::diskIdentificationForBlockStorageDeviceEntry(entry.get()).value_or("?");
            log.push_back("added " + id);
            // The callback keeps id by value, because the identification can't be read from an
            // entry that is already gone when the removal fires.
            port.addInterestNotification(entry->ioKitHandle(),
                                         [&log, id](std::uint32_t) { log.push_back("removed " + id); });
        }
    };
    registration = port.addMatchingNotification("IOBlockStorageDriver", [&](std::uint32_t) { drain(); });
    // The first drain reports every driver already present: all nine.
    drain();
    EXPECT_EQ(log.size(), 9u);
    log.clear();

    // A change that keeps the sequence number: nothing.
    write(std::string(kSda) + "/size", "1000\n");
    // Only the block subtree is scanned again.
    registry->rescan("block");
    runLoop->runPending();
    EXPECT_TRUE(log.empty());
    // The loop re-attached to another file: a new sequence number.
    write("sys/devices/virtual/block/loop0/diskseq", "12\n");
    write("sys/devices/virtual/block/loop0/loop/backing_file", "/other.img\n");
    // The stick unplugged.
    std::filesystem::remove(rootPath + "/sys/block/sdb");
    registry->rescan("block");
    runLoop->runPending();
    // Removals come before additions. The re-attached loop is reported as removed and then added
    // again, under the new backing file's name.
    EXPECT_EQ(log, (std::vector<std::string>{"removed Disk Image (/home/user/disk image.img)",
                                             "removed ACME Stick (0042)", "added Disk Image (/other.img)"}));
}

TEST(LinuxBlockRegistryProvider, ParsesTheKernelsTexts) {
    // stat: 7 numbers at least.
    EXPECT_FALSE(LinuxBlockRegistryProvider::parseStatistics(""));
    EXPECT_FALSE(LinuxBlockRegistryProvider::parseStatistics("1 2 3 4 5 6"));
    EXPECT_FALSE(LinuxBlockRegistryProvider::parseStatistics("1 2 3 4 x 6 7"));
    auto huge = LinuxBlockRegistryProvider::parseStatistics("1 0 99999999999999999 0 0 0 0");
    ASSERT_TRUE(huge);
    // 99999999999999999 sectors × 512 is about 5.1 × 10^19, past the signed 64-bit range, so the
    // byte count saturates at INT64_MAX.
    EXPECT_EQ(KVXFind(*huge, "Bytes (Read)")->integerValue(), INT64_MAX);

    // vpd_pg80: page code 0x80, length, serial.
    using namespace std::string_literals;
    // The cases are: a length that matches, leading spaces trimmed, a declared length longer than
    // the data, a wrong page code, a header too short for a length, and a serial made only of
    // spaces. Only the first two give a serial.
    const std::pair<std::string, std::optional<std::string>> pages[] = {
        {"\x00\x80\x00\x04"
         "AB12"s,
         "AB12"},
        {"\x00\x80\x00\x06"
         "  AB12"s,
         "AB12"},
        {"\x00\x80\x00\x08"
         "AB12"s,
         std::nullopt},  // truncated
        {"\x00\x83\x00\x04"
         "AB12"s,
         std::nullopt},  // another page
        {"\x00\x80\x00"s, std::nullopt},
        {"\x00\x80\x00\x02"
         "  "s,
         std::nullopt},
    };
    for (const auto& [page, expected] : pages)
        EXPECT_EQ(LinuxBlockRegistryProvider::parseUnitSerialNumberPage(page), expected);

    // Known prefixes need a unit number after them: "loop" and "mdx" give nothing, and so does
    // "sda", which is not virtual. nbd devices are named by their kernel name itself.
    const std::pair<const char*, std::optional<std::string>> kinds[] = {
        {"loop3", "Disk Image"},   {"zram0", "Compressed RAM Disk"}, {"ram1", "RAM Disk"},
        {"dm-2", "Device Mapper"}, {"md127", "Software RAID"},       {"nbd0", "nbd0"},
        {"sda", std::nullopt},     {"loop", std::nullopt},           {"mdx", std::nullopt}};
    for (const auto& [name, expected] : kinds)
        EXPECT_EQ(LinuxBlockRegistryProvider::virtualProductName(name), expected) << name;
}

TEST(LinuxNetRegistryProvider, StatisticsBlock) {
    const std::string text = test::readFixture("sys-machine/proc/net/dev");
    // An interface missing from the text, or an empty name, gives no block; so does a line with
    // too few counters.
    EXPECT_FALSE(LinuxNetRegistryProvider::parseStatisticsBlock(text, "wlan0"));
    EXPECT_FALSE(LinuxNetRegistryProvider::parseStatisticsBlock(text, ""));
    EXPECT_FALSE(LinuxNetRegistryProvider::parseStatisticsBlock("eth0: 1 2 3\n", "eth0"));
    // Counters beyond 32 bits keep their low word.
    auto block =
        LinuxNetRegistryProvider::parseStatisticsBlock("eth0: 0 4294967297 0 0 0 0 0 0 0 5 0 0 0 0 0 0\n", "eth0");
    ASSERT_TRUE(block);
    std::uint32_t words[5];
    std::memcpy(words, block->data(), sizeof words);
    // Word 0 comes from the line's second counter and word 2 from its tenth.
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[2], 5u);
}

TEST(LinuxSysfsTree, CleanText) {
    // Surrounding whitespace and trailing NUL padding are stripped, and valid multi-byte text
    // passes unchanged. Each invalid byte becomes the same three-byte sequence, so a three-byte
    // surrogate gives three of them.
    const std::pair<std::string, std::string> cases[] = {
        {"  name \n", "name"},
        {"a\xff"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"\xC3", "\xEF\xBF\xBD"},                                  // cut sequence
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {std::string("pad\0\0", 5), "pad"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(LinuxSysfsTree::cleanText(text), expected);
}

TEST(LinuxSysfsTree, LinksStayInsideSys) {
    test::TempDir root;
    std::filesystem::create_directories(root.path() + "/sys/block");
    // This link climbs out of sys; the next one points to itself, so following it never ends.
    std::filesystem::create_symlink("../../../etc", root.path() + "/sys/block/out");
    std::filesystem::create_symlink("loop", root.path() + "/sys/block/loop");  // a link to itself
    LinuxSysfsTree tree(root.path());
    // resolveLink refuses a target outside the root's sys, and canonicalPath gives up on the loop
    // instead of spinning.
    EXPECT_FALSE(tree.resolveLink("/sys/block/out"));
    EXPECT_FALSE(tree.canonicalPath("/sys/block/loop"));
    LinuxIORegistrySource source(root.path());
    std::vector<KVXIORegistryRecord> records;
    // A block folder holding only these two bad links builds no records at all.
    source.buildSubtree("block", records);
    EXPECT_TRUE(records.empty());
}

TEST(LinuxIORegistrySource, ThisMachine) {
    // Whatever this machine has: every interface in /sys/class/net, each with
    // its statistics; every disk driver below a device that says how it is
    // connected; every whole-disk medium with a size.
    auto registry = std::make_shared<KVXIORegistry>(std::make_shared<LinuxIORegistrySource>());
    std::size_t interfaces = 0;
    // Every entry of /sys/class/net counts, and each must show up as one IONetworkInterface.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net")) {
        (void)entry;
        ++interfaces;
    }
    const auto netEntries = registry->servicesOfClass("IONetworkInterface");
    EXPECT_EQ(netEntries.size(), interfaces);
    for (KVXIORegistryHandle handle : netEntries) {
        auto data = registry->property(handle, "IONetworkData");
        ASSERT_TRUE(data) << registry->name(handle).value_or("");
        EXPECT_EQ(data->find("IONetworkStatsKey")->find("Data")->dataValue().size(), 20u);
    }
    for (KVXIORegistryHandle driver : registry->servicesOfClass("IOBlockStorageDriver")) {
        // A driver's service-plane parent is the device that carries the protocol characteristics.
        const KVXIORegistryHandle device = registry->parent(driver, KVXIORegistry::kServicePlane);
        auto protocol = registry->property(device, "Protocol Characteristics");
        ASSERT_TRUE(protocol);
        EXPECT_FALSE(protocol->find("Physical Interconnect")->stringValue().empty());
        EXPECT_TRUE(registry->property(driver, "Statistics"));
        for (KVXIORegistryHandle medium : registry->children(driver, KVXIORegistry::kServicePlane)) {
            // Only IOMedia children must report a positive size; any other child is skipped.
            if (registry->className(medium) == "IOMedia") {
                EXPECT_GT(registry->property(medium, "Size")->integerValue(), 0);
            }
        }
    }
}
