/*
 * Tests KVXMountTableSession, which answers volume names for device names from a mount table read
 * through a KVXMountSource. The fake source lets each test edit the table, make it unreadable and
 * count its reads. The manual run loop from TestServices moves time forward, showing that the
 * table is reread only once a second has passed.
 */
#include <gtest/gtest.h>

#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXMountTableSession.h"
#include "tests/support/TestServices.h"

using namespace vantrel;

namespace {

// A mount table the test edits, counting how often it is read.
class FakeMountSource : public KVXMountSource {
public:
    // An unreadable table is also handed over empty, so nothing from an earlier read reaches the
    // out-parameter.
    bool readMountedFileSystems(std::vector<KVXMountedFileSystem>& fileSystems) override {
        ++reads;
        fileSystems = readable ? table : std::vector<KVXMountedFileSystem>{};
        return readable;
    }
    std::vector<KVXMountedFileSystem> table;
    bool readable = true;
    int reads = 0;
};

KVXMountedFileSystem mount(std::string device, std::string mountPoint, std::string label = "", std::string root = "/") {
    KVXMountedFileSystem fileSystem;
    fileSystem.deviceName = std::move(device);
    fileSystem.mountPoint = std::move(mountPoint);
    fileSystem.label = std::move(label);
    fileSystem.rootInFileSystem = std::move(root);
    return fileSystem;
}

class KVXMountTableSessionTest : public ::testing::Test {
protected:
    // The constructor body runs after all members are built, and services is declared first. So
    // the test services are installed before KVXServices::current() is asked for the run loop and
    // before session is constructed.
    KVXMountTableSessionTest() { clock = std::dynamic_pointer_cast<KVXManualRunLoop>(KVXServices::current().runLoop); }
    void SetUp() override { ASSERT_TRUE(clock); }

    test::TestServices services;
    std::shared_ptr<KVXManualRunLoop> clock;
    std::shared_ptr<FakeMountSource> source = std::make_shared<FakeMountSource>();
    KVXMountTableSession session{source};
};

}  // namespace

// A non-empty label wins. Otherwise the name is the last component of the mount point, ignoring a
// trailing slash, and the root, written / or //, becomes "File System".
TEST_F(KVXMountTableSessionTest, VolumeNames) {
    struct Case {
        KVXMountedFileSystem fileSystem;
        const char* name;
    };
    const Case cases[] = {
        {mount("sda2", "/"), "File System"},
        {mount("sda2", "/", "Ubuntu"), "Ubuntu"},
        {mount("sdb1", "/media/user/My Stick"), "My Stick"},
        {mount("sdb1", "/media/user/My Stick/"), "My Stick"},
        {mount("sdb1", "/media/user/STICK", "Holiday Photos"), "Holiday Photos"},
        {mount("sdb1", "//"), "File System"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KVXMountTableSession::volumeNameOfMountedFileSystem(c.fileSystem), c.name) << c.fileSystem.mountPoint;
}

// Of the sdb1 mounts with root /, the first, /media/STICK, names the volume ahead of /mnt/again
// and of the folder mount /srv/photos. Names must match exactly, so sdb finds nothing.
TEST_F(KVXMountTableSessionTest, PrefersTheMountOfTheWholeFileSystem) {
    source->table = {mount("sdb1", "/srv/photos", "", "/photos"), mount("sdb1", "/media/STICK"),
                     mount("sdb1", "/mnt/again"), mount("sdc1", "/srv/a", "", "/a"), mount("sdc1", "/srv/b", "", "/b")};
    EXPECT_EQ(session.volumeNameForBSDName("sdb1"), "STICK");
    // Only folders of it mounted: the first of them.
    EXPECT_EQ(session.volumeNameForBSDName("sdc1"), "a");
    EXPECT_EQ(session.volumeNameForBSDName("sdb"), std::nullopt);
    EXPECT_EQ(session.volumeNameForBSDName(""), std::nullopt);
}

// A read at time 0 serves every call for less than a second. At 0.5 s the edited table is not
// seen, and even an unknown name does not force a read; at 1.0 s the table is read again.
TEST_F(KVXMountTableSessionTest, ReadsTheTableAtMostOnceASecond) {
    source->table = {mount("sdb1", "/media/OLD")};
    EXPECT_EQ(session.volumeNameForBSDName("sdb1"), "OLD");
    source->table = {mount("sdb1", "/media/NEW")};
    clock->advance(0.5);
    EXPECT_EQ(session.volumeNameForBSDName("sdb1"), "OLD");
    EXPECT_EQ(session.volumeNameForBSDName("sdc1"), std::nullopt);
    EXPECT_EQ(source->reads, 1);
    clock->advance(0.5);
    EXPECT_EQ(session.volumeNameForBSDName("sdb1"), "NEW");
    EXPECT_EQ(source->reads, 2);
}

TEST_F(KVXMountTableSessionTest, UnreadableTableKnowsNoVolume) {
    source->table = {mount("sdb1", "/media/STICK")};
    EXPECT_EQ(session.volumeNameForBSDName("sdb1"), "STICK");
    // After a failed read the session knows no names at all, not even those from the last good
    // table. A session built without a source answers nothing.
    source->readable = false;
    clock->advance(1.0);
    EXPECT_EQ(session.volumeNameForBSDName("sdb1"), std::nullopt);

    KVXMountTableSession withoutSource{nullptr};
    EXPECT_EQ(withoutSource.volumeNameForBSDName("sdb1"), std::nullopt);
}
