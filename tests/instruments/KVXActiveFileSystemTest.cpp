/*
 * Tests KVXActiveFileSystem, which makes one object from a statistics record and answers questions
 * about it, along with static queries over all mounted records. The fixture installs a fake file
 * system source. Each test fills in its records, its UUIDs by source and its volume names by mount
 * point before it asks. The static lists, the maps and the path lookups all read those records,
 * and volumeName and arbitrationUUID consult the source as well. Records lacking a type, mount
 * point or source never become objects, so they drop out of every list.
 */
#include <gtest/gtest.h>

#include "foundation/KVXLog.h"
#include "instruments/KVXActiveFileSystem.h"
#include "tests/support/FakeFileSystemSource.h"
#include "tests/support/TestServices.h"

using namespace vantrel;

namespace {

// Fills only the names and the two ID words; every figure a test checks is set by that test.
KVXFileSystemStatistics record(std::string mountPoint, std::string source, std::array<std::int32_t, 2> id,
                               std::string type = "ext4") {
    KVXFileSystemStatistics stats;
    stats.f_mntonname = std::move(mountPoint);
    stats.f_mntfromname = std::move(source);
    stats.f_fstypename = std::move(type);
    stats.f_fsid = id;
    return stats;
}

class KVXActiveFileSystemTest : public ::testing::Test {
protected:
    // Returns the result even when it is null, so callers still ASSERT before using it; the mount
    // point names the failing record.
    std::unique_ptr<KVXActiveFileSystem> make(const KVXFileSystemStatistics& stats) {
        auto fileSystem = KVXActiveFileSystem::initWithBSDStatistics(&stats);
        EXPECT_TRUE(fileSystem) << stats.f_mntonname;
        return fileSystem;
    }

    test::TestServices services;
    test::InstalledFileSystemSources sources;
};

}  // namespace

TEST_F(KVXActiveFileSystemTest, MountFlagWordsInBitOrder) {
    struct Case {
        std::uint64_t flags;
        const char* words;
    };
    // Words come out in ascending bit order. For example, 0x405001 is 0x5001 plus 0x400000, so it
    // reads "read-only, local, root, automounted".
    const Case cases[] = {
        {0x5001, "read-only, local, root"},
        {0, ""},
        {0x10800000, "journaled, noatime"},
        {0x100020, "union, nobrowse"},
        {0x1e, "sync, noexec, nosuid, nodev"},
        {0x400000, "automounted"},
        // Bits without a word add nothing.
        {0x200 | 0x800000000, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KVXActiveFileSystem::mountFlagsDescription(c.flags), c.words) << std::hex << c.flags;

    KVXFileSystemStatistics stats = record("/", "/dev/sda2", {1, 2});
    stats.f_flags = 0x405001;
    const auto fileSystem = make(stats);
    ASSERT_TRUE(fileSystem);
    EXPECT_EQ(fileSystem->mountFlagsDescription(), "read-only, local, root, automounted");
    EXPECT_TRUE(fileSystem->isAutomounted());
}

TEST_F(KVXActiveFileSystemTest, FileSystemIDKeepsBothWords) {
    struct Case {
        std::array<std::int32_t, 2> words;
        std::uint64_t id;
    };
    // The first word fills the upper 32 bits, and the second fills the lower 32 bits as an
    // unsigned value. So {8, -17} becomes 0x8FFFFFFEF, and -2 in the first word fills the whole
    // top half.
    const Case cases[] = {
        {{1, 2}, 0x100000002},
        {{0, 0}, 0},
        // A negative second word stays in the lower half.
        {{0x12345678, -1}, 0x12345678FFFFFFFF},
        {{-2, 5}, 0xFFFFFFFE00000005},
        {{259, 3}, 0x0000010300000003},
    };
    for (const Case& c : cases) {
        const auto fileSystem = make(record("/mnt", "/dev/sdb1", c.words));
        ASSERT_TRUE(fileSystem);
        EXPECT_EQ(fileSystem->fileSystemID(), c.id) << c.words[0] << ":" << c.words[1];
    }
}

TEST_F(KVXActiveFileSystemTest, FiguresOfTheRecord) {
    KVXFileSystemStatistics stats = record("/home", "/dev/sda3", {8, 3});
    stats.f_bsize = 4096;
    stats.f_iosize = -1;
    stats.f_blocks = 1000;
    stats.f_bfree = 300;
    stats.f_bavail = 250;
    stats.f_files = 64;
    stats.f_ffree = 60;
    stats.f_owner = 1000;
    stats.f_type = 0xEF53;
    stats.f_fssubtype = 7;
    const auto fileSystem = make(stats);
    ASSERT_TRUE(fileSystem);
    // The record is kept whole, so stats() compares equal to the input.
    EXPECT_EQ(fileSystem->stats(), stats);
    EXPECT_EQ(fileSystem->blockSize(), 4096u);
    // The preferred transfer size is a signed word.
    EXPECT_EQ(fileSystem->optimalBlockSize(), UINT64_MAX);
    // freeBlockCount reads f_bfree (300) and freeBlockCountIncludingSpare reads f_bavail (250).
    // percentageFree is 250 / 1000 * 100 = 25.
    EXPECT_EQ(fileSystem->freeBlockCount(), 300u);
    EXPECT_EQ(fileSystem->freeBlockCountIncludingSpare(), 250u);
    EXPECT_EQ(fileSystem->percentageFree(), 25.0);
    EXPECT_EQ(fileSystem->userIDOfMountOwner(), 1000u);
    EXPECT_EQ(fileSystem->fileSystemType(), 0xEF53u);
    EXPECT_EQ(fileSystem->fileSystemSubType(), 7u);

    stats.f_blocks = 0;
    // With zero blocks, the percentage is 0 rather than a division by zero.
    EXPECT_EQ(make(stats)->percentageFree(), 0.0);
}

TEST_F(KVXActiveFileSystemTest, EqualityFollowsTheIDAlone) {
    KVXFileSystemStatistics before = record("/", "/dev/sda2", {8, 2});
    before.f_bavail = 10;
    KVXFileSystemStatistics after = before;
    after.f_bavail = 99999;
    after.f_flags = 0x1;
    // Free space and flags differ here, but the same ID makes the two equal; changing either ID
    // word makes them differ.
    EXPECT_TRUE(*make(before) == *make(after));
    EXPECT_FALSE(*make(before) == *make(record("/", "/dev/sda2", {8, 3})));
    EXPECT_FALSE(*make(before) == *make(record("/", "/dev/sda2", {9, 2})));
}

TEST_F(KVXActiveFileSystemTest, RecordsWithoutNamesFormNoObject) {
    EXPECT_EQ(KVXActiveFileSystem::initWithBSDStatistics(nullptr), nullptr);
    // Each record lacks one of type, mount point or source. The notice prints both ID words in
    // hex, the second as unsigned, so -2 shows as 0xfffffffe.
    const KVXFileSystemStatistics damaged[] = {
        record("/mnt", "/dev/sdb1", {1, -2}, ""),
        record("", "/dev/sdb1", {1, -2}),
        record("/mnt", "", {1, -2}),
    };
    for (const auto& stats : damaged) {
        KVXLogCapture log;
        EXPECT_EQ(KVXActiveFileSystem::initWithBSDStatistics(&stats), nullptr);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0], "Notice: Received invalid file system description with ID 0x1-0xfffffffe.\n");
    }
}

TEST_F(KVXActiveFileSystemTest, VolumeIdentityOnlyFromAUUID) {
    struct Case {
        std::optional<std::string> reported;
        std::optional<std::string> uuid;
    };
    // Only an 8-4-4-4-12 hex form with hyphens counts, and it is given back in upper case. Other
    // serial forms, a short last group, a misplaced hyphen, a non-hex digit and a missing value
    // all give none.
    const Case cases[] = {
        {"6f1d3c2a-90b4-4e8e-a1c7-0d5e2f3b4a59", "6F1D3C2A-90B4-4E8E-A1C7-0D5E2F3B4A59"},
        {"6F1D3C2A-90B4-4E8E-A1C7-0D5E2F3B4A59", "6F1D3C2A-90B4-4E8E-A1C7-0D5E2F3B4A59"},
        {"ABCD-1234", std::nullopt},         // vfat volume serial
        {"0123456789ABCDEF", std::nullopt},  // ntfs serial
        {"6f1d3c2a-90b4-4e8e-a1c7-0d5e2f3b4a5", std::nullopt},
        {"6f1d3c2a090b4-4e8e-a1c7-0d5e2f3b4a59", std::nullopt},
        {"6f1d3c2a-90b4-4e8e-a1c7-0d5e2f3b4a5g", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        sources.fileSystems->uuidsBySource.clear();
        if (c.reported) sources.fileSystems->uuidsBySource["/dev/sdb1"] = *c.reported;
        const auto fileSystem = make(record("/media/STICK", "/dev/sdb1", {8, 17}));
        ASSERT_TRUE(fileSystem);
        EXPECT_EQ(fileSystem->arbitrationUUID(), c.uuid) << c.reported.value_or("none");
        EXPECT_EQ(fileSystem->hasArbitrationUUID(), c.uuid.has_value());
    }
}

TEST_F(KVXActiveFileSystemTest, ListsAndMapsOfTheMountedFileSystems) {
    auto& fake = *sources.fileSystems;
    fake.records = {record("/", "/dev/sda2", {8, 2}),
                    record("/proc", "proc", {0, 21}, "proc"),
                    record("/broken", "", {0, 99}),
                    record("/media/STICK", "/dev/sdb1", {8, -17}, "vfat"),
                    record("/net/home", "map -home", {0, 50}, "autofs"),
                    record("/net/other", "map -home", {0, 51}, "nfs")};
    fake.uuidsBySource = {{"/dev/sda2", "11111111-2222-3333-4444-555555555555"}, {"/dev/sdb1", "ABCD-1234"}};

    // The "/broken" record has an empty source and is dropped, while the rest keep the source's
    // order. The true flag is handed to the source as the enforcing-update request.
    const auto all = KVXActiveFileSystem::mountedFileSystemsEnforcingUpdate(true);
    std::vector<std::string> mountPoints;
    for (const auto& fileSystem : all) mountPoints.push_back(fileSystem->mountPointPath());
    EXPECT_EQ(mountPoints, (std::vector<std::string>{"/", "/proc", "/media/STICK", "/net/home", "/net/other"}));
    EXPECT_EQ(fake.enforcingUpdateRequests, std::vector<bool>{true});

    // Only the sda2 record has a valid UUID, because sdb1's serial is not one. This query asks the
    // source without enforcing an update.
    const auto withUUID = KVXActiveFileSystem::availableFileSystemsWithUUID();
    ASSERT_EQ(withUUID.size(), 1u);
    EXPECT_EQ(withUUID[0]->mountPointPath(), "/");
    EXPECT_EQ(fake.enforcingUpdateRequests.back(), false);

    const auto byID = KVXActiveFileSystem::mountedFileSystemsByID();
    std::vector<std::string> keys;
    for (const auto& [key, fileSystem] : byID) keys.push_back(key);
    // Keys are upper-case hex of the 64-bit ID with no leading zeros, so {0, 21} gives "15" and
    // {8, -17} gives "8FFFFFFEF". They come out in ascending string order.
    EXPECT_EQ(keys, (std::vector<std::string>{"15", "32", "33", "800000002", "8FFFFFFEF"}));
    EXPECT_EQ(byID.at("8FFFFFFEF")->mountPointPath(), "/media/STICK");

    const auto byUUID = KVXActiveFileSystem::diskFileSystemsByUUIDStrings();
    ASSERT_EQ(byUUID.size(), 1u);
    EXPECT_EQ(byUUID.begin()->first, "11111111-2222-3333-4444-555555555555");

    // The name is matched against the "map -name" source. "other" finds nothing even though a
    // mount point ends in it, and an empty name finds nothing.
    EXPECT_EQ(KVXActiveFileSystem::mountPathForAutoFSMapWithName("home"), "/net/home");
    EXPECT_EQ(KVXActiveFileSystem::mountPathForAutoFSMapWithName("other"), std::nullopt);
    EXPECT_EQ(KVXActiveFileSystem::mountPathForAutoFSMapWithName(""), std::nullopt);
}

TEST_F(KVXActiveFileSystemTest, FileSystemOfAPath) {
    sources.fileSystems->records = {record("/", "/dev/sda2", {8, 2}), record("/home", "/dev/sda3", {8, 3}),
                                    record("/media/STICK", "/dev/sdb1", {8, 17})};
    struct Case {
        const char* path;
        const char* mountPoint;  // null: none
    };
    // A path takes the longest mount point that matches it by whole components, so "/homework"
    // falls to "/". Empty and relative paths get no file system.
    const Case cases[] = {
        {"/home/ann/notes.txt", "/home"},
        {"/homework", "/"},
        {"/media/STICK", "/media/STICK"},
        {"/", "/"},
        {"", nullptr},
        {"relative", nullptr},
    };
    for (const Case& c : cases) {
        const auto fileSystem = KVXActiveFileSystem::fileSystemAtPath(c.path);
        if (!c.mountPoint) {
            EXPECT_EQ(fileSystem, nullptr) << c.path;
            continue;
        }
        ASSERT_TRUE(fileSystem) << c.path;
        EXPECT_EQ(fileSystem->mountPointPath(), c.mountPoint) << c.path;
    }
    EXPECT_TRUE(KVXActiveFileSystem::isPathOnSameFileSystemAsPath("/home/ann", "/home/bob"));
    EXPECT_FALSE(KVXActiveFileSystem::isPathOnSameFileSystemAsPath("/home/ann", "/etc"));
    // Paths with no file system are never on the same one, not even two empty paths.
    EXPECT_FALSE(KVXActiveFileSystem::isPathOnSameFileSystemAsPath("", ""));
    EXPECT_FALSE(KVXActiveFileSystem::isPathOnSameFileSystemAsPath("/etc", "relative"));
}

TEST_F(KVXActiveFileSystemTest, DescriptionAndVolumeName) {
    KVXFileSystemStatistics stats = record("/media/STICK", "/dev/sdb1", {8, 17}, "vfat");
    stats.f_flags = 0x1018;
    stats.f_bsize = 512;
    stats.f_iosize = 4096;
    stats.f_blocks = 100;
    stats.f_bfree = 40;
    stats.f_bavail = 30;
    stats.f_files = 9;
    stats.f_ffree = 8;
    stats.f_owner = 1000;
    stats.f_type = 0x4d44;
    sources.fileSystems->namesByMountPoint["/media/STICK"] = "Holiday";
    auto fileSystem = make(stats);
    ASSERT_TRUE(fileSystem);
    EXPECT_EQ(fileSystem->volumeName(), "Holiday");
    // Flags print as hex without a prefix, followed by their words. The ID is 8 << 32 | 17 =
    // 0x800000011, and the type is printed in decimal (0x4d44 = 19780). The UUID reads none
    // because sdb1 has no entry.
    EXPECT_EQ(fileSystem->description(),
              "KVXActiveFileSystem: /dev/sdb1 on /media/STICK (flags 1018: nosuid, nodev, local)\n"
              "block size: 512 (optimum: 4096), blocks: 100 (free: 40, including spare: 30), file nodes: 9 (free: 8)\n"
              "ID: 800000011, owned by 1000, type 19780 subtype 0 (vfat), UUID: none Volume: 'Holiday'\n");
    sources.fileSystems->namesByMountPoint.clear();
    // The volume name is asked of the source on each call, so clearing the names gives an empty
    // string.
    EXPECT_EQ(fileSystem->volumeName(), "");
}
