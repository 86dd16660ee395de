/*
 * Tests the Linux file-system source against a fake root directory that holds a mount table,
 * block-device entries and by-uuid and by-label link folders, with a figures reader passed in
 * place of the real statistics call. The table functions are checked directly: parsing, the volume
 * mask, mount flags, the mount holding a path and link resolution. The source object is checked
 * for statistics records, names, UUIDs and resource answers, and the KVX objects are checked once
 * a source is installed through KVXSources. The fixture takes the run loop of the current services
 * as a manual clock, so network-read timeouts are driven by advancing it rather than by waiting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "foundation/KVXLog.h"
#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXActiveFileSystem.h"
#include "instruments/KVXFileSystemInstrument.h"
#include "instruments/KVXSources.h"
#include "platform/linux/LinuxFileSystemSource.h"
#include "platform/linux/LinuxInstrumentSources.h"
#include "platform/linux/LinuxMountSource.h"
#include "tests/support/FixtureRoot.h"
#include "tests/support/TestServices.h"

using namespace vantrel;

namespace {

using Figures = LinuxFileSystemSource::Figures;

// A root with the volumes fixture and the /dev and /sys entries naming its
// block devices, labels and UUIDs.
class VolumesRoot : public test::FixtureRoot {
public:
    // Fills the tree under the root's path: the mount table goes where a process reads its own,
    // and each named device gets an empty sysfs dev file and an empty node under dev, so every
    // device name the links and the table use exists in the tree.
    VolumesRoot() {
        writeFixture("proc/self/mountinfo", "mountinfo/volumes");
        for (const char* name : {"sda", "sda2", "sda3", "sdb1", "sdd1", "sde1", "sr0", "loop0"}) {
            write(std::string("sys/class/block/") + name + "/dev", "");
            write(std::string("dev/") + name, "");
        }
        // The links are relative and resolve from the link's folder back to the device node; the
        // label keeps its space as the escape \x20, which the tests below expect to read back as a
        // plain space.
        link("dev/disk/by-uuid/6f1d3c2a-90b4-4e8e-a1c7-0d5e2f3b4a59", "../../sda2");
        link("dev/disk/by-uuid/ABCD-1234", "../../sdb1");
        link("dev/disk/by-uuid/0123456789ABCDEF", "../../sdd1");
        link("dev/disk/by-uuid/2c3b8d6e-1f4a-4b5c-9d8e-7f6a5b4c3d2e", "../../sda3");
        link("dev/disk/by-label/My\\x20Files", "../../sdb1");
        link("dev/disk/by-label/boot", "../../sda2");
        // Real folders for /boot and for a folder inside the stick, so the paths the tests resolve
        // exist on disk.
        for (const char* folder : {"boot", "run/media/ann/My Stick/photos"})
            std::filesystem::create_directories(std::filesystem::path(path()) / folder);
    }

    // Creates a symbolic link at the path below the root, making its parent folders first; the
    // target is stored exactly as given, so an absolute target names a path inside the fake root
    // only when the code under test resolves it against that root.
    void link(const std::string& relativePath, const std::string& target) const {
        const std::filesystem::path at = std::filesystem::path(path()) / relativePath;
        std::filesystem::create_directories(at.parent_path());
        std::filesystem::create_symlink(target, at);
    }
};

// Figures whose block counts are in 1 KiB units while transfers prefer 4 KiB,
// recording every path asked and the thread that asked.
struct RecordingReader {
    // Shared by every copy of the reader lambda and guarded by the mutex, because the source may
    // call the reader from another thread; paths and threads grow together, one entry per call.
    struct State {
        std::mutex mutex;
        std::vector<std::string> paths;
        std::vector<std::thread::id> threads;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    // The lambda captures the shared state by value, so it stays valid even if the RecordingReader
    // is destroyed first; every path gets the same figures and success.
    LinuxFileSystemSource::FiguresReader reader() const {
        return [state = state](const std::string& path, Figures& figures) {
            std::lock_guard lock(state->mutex);
            state->paths.push_back(path);
            state->threads.push_back(std::this_thread::get_id());
            // Block size 4096 and fragment size 1024 differ so the tests can tell which one
            // becomes the record's block size and which its transfer size; free 300 and available
            // 250 differ by the 50 blocks kept back.
            figures.blockSize = 4096;
            figures.fragmentSize = 1024;
            figures.blocks = 1000;
            figures.freeBlocks = 300;
            figures.availableBlocks = 250;
            figures.files = 50;
            figures.freeFiles = 40;
            figures.typeMagic = 0xEF53;
            return true;
        };
    }
};

// Parses the volumes fixture on each call; it holds exactly one line the parser skips, and the
// expectation keeps that count from changing unnoticed.
std::vector<KVXMountedFileSystem> volumesTable() {
    std::size_t skipped = 0;
    auto table = LinuxMountSource::parseMountInfo(test::readFixture("mountinfo/volumes"), skipped);
    EXPECT_EQ(skipped, 1u);
    return table;
}

// Linear search by mount point; returns null when no record has it, and the first match when
// several do.
const KVXFileSystemStatistics* recordAt(const std::vector<KVXFileSystemStatistics>& records,
                                        std::string_view mountPoint) {
    for (const auto& record : records)
        if (record.f_mntonname == mountPoint) return &record;
    return nullptr;
}

// Installs a file-system source for one test; stand-ins again at the end.
struct InstalledFileSystemSource {
    // Installs a set of sources holding only this file-system source, then clears the instrument's
    // class-level caches so file systems found under earlier sources are not reused.
    explicit InstalledFileSystemSource(std::shared_ptr<KVXFileSystemSource> source) {
        KVXSources sources;
        sources.fileSystems = std::move(source);
        KVXSources::install(std::move(sources));
        KVXFileSystemInstrument::resetClassCachesForTesting();
    }
    // Installs an empty set of sources and clears the caches again, in the same order as the
    // constructor, so the next test starts without this source.
    ~InstalledFileSystemSource() {
        KVXSources::install({});
        KVXFileSystemInstrument::resetClassCachesForTesting();
    }
};

class LinuxFileSystemSourceTest : public ::testing::Test {
protected:
    // Members are built before the body runs, so the services object already exists when the
    // current run loop is taken; a run loop that is not a KVXManualRunLoop leaves clock null.
    LinuxFileSystemSourceTest() { clock = std::dynamic_pointer_cast<KVXManualRunLoop>(KVXServices::current().runLoop); }
    // Fails every test of the fixture at once when there is no manual clock, since the timeout
    // tests advance it.
    void SetUp() override { ASSERT_TRUE(clock); }

    test::TestServices services;
    std::shared_ptr<KVXManualRunLoop> clock;
    // Each test gets a fresh root tree and a fresh recording reader.
    VolumesRoot root;
    RecordingReader figures;
};

}  // namespace

// Row 4 is the /boot mount in this fixture; its per-mount options and the file system's own
// options are kept as two separate strings.
TEST(LinuxMountInfo, KeepsIDsAndBothOptionLists) {
    const auto table = volumesTable();
    ASSERT_EQ(table.size(), 20u);
    EXPECT_EQ(table[4].mountID, 25u);
    EXPECT_EQ(table[4].parentID, 21u);
    EXPECT_EQ(table[4].mountOptions, "rw,noatime");
    EXPECT_EQ(table[4].superOptions, "rw,errors=remount-ro,usrjquota=aquota.user,jqfmt=vfsv0");
    // Mount points come back with their special characters as plain text: a space, a tab, and a
    // backslash kept as itself.
    EXPECT_EQ(table[7].mountPoint, "/mnt/grub copy");
    EXPECT_EQ(table[18].mountPoint, "/media/backup\told");
    // A line without the file system's options still counts.
    EXPECT_EQ(table[19].mountPoint, "/mnt/dump\\x");
    EXPECT_EQ(table[19].superOptions, "");
}

// The mask has one entry per table row, in table order, so it is read alongside the table by
// index.
TEST(LinuxVolumeRule, WhichMountsAreVolumes) {
    const auto table = volumesTable();
    const auto mask = LinuxFileSystemSource::volumeMask(table);
    std::vector<std::string> volumes;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (mask[i]) volumes.push_back(table[i].mountPoint);
    // Not: /proc, /sys, /dev, the bind mounts of /boot, the squashfs image,
    // /run/user and what is in it, the automounter, /tmp.
    EXPECT_EQ(volumes,
              (std::vector<std::string>{"/", "/boot", "/home", "/srv/data", "/net/home", "/run/media/ann/My Stick",
                                        "/misc/cdrom", "/home/ann/remote", "/media/backup\told", "/mnt/dump\\x"}));

    // A folder of a device mounted before the whole of it: the whole is the volume.
    std::size_t skipped = 0;
    const auto desktop = LinuxMountSource::parseMountInfo(test::readFixture("mountinfo/desktop"), skipped);
    const auto desktopMask = LinuxFileSystemSource::volumeMask(desktop);
    std::vector<std::string> desktopVolumes;
    for (std::size_t i = 0; i < desktop.size(); ++i)
        if (desktopMask[i]) desktopVolumes.push_back(desktop[i].mountPoint);
    EXPECT_EQ(desktopVolumes,
              (std::vector<std::string>{"/", "/boot/efi", "/home", "/media/user/My Stick", "/mnt/backup\told"}));
    // An empty table gives an empty mask, not a failure.
    EXPECT_TRUE(LinuxFileSystemSource::volumeMask({}).empty());
}

// mountFlags takes the whole table, the row index and that row's volume bit rather than the row
// alone; each failure prints the decoded description to show which flags differ.
TEST(LinuxVolumeRule, MountFlags) {
    const auto table = volumesTable();
    const auto mask = LinuxFileSystemSource::volumeMask(table);
    struct Case {
        const char* mountPoint;
        std::uint32_t flags;
    };
    const Case cases[] = {
        {"/", 0x5020},                        // union, local, root
        {"/proc", 0x10101C},                  // noexec, nosuid, nodev, local, nobrowse
        {"/boot", 0x10803000},                // local, quota, journaled, noatime
        {"/mnt/grub copy", 0x901001},         // read-only, local, nobrowse, journaled
        {"/net/home", 0x0},                   // a network volume: not local
        {"/snap/core/16202", 0x101011},       // read-only, nodev, local, nobrowse
        {"/run/media/ann/My Stick", 0x1018},  // nosuid, nodev, local
        {"/misc", 0x101000},                  // local, nobrowse
        {"/misc/cdrom", 0x401001},            // read-only, local, automounted
        {"/home/ann/remote", 0x18},           // nosuid, nodev
        {"/media/backup\told", 0x803006},     // sync, noexec, local, quota, journaled
        {"/run/user/1000/gvfs", 0x101018},    // nosuid, nodev, local, nobrowse
    };
    for (const Case& c : cases) {
        std::size_t index = 0;
        while (index < table.size() && table[index].mountPoint != c.mountPoint) ++index;
        ASSERT_LT(index, table.size()) << c.mountPoint;
        // The description is computed a second time only for the failure message.
        EXPECT_EQ(LinuxFileSystemSource::mountFlags(table, index, mask[index]), c.flags)
            << c.mountPoint << ": "
            << KVXActiveFileSystem::mountFlagsDescription(LinuxFileSystemSource::mountFlags(table, index, mask[index]));
    }

    std::size_t skipped = 0;
    // A two-line table whose first row is the root; with its volume bit passed as true the flags
    // decode to read-only, local and root.
    const auto live = LinuxMountSource::parseMountInfo(test::readFixture("mountinfo/live-root"), skipped);
    ASSERT_EQ(live.size(), 2u);
    const std::uint32_t rootFlags = LinuxFileSystemSource::mountFlags(live, 0, true);
    EXPECT_EQ(rootFlags, 0x5001u);
    EXPECT_EQ(KVXActiveFileSystem::mountFlagsDescription(rootFlags), "read-only, local, root");
}

// The cases show the longest whole-component match winning: /homework falls to / and not /home, a
// .. step is undone before matching, repeated and trailing slashes are ignored, and relative or
// empty paths hold no mount.
TEST(LinuxVolumeRule, MountHoldingAPath) {
    const auto table = volumesTable();
    struct Case {
        const char* path;
        const char* mountPoint;  // null: none
    };
    const Case cases[] = {
        {"/home/ann/notes", "/home"},
        {"/home/ann/remote/x", "/home/ann/remote"},
        {"/home/ann/remote/../local", "/home"},
        {"/homework", "/"},
        {"//boot/grub/", "/boot"},
        {"/mnt/boot-again", "/mnt/boot-again"},
        {"/", "/"},
        {"boot", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const auto index = LinuxFileSystemSource::indexOfMountHolding(table, c.path);
        if (!c.mountPoint) {
            EXPECT_EQ(index, std::nullopt) << c.path;
            continue;
        }
        ASSERT_TRUE(index) << c.path;
        EXPECT_EQ(table[*index].mountPoint, c.mountPoint) << c.path;
    }
    // Two mounts at one point: the later one covers the earlier.
    auto stacked = table;
    stacked.push_back(stacked[4]);
    stacked.back().mountID = 99;
    EXPECT_EQ(LinuxFileSystemSource::indexOfMountHolding(stacked, "/boot/x"), stacked.size() - 1);
}

// The source reads the table under the root and calls the reader with each mount point prefixed by
// the root path; passing true asks for every mount, network ones included.
TEST_F(LinuxFileSystemSourceTest, RecordsOfTheMountedFileSystems) {
    LinuxFileSystemSource source(root.path(), figures.reader());
    const auto records = source.mountedFileSystems(true);
    ASSERT_EQ(records.size(), 20u);
    const KVXFileSystemStatistics* boot = recordAt(records, "/boot");
    ASSERT_TRUE(boot);
    // Counts in units of the fragment size, which is f_bsize here.
    EXPECT_EQ(boot->f_bsize, 1024u);
    EXPECT_EQ(boot->f_iosize, 4096);
    EXPECT_EQ(boot->f_blocks, 1000u);
    EXPECT_EQ(boot->f_bfree, 300u);
    EXPECT_EQ(boot->f_bavail, 250u);
    EXPECT_EQ(boot->f_files, 50u);
    EXPECT_EQ(boot->f_ffree, 40u);
    EXPECT_EQ(boot->f_type, 0xEF53u);
    EXPECT_EQ(boot->f_fsid, (std::array<std::int32_t, 2>{8, 2}));
    EXPECT_EQ(boot->f_fstypename, "ext4");
    EXPECT_EQ(boot->f_mntfromname, "/dev/sda2");
    EXPECT_EQ(boot->f_owner, 0u);
    EXPECT_EQ(boot->f_fssubtype, 0u);
    // Mounts under a user's folders report that user's ID, 1000, as owner.
    EXPECT_EQ(recordAt(records, "/home/ann/remote")->f_owner, 1000u);
    EXPECT_EQ(recordAt(records, "/run/user/1000/gvfs")->f_owner, 1000u);
    EXPECT_EQ(recordAt(records, "/net/home")->f_mntfromname, "server:/export/home");
    // With an enforced update the reader was asked once per row, 20 times, and row 4 was asked by
    // its path under the root.
    EXPECT_EQ(figures.state->paths.size(), 20u);
    EXPECT_EQ(figures.state->paths[4], root.path() + "/boot");

    // Without an enforced update, network file systems and the automounter are not asked.
    figures.state->paths.clear();
    const auto cached = source.mountedFileSystems(false);
    ASSERT_EQ(cached.size(), 20u);
    // The 20 rows less the three mount points below give 17 calls; those three still get records,
    // with zero block counts.
    EXPECT_EQ(figures.state->paths.size(), 17u);
    for (const char* mountPoint : {"/net/home", "/home/ann/remote", "/misc"}) {
        EXPECT_EQ(std::count(figures.state->paths.begin(), figures.state->paths.end(), root.path() + mountPoint), 0)
            << mountPoint;
        EXPECT_EQ(recordAt(cached, mountPoint)->f_blocks, 0u) << mountPoint;
    }
}

// Volume names come from the by-label links when a device has one, / is named File System, other
// volumes take the last part of their mount point, and non-volumes or unknown points have none.
TEST_F(LinuxFileSystemSourceTest, VolumeNamesAndIdentities) {
    LinuxFileSystemSource source(root.path(), figures.reader());
    const std::pair<const char*, std::optional<std::string>> names[] = {
        {"/", "File System"},   {"/boot", "boot"},       {"/run/media/ann/My Stick", "My Files"},
        {"/home", "home"},      {"/net/home", "home"},   {"/mnt/grub copy", std::nullopt},
        {"/tmp", std::nullopt}, {"/proc", std::nullopt}, {"/nowhere", std::nullopt},
    };
    for (const auto& [mountPoint, name] : names)
        EXPECT_EQ(source.volumeNameOfMountPoint(mountPoint), name) << mountPoint;

    // UUIDs are looked up by device path through the by-uuid links; a device without a link, or a
    // source that is not a device path, gets none.
    const std::pair<const char*, std::optional<std::string>> uuids[] = {
        {"/dev/sda2", "6f1d3c2a-90b4-4e8e-a1c7-0d5e2f3b4a59"},
        {"/dev/sdb1", "ABCD-1234"},
        {"/dev/sr0", std::nullopt},
        {"tmpfs", std::nullopt},
        {"server:/export/home", std::nullopt},
    };
    for (const auto& [device, uuid] : uuids) EXPECT_EQ(source.volumeUUIDOfSource(device), uuid) << device;

    // Through the objects: only RFC 4122 texts become identities.
    InstalledFileSystemSource installed(std::make_shared<LinuxFileSystemSource>(root.path(), figures.reader()));
    // Keys come out upper-cased and in key order; only the two UUIDs with the 8-4-4-4-12 shape
    // appear, not the short or the 16-digit ones.
    const auto byUUID = KVXActiveFileSystem::diskFileSystemsByUUIDStrings();
    std::vector<std::string> keys;
    for (const auto& [key, fileSystem] : byUUID) keys.push_back(key + " " + fileSystem->mountPointPath());
    // The btrfs subvolumes share the file system's identity: the first mounted stands for it.
    EXPECT_EQ(keys, (std::vector<std::string>{"2C3B8D6E-1F4A-4B5C-9D8E-7F6A5B4C3D2E /home",
                                              "6F1D3C2A-90B4-4E8E-A1C7-0D5E2F3B4A59 /boot"}));
    // Bind mounts of /boot share its identity too.
    EXPECT_EQ(KVXActiveFileSystem::availableFileSystemsWithUUID().size(), 5u);
    // A path inside /boot finds the /boot file system object, whose name and flag description
    // match what the source gives.
    const auto boot = KVXActiveFileSystem::fileSystemAtPath("/boot/grub");
    ASSERT_TRUE(boot);
    EXPECT_EQ(boot->volumeName(), "boot");
    EXPECT_EQ(boot->mountFlagsDescription(), "local, quota, journaled, noatime");
}

// The stick is named My Files through its escaped by-label link; the path asked is a folder inside
// it.
TEST_F(LinuxFileSystemSourceTest, ResourceValuesOfALocalVolume) {
    LinuxFileSystemSource source(root.path(), figures.reader());
    std::vector<KVXVolumeResourceValues> answers;
    source.requestVolumeResourceValues("/run/media/ann/My Stick/photos",
                                       [&](const KVXVolumeResourceValues& values) { answers.push_back(values); });
    ASSERT_EQ(answers.size(), 1u);
    KVXVolumeResourceValues expected;
    expected.localizedName = "My Files";
    expected.supportsVolumeSizes = true;
    // Capacities are block counts times the 1024-byte fragment size: total 1000 × 1024, available
    // 250 × 1024, important usage 300 × 1024 from the free count, and used (1000 − 300) × 1024.
    expected.totalCapacity = 1000 * 1024;
    expected.availableCapacity = 250 * 1024;
    expected.availableCapacityForOpportunisticUsage = 250 * 1024;
    expected.availableCapacityForImportantUsage = 300 * 1024;
    // As df counts it: the 50 blocks kept for the superuser are not in use.
    expected.usedCapacity = 700 * 1024;
    expected.volumeMountPoint = "/run/media/ann/My Stick";
    // A folder inside the volume, not where it is mounted.
    expected.isVolume = false;
    EXPECT_EQ(answers[0], expected);

    // Unreadable figures or no table: no sizes.
    LinuxFileSystemSource unreadable(root.path(), [](const std::string&, Figures&) { return false; });
    unreadable.requestVolumeResourceValues("/boot",
                                           [&](const KVXVolumeResourceValues& values) { answers.push_back(values); });
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1].supportsVolumeSizes, std::nullopt);
    EXPECT_EQ(answers[1].volumeMountPoint, "/boot");
    // An empty root has no mount table, so the answer is entirely default: no name, no mount
    // point, no sizes.
    test::TempDir empty;
    KVXLogCapture log;
    LinuxFileSystemSource missing(empty.path(), figures.reader());
    missing.requestVolumeResourceValues("/boot",
                                        [&](const KVXVolumeResourceValues& values) { answers.push_back(values); });
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2], KVXVolumeResourceValues{});

    // A path that is not there (a mount point left behind empty) has no
    // volume, although the table puts it under one.
    source.requestVolumeResourceValues("/run/media/ann/Old Stick",
                                       [&](const KVXVolumeResourceValues& values) { answers.push_back(values); });
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[3], KVXVolumeResourceValues{});
}

// Links are followed as the kernel follows them, within the root's tree;
// nothing at or under a mount point the caller refuses is looked at.
TEST_F(LinuxFileSystemSourceTest, PathsAreResolvedThroughTheirLinks) {
    // Targets are kept as written: absolute ones are taken inside the root, relative ones from the
    // link's folder, and up-link climbs three levels from the top, which stays at / before
    // reaching boot.
    root.link("photos-link", "/run/media/ann/My Stick");
    root.link("srv/stick", "../run/media/ann/My Stick");
    root.link("a", "b");
    root.link("b", "/boot");
    root.link("up-link", "../../../boot");
    // loop1 and loop2 point at each other, so resolving either cannot end and must give no answer.
    root.link("loop1", "/loop2");
    root.link("loop2", "loop1");
    // elsewhere sits under /net/home, which the predicate refuses, so the link is not read and the
    // path stays as written.
    root.link("net/home/elsewhere", "/boot");
    // Missing components are kept lexically and .. steps still apply to them:
    // /not/there/../../boot becomes /boot.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"/photos-link", "/run/media/ann/My Stick"},
        {"/srv/stick/photos", "/run/media/ann/My Stick/photos"},
        {"/a", "/boot"},
        {"/boot/../photos-link/./photos/", "/run/media/ann/My Stick/photos"},
        {"/up-link", "/boot"},
        {"/not/there/../../boot", "/boot"},
        {"/not/there", "/not/there"},
        {"/", "/"},
        {"//boot//", "/boot"},
        {"/net/home/elsewhere", "/net/home/elsewhere"},
        {"/loop1", std::nullopt},
        {"boot", std::nullopt},
    };
    // The predicate gets resolved paths and returns false for those the caller refuses to look at.
    const auto notOnTheNetwork = [](std::string_view path) { return !path.starts_with("/net/home"); };
    for (const auto& [path, resolved] : cases)
        EXPECT_EQ(LinuxFileSystemSource::resolvedPath(root.path(), path, notOnTheNetwork), resolved) << path;
}

// A followed path names the volume mounted there, reached through links or
// not; a folder with no volume mounted on it (a mount point whose volume is
// not mounted) answers as a folder of the volume below, never as a volume.
TEST_F(LinuxFileSystemSourceTest, ResourceValuesTellWhetherThePathIsAVolume) {
    // pictures is a relative link from the root's top into the stick's photos folder; loop1 points
    // at itself.
    root.link("photos-link", "/run/media/ann/My Stick");
    root.link("pictures", "run/media/ann/My Stick/photos");
    root.link("loop1", "/loop1");
    // mnt/usb exists as a folder but no mount is on it in the table, so it counts as a folder of
    // /.
    std::filesystem::create_directories(std::filesystem::path(root.path()) / "mnt/usb");
    LinuxFileSystemSource source(root.path(), figures.reader());
    struct Case {
        const char* path;
        std::optional<std::string> mountPoint;
        std::optional<bool> isVolume;
    };
    const Case cases[] = {
        {"/photos-link", "/run/media/ann/My Stick", true},
        {"/pictures", "/run/media/ann/My Stick", false},
        {"/run/media/ann/My Stick/", "/run/media/ann/My Stick", true},
        {"/boot", "/boot", true},
        {"/mnt/usb", "/", false},
        {"/", "/", true},
        {"/loop1", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::optional<KVXVolumeResourceValues> answer;
        // No case here is a network path, so the callback must run before the request returns.
        source.requestVolumeResourceValues(c.path, [&](const KVXVolumeResourceValues& values) { answer = values; });
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->volumeMountPoint, c.mountPoint);
        EXPECT_EQ(answer->isVolume, c.isVolume);
    }
    // The first figures read is of the stick itself, reached through the link and prefixed by the
    // root, not of the link's own path.
    const std::string underRoot = root.path() + "/run/media/ann/My Stick";
    EXPECT_EQ(figures.state->paths.front(), underRoot);
    // Through the objects: the link is the volume it leads to.
    InstalledFileSystemSource installed(std::make_shared<LinuxFileSystemSource>(root.path(), figures.reader()));
    const auto fileSystem = KVXActiveFileSystem::fileSystemAtPath("/photos-link");
    ASSERT_TRUE(fileSystem);
    EXPECT_EQ(fileSystem->mountPointPath(), "/run/media/ann/My Stick");
}

TEST_F(LinuxFileSystemSourceTest, PathNoLongerMountedGoesOffline) {
    // Installing the source lets the instrument find the stick by its path; the first figures give
    // its label and 250 available blocks of 1024 bytes.
    InstalledFileSystemSource installed(std::make_shared<LinuxFileSystemSource>(root.path(), figures.reader()));
    KVXFileSystemInstrument instrument;
    instrument.setFileSystemPath("/run/media/ann/My Stick");
    EXPECT_EQ(instrument.displayName(), "My Files");
    EXPECT_EQ(instrument.freeSpace(), 250u * 1024);

    // Unmounted: the line is gone from the table.
    std::string table = test::readFixture("mountinfo/volumes");
    // Removes the table line beginning with these IDs and device numbers, the stick's mount,
    // together with its newline, and writes the shortened table back under the root.
    const auto line = table.find("33 21 8:17");
    table.erase(line, table.find('\n', line) + 1 - line);
    root.write("proc/self/mountinfo", table);
    // Moves the manual clock on by 60 seconds before sampling again; the instrument then reports
    // offline, a display name from the mount point's last part, and no space.
    clock->advance(60);
    instrument.collectNewSample();
    EXPECT_TRUE(instrument.isOffline());
    EXPECT_EQ(instrument.displayName(), "My Stick -offline-");
    EXPECT_EQ(instrument.totalSpace(), 0u);
}

TEST_F(LinuxFileSystemSourceTest, LinuxProvidesNoIdleTimeNorSleepDelayAndSaysNothing) {
    // installed(nullptr) sets up the teardown that restores empty sources; the Linux sources are
    // then installed over it, and both values read 0 without any log line.
    InstalledFileSystemSource installed(nullptr);
    KVXSources::install(linuxInstrumentSources(root.path()));
    KVXLogCapture log;
    EXPECT_EQ(KVXFileSystemInstrument::userIdleTime(), 0u);
    EXPECT_EQ(KVXFileSystemInstrument::hardDriveSleepInterval(), 0u);
    EXPECT_TRUE(log.lines().empty());
}

namespace {

// A reader that blocks on network paths until released, like statvfs on a
// server that went away.
struct BlockingReader {
    // All fields are guarded by the mutex; changed is notified both on entry and on return so
    // waiters see either event.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        std::vector<std::string> paths;
        std::vector<std::thread::id> threads;
        int returned = 0;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    LinuxFileSystemSource::FiguresReader reader() const {
        // Records every call before it may block, so waitForCalls sees a read that has started;
        // paths containing /net/ or /remote wait until release, others return at once.
        return [state = state](const std::string& path, Figures& figures) {
            std::unique_lock lock(state->mutex);
            state->paths.push_back(path);
            state->threads.push_back(std::this_thread::get_id());
            state->changed.notify_all();
            if (path.find("/net/") != std::string::npos || path.find("/remote") != std::string::npos)
                state->changed.wait(lock, [&] { return state->released; });
            // Answers 8 blocks of 512 bytes, 3 free and 2 available: 4096 bytes total, 1024
            // available and 1536 for important usage.
            figures.fragmentSize = 512;
            figures.blocks = 8;
            figures.availableBlocks = 2;
            figures.freeBlocks = 3;
            ++state->returned;
            state->changed.notify_all();
            return true;
        };
    }
    // Waits (without a limit worth reaching) until the reader was entered N times.
    bool waitForCalls(std::size_t count) const {
        std::unique_lock lock(state->mutex);
        // Returns false once 30 seconds pass first, so the ASSERT fails rather than hanging the
        // test.
        return state->changed.wait_for(lock, std::chrono::seconds(30), [&] { return state->paths.size() >= count; });
    }
    // Lets the blocked read and every later network read proceed.
    void release() const {
        std::lock_guard lock(state->mutex);
        state->released = true;
        state->changed.notify_all();
    }
    std::size_t calls() const {
        std::lock_guard lock(state->mutex);
        return state->paths.size();
    }
};

}  // namespace

// The first network request starts a read on another thread and answers nothing until the manual
// clock reaches 10 seconds; network volumes are then read one at a time, while local ones are read
// at once on the test thread.
TEST_F(LinuxFileSystemSourceTest, NetworkVolumesAreReadAsideOneAtATime) {
    BlockingReader blocking;
    auto source = std::make_shared<LinuxFileSystemSource>(root.path(), blocking.reader());
    std::vector<KVXVolumeResourceValues> answers;
    auto collect = [&](const KVXVolumeResourceValues& values) { answers.push_back(values); };

    KVXLogCapture log;
    source->requestVolumeResourceValues("/net/home/ann", collect);
    // The reader was entered on a thread other than the test's.
    ASSERT_TRUE(blocking.waitForCalls(1));
    EXPECT_NE(blocking.state->threads[0], std::this_thread::get_id());
    EXPECT_TRUE(answers.empty());
    // 9.9 seconds is short of the 10-second limit; 0.1 more reaches it, and the answer for that
    // path's mount is given.
    clock->advance(9.9);
    EXPECT_TRUE(answers.empty());
    clock->advance(0.1);
    ASSERT_EQ(answers.size(), 1u);
    // Offline: a name, the mount point, no sizes.
    EXPECT_EQ(answers[0].localizedName, "home");
    EXPECT_EQ(answers[0].volumeMountPoint, "/net/home");
    EXPECT_EQ(answers[0].supportsVolumeSizes, std::nullopt);
    EXPECT_TRUE(log.contains("'/net/home' did not answer within 10 seconds"));

    // Still blocked: asking again, or about another network volume, reads nothing more.
    source->requestVolumeResourceValues("/net/home", collect);
    source->requestVolumeResourceValues("/home/ann/remote", collect);
    clock->advance(10);
    // Both answers arrive within those 10 seconds, yet the reader was entered only the first time:
    // the second network volume waits behind the blocked read.
    EXPECT_EQ(answers.size(), 3u);
    EXPECT_EQ(blocking.calls(), 1u);
    // Local volumes are read at once meanwhile.
    source->requestVolumeResourceValues("/boot", collect);
    ASSERT_EQ(answers.size(), 4u);
    // 8 blocks × 512 bytes = 4096, read synchronously.
    EXPECT_EQ(answers[3].totalCapacity, 8u * 512);

    // The server answers: the late answer is dropped, the queued volume is read next.
    blocking.release();
    // The calls are, in order, /net/home, /boot and then the queued remote volume, which starts
    // only once the blocked read has returned.
    ASSERT_TRUE(blocking.waitForCalls(3));
    EXPECT_EQ(blocking.state->paths[2], root.path() + "/home/ann/remote");
    for (const auto& thread : {blocking.state->threads[0], blocking.state->threads[2]})
        EXPECT_NE(thread, std::this_thread::get_id());
    // A new question is answered with figures, well before its deadline.
    source->requestVolumeResourceValues("/net/home", collect);
    // The answer comes back through the run loop's file descriptors, so the test dispatches them
    // for up to 30000 turns of 1 ms before giving up.
    for (int turn = 0; turn < 30000 && answers.size() < 5; ++turn) {
        clock->dispatchReadyFileDescriptors();
        if (answers.size() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(answers.size(), 5u);
    // 2 and 3 blocks of 512 bytes: 1024 available and 1536 for important usage.
    EXPECT_EQ(answers[4].availableCapacity, 2u * 512);
    EXPECT_EQ(answers[4].availableCapacityForImportantUsage, 3u * 512);
}

// The source is destroyed while its network read is blocked; after release and past the deadline
// the callback must not run, and the shared reader state outlives the source so the late read can
// still finish.
TEST_F(LinuxFileSystemSourceTest, AnswersAfterTheSourceIsGoneGoNowhere) {
    BlockingReader blocking;
    int answers = 0;
    {
        LinuxFileSystemSource source(root.path(), blocking.reader());
        source.requestVolumeResourceValues("/net/home", [&](const KVXVolumeResourceValues&) { ++answers; });
        ASSERT_TRUE(blocking.waitForCalls(1));
    }
    blocking.release();
    clock->advance(20);
    EXPECT_EQ(answers, 0);
}
