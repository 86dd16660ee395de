/*
 * Tests how LinuxMountSource turns a mountinfo table into a list of mounted file systems, and how
 * it names each mount's block device and label. Parsing and escape decoding are checked directly
 * on fixture text. DesktopRoot builds a fake root folder holding proc/self/mountinfo,
 * sys/class/block entries, /dev nodes and symbolic links, so the source's lookups run against it
 * instead of the machine. There are three lookups: a /dev node path resolved through links, a
 * device number through sys/dev/block, and labels from dev/disk/by-label. Further tests hand the
 * source to KVXMountTableSession to check volume names, and read the real machine's table.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/KVXLog.h"
#include "instruments/KVXMountTableSession.h"
#include "platform/linux/LinuxMountSource.h"
#include "tests/support/FixtureRoot.h"
#include "tests/support/TestServices.h"

using namespace vantrel;

namespace {

// A root folder with a desktop's mount table and the /dev and /sys entries
// that name its block devices: udev's links, the kernel's device numbers and
// the block device names.
class DesktopRoot : public test::FixtureRoot {
public:
    // The names written under sys/class/block are the block devices the source may report. The
    // whole disks nvme0n1 and sdb get entries there but no /dev node. These tests leave every file
    // empty.
    DesktopRoot() {
        writeFixture("proc/self/mountinfo", "mountinfo/desktop");
        for (const char* name : {"nvme0n1", "nvme0n1p1", "nvme0n1p2", "dm-0", "sdb", "sdb1", "sdc1", "loop0"})
            write(std::string("sys/class/block/") + name + "/dev", "");
        for (const char* node : {"nvme0n1p1", "nvme0n1p2", "dm-0", "sdb1", "sdc1", "loop0"})
            write(std::string("dev/") + node, "");
        // A relative target is taken from the link's own folder, so dev/mapper/../dm-0 is
        // dev/dm-0. That is how the /home mount, whose source is /dev/mapper/vg-data, comes to
        // name dm-0.
        link("dev/mapper/vg-data", "../dm-0");
        link("dev/disk/by-label/EFI", "../../nvme0n1p1");
        // The link name keeps the escape as written. The label tests expect labelsByDeviceName to
        // decode it to "Backup Disk".
        link("dev/disk/by-label/Backup\\x20Disk", "../../sdc1");
        link("dev/disk/by-label/data", "../../dm-0");
        // A label of a device that is not mounted.
        link("dev/disk/by-label/SPARE", "../../sdb");
        // Links named major:minor. The devices tree they point into is never created, and the
        // expected device names are the last component of each target: 8:33 gives sdc1 and 259:2
        // gives nvme0n1p2.
        link("sys/dev/block/8:33", "../../devices/pci0000:00/0000:00:14.0/usb2/2-1/host6/block/sdc/sdc1");
        link("sys/dev/block/259:2", "../../devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1/nvme0n1p2");
    }

    // Creates the parent folders first, because create_symlink does not. Tests also call it after
    // construction to add links, and std::filesystem throws if a link already exists at that path.
    void link(const std::string& relativePath, const std::string& target) const {
        const std::filesystem::path at = std::filesystem::path(path()) / relativePath;
        std::filesystem::create_directories(at.parent_path());
        std::filesystem::create_symlink(target, at);
    }
};

// Linear search that returns the first mount at that point, or null when there is none. The
// pointer is into `table`, so the table must outlive its use.
const KVXMountedFileSystem* mountAt(const std::vector<KVXMountedFileSystem>& table, std::string_view mountPoint) {
    for (const auto& fileSystem : table)
        if (fileSystem.mountPoint == mountPoint) return &fileSystem;
    return nullptr;
}

}  // namespace

TEST(LinuxMountSource, ParsesMountInfoFieldsAroundTheOptionalOnes) {
    // Starts at 99 rather than 0, so a result of 0 proves the parser sets the count rather than
    // only adding to it.
    std::size_t skipped = 99;
    const auto table = LinuxMountSource::parseMountInfo(test::readFixture("mountinfo/desktop"), skipped);
    EXPECT_EQ(skipped, 0u);
    ASSERT_EQ(table.size(), 11u);
    // The parser keeps the order of the file, so index 5 is the /home line of the fixture.
    const KVXMountedFileSystem& home = table[5];
    EXPECT_EQ(home.mountPoint, "/home");
    EXPECT_EQ(home.rootInFileSystem, "/@home");
    EXPECT_EQ(home.fileSystemType, "btrfs");
    EXPECT_EQ(home.source, "/dev/mapper/vg-data");
    // The device field "0:40" is split at its colon into major 0 and minor 40.
    EXPECT_EQ(home.deviceMajor, 0u);
    EXPECT_EQ(home.deviceMinor, 40u);
    // Mount points come out with their octal escapes decoded: a space here and a tab in the next
    // one.
    EXPECT_EQ(table[8].mountPoint, "/media/user/My Stick");
    EXPECT_EQ(table[9].mountPoint, "/mnt/backup\told");
    EXPECT_EQ(table[9].deviceMajor, 8u);
    EXPECT_EQ(table[9].deviceMinor, 33u);
    // The parser leaves the device name and label to the reader.
    EXPECT_TRUE(home.deviceName.empty());
    EXPECT_TRUE(home.label.empty());
}

TEST(LinuxMountSource, SkipsMalformedLinesAndKeepsTheOthers) {
    std::size_t skipped = 0;
    const auto table = LinuxMountSource::parseMountInfo(test::readFixture("mountinfo/damaged"), skipped);
    // A bad mount ID, no "-" separator, a bad device number, a relative mount
    // point, no type after optional fields, a device number beyond 32 bits.
    EXPECT_EQ(skipped, 6u);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].mountPoint, "/");
    EXPECT_EQ(table[0].source, "/dev/vda");
    EXPECT_EQ(table[1].mountPoint, "/mnt/ok");
    EXPECT_EQ(table[1].fileSystemType, "ext4");

    // The same `skipped` is reused across calls, and each call stays at 1 or below. So the count
    // is reset on every call rather than accumulated. The cases run from empty and blank text,
    // through lines cut short before the mount point, the "-" content, the type and the source,
    // which yield no entry.
    for (const char* text : {"", "\n\n", "1", "1 2 3:4 / /x", "1 2 3:4 / /x rw -", "1 2 3:4 / /x rw - ext4"}) {
        EXPECT_TRUE(LinuxMountSource::parseMountInfo(text, skipped).empty()) << text;
        EXPECT_LE(skipped, 1u) << text;
    }
}

// Only a backslash followed by three octal digits with a value up to 255 becomes a byte. "\400" is
// too large, "\04" too short, a trailing backslash has no digits and "\0a0" has a non-octal digit.
// The "\303\251" case shows bytes are decoded one at a time, so the two bytes make UTF-8 "é"
// without any character set handling.
TEST(LinuxMountSource, DecodesEscapes) {
    const std::pair<const char*, const char*> octal[] = {
        {"/media/My\\040Stick", "/media/My Stick"},
        {"/a\\011b\\012c\\134d", "/a\tb\nc\\d"},
        {"/caf\\303\\251", "/caf\xc3\xa9"},
        // Not an escape of a byte: left as written.
        {"/x\\400", "/x\\400"},
        {"/x\\04", "/x\\04"},
        {"/x\\", "/x\\"},
        {"/x\\0a0", "/x\\0a0"},
    };
    for (auto [field, decoded] : octal) EXPECT_EQ(LinuxMountSource::decodeOctalEscapes(field), decoded) << field;

    // A hex escape needs "\x" and exactly two hex digits of either case. "\x2f" yields a slash,
    // because these are names and not paths. A single digit, non-hex digits or "\y" are left as
    // written.
    const std::pair<const char*, const char*> hex[] = {
        {"My\\x20Stick", "My Stick"}, {"a\\x2fb", "a/b"},   {"\\x4A\\x4b", "JK"},
        {"x\\x2", "x\\x2"},           {"x\\xzz", "x\\xzz"}, {"x\\y20", "x\\y20"},
    };
    for (auto [name, decoded] : hex) EXPECT_EQ(LinuxMountSource::decodeHexEscapes(name), decoded) << name;
}

// Unlike parseMountInfo, readMountedFileSystems also fills deviceName and label for each entry.
TEST(LinuxMountSource, NamesTheBlockDeviceOfEachMount) {
    DesktopRoot root;
    LinuxMountSource source(root.path());
    std::vector<KVXMountedFileSystem> table;
    ASSERT_TRUE(source.readMountedFileSystems(table));
    ASSERT_EQ(table.size(), 11u);
    struct Case {
        const char* mountPoint;
        const char* deviceName;
        const char* label;
    };
    const Case cases[] = {
        {"/", "nvme0n1p2", ""},
        {"/boot/efi", "nvme0n1p1", "EFI"},
        // Through udev's link; the device number of a btrfs subvolume names no device.
        {"/home", "dm-0", "data"},
        {"/media/user/My Stick", "sdb1", ""},
        {"/srv/photos", "sdb1", ""},
        // /dev/root is no node: the device number names the device.
        {"/mnt/backup\told", "sdc1", "Backup Disk"},
        {"/snap/core/16202", "loop0", ""},
        // No block device at all.
        {"/run/user/1000", "", ""},
        {"/proc", "", ""},
        {"/dev", "", ""},
    };
    for (const Case& c : cases) {
        const KVXMountedFileSystem* fileSystem = mountAt(table, c.mountPoint);
        // ASSERT rather than EXPECT, because the next lines dereference the pointer.
        ASSERT_TRUE(fileSystem) << c.mountPoint;
        EXPECT_EQ(fileSystem->deviceName, c.deviceName) << c.mountPoint;
        EXPECT_EQ(fileSystem->label, c.label) << c.mountPoint;
    }
}

// blockDeviceNameOfNode accepts only a path under /dev that resolves to a node with a
// sys/class/block entry. /dev/fuse is a node without one, "/dev/" and "/dev/.." name no node, and
// "sdb1" and "tmpfs" are not /dev paths. For numbers, 259:3 has no sys/dev/block link, and 0:40,
// the btrfs subvolume's number, has none either.
TEST(LinuxMountSource, DeviceLookupsRefuseWhatIsNoBlockDevice) {
    DesktopRoot root;
    // A by-uuid link shows that links outside by-label are followed too.
    root.link("dev/disk/by-uuid/1234-ABCD", "../../nvme0n1p1");
    root.write("dev/fuse", "");
    LinuxMountSource source(root.path());
    EXPECT_EQ(source.blockDeviceNameOfNode("/dev/disk/by-uuid/1234-ABCD"), "nvme0n1p1");
    EXPECT_EQ(source.blockDeviceNameOfNode("/dev/fuse"), std::nullopt);
    EXPECT_EQ(source.blockDeviceNameOfNode("/dev/"), std::nullopt);
    EXPECT_EQ(source.blockDeviceNameOfNode("/dev/.."), std::nullopt);
    EXPECT_EQ(source.blockDeviceNameOfNode("sdb1"), std::nullopt);
    EXPECT_EQ(source.blockDeviceNameOfNode("tmpfs"), std::nullopt);
    EXPECT_EQ(source.blockDeviceNameOfNumber(259, 2), "nvme0n1p2");
    EXPECT_EQ(source.blockDeviceNameOfNumber(259, 3), std::nullopt);
    EXPECT_EQ(source.blockDeviceNameOfNumber(0, 40), std::nullopt);
}

// Every by-label link counts, including sdb's, which is not mounted. The label is keyed by the
// name of the device its target points to. "\xff" decodes to a byte that is never valid UTF-8, and
// it becomes U+FFFD, whose UTF-8 bytes are the expected EF BF BD.
TEST(LinuxMountSource, LabelsAreDecodedAndMadeWellFormed) {
    DesktopRoot root;
    root.link("dev/disk/by-label/bad\\xff", "../../loop0");
    const auto labels = LinuxMountSource(root.path()).labelsByDeviceName();
    const std::map<std::string, std::string> expected = {{"nvme0n1p1", "EFI"},
                                                         {"sdc1", "Backup Disk"},
                                                         {"dm-0", "data"},
                                                         {"sdb", "SPARE"},
                                                         {"loop0", "bad\xef\xbf\xbd"}};
    EXPECT_EQ(labels, expected);

    test::TempDir empty;
    // A root with no dev/disk/by-label folder gives an empty map rather than a failure.
    EXPECT_TRUE(LinuxMountSource(empty.path()).labelsByDeviceName().empty());
}

TEST(LinuxMountSource, MissingTableIsLoggedAndEmpty) {
    test::TempDir empty;
    LinuxMountSource source(empty.path());
    KVXLogCapture log;
    // Starts with one entry, so the empty result proves a failed read clears the table.
    std::vector<KVXMountedFileSystem> table(1);
    EXPECT_FALSE(source.readMountedFileSystems(table));
    EXPECT_TRUE(table.empty());
    EXPECT_TRUE(log.contains("LinuxMountSource: cannot read"));

    test::FixtureRoot damaged;
    damaged.writeFixture("proc/self/mountinfo", "mountinfo/damaged");
    log.clear();
    // A table with malformed lines still counts as read: the good lines are kept, and the skipped
    // count is logged.
    EXPECT_TRUE(LinuxMountSource(damaged.path()).readMountedFileSystems(table));
    EXPECT_EQ(table.size(), 2u);
    EXPECT_TRUE(log.contains("skipped 6 malformed line(s)"));
}

// The expected names show the rules at work. The mount at "/" is named "File System". A mount with
// a label takes the label. Otherwise the name is the last component of the mount point, as with
// "My Stick" and "16202". Devices with no mount, such as sdb despite its SPARE label and the whole
// disk nvme0n1, get no name.
TEST(LinuxMountSource, SessionNamesTheDesktopsVolumes) {
    test::TestServices services;
    DesktopRoot root;
    KVXMountTableSession session(std::make_shared<LinuxMountSource>(root.path()));
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"nvme0n1p2", "File System"},
        {"nvme0n1p1", "EFI"},
        {"dm-0", "data"},
        // The mount of the whole file system, not the earlier one of a folder in it.
        {"sdb1", "My Stick"},
        {"sdc1", "Backup Disk"},
        {"loop0", "16202"},
        {"sdb", std::nullopt},
        {"nvme0n1", std::nullopt},
    };
    for (const auto& [device, name] : cases) EXPECT_EQ(session.volumeNameForBSDName(device), name) << device;
}

TEST(LinuxMountSource, RealMachineRootFileSystemHasADevice) {
    LinuxMountSource source;
    std::vector<KVXMountedFileSystem> table;
    ASSERT_TRUE(source.readMountedFileSystems(table));
    const KVXMountedFileSystem* root = mountAt(table, "/");
    ASSERT_TRUE(root);
    // Skipped rather than failed when the root mount names no block device. Otherwise the name
    // found must have a sys/class/block entry on this machine.
    if (root->deviceName.empty()) GTEST_SKIP() << "the root file system (" << root->source << ") is on no block device";
    EXPECT_TRUE(std::filesystem::exists("/sys/class/block/" + root->deviceName)) << root->deviceName;
}
