/*
 * Tests LinuxMountWatcher, which reads a mount table under a root folder, keeps its list of
 * volumes and, on each refresh, posts did-mount and did-unmount workspace notifications for the
 * volumes that appeared or went away. Announcements records those notifications from the current
 * services' notification center as "did-mount /path name" strings. The test rewrites
 * proc/self/mountinfo between refreshes and compares the records with what each step expects. The
 * steps show what counts as a volume: a tmpfs, a bind mount of a folder and a squashfs image bring
 * no announcement. An unreadable line or an unreadable table announces nothing.
 */
#include <gtest/gtest.h>

#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXNotificationCenter.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXWorkspace.h"
#include "platform/linux/LinuxMountWatcher.h"
#include "tests/support/FixtureRoot.h"
#include "tests/support/TestServices.h"

using namespace vantrel;

namespace {

// "did-mount /path name" for each announcement.
class Announcements {
public:
    Announcements() {
        for (const char* name : {kWorkspaceDidMountNotification, kWorkspaceDidUnmountNotification})
            tokens_.push_back(center_->addObserver(name, nullptr, [this](const KVXNotification& n) {
                const KVXValue* path = KVXFind(n.userInfo, kWorkspaceDevicePathKey);
                const KVXValue* volume = KVXFind(n.userInfo, kWorkspaceVolumeLocalizedNameKey);
                seen.push_back(std::string(n.name == kWorkspaceDidMountNotification ? "did-mount " : "did-unmount ") +
                               (path ? path->stringValue() : "?") + " " + (volume ? volume->stringValue() : "?"));
            }));
    }
    // Removes both observers, so the lambda capturing `this` is not called once the object is
    // gone.
    ~Announcements() {
        for (auto token : tokens_) center_->removeObserver(token);
    }
    std::vector<std::string> seen;

private:
    // Taken when the object is built, so an Announcements must be created after TestServices
    // installs the current services.
    std::shared_ptr<KVXNotificationCenter> center_ = KVXServices::current().workspaceNotifications;
    std::vector<KVXNotificationCenter::Token> tokens_;
};

// Removes the first line that contains `start`, together with its line feed, and returns the table
// unchanged when no line does. For example, "a\nb 1\nc\n" without "b" gives "a\nc\n". If the line
// is the last one and has no line feed, npos + 1 wraps to 0. The count then wraps to a huge value,
// and erase clamps it to the end of the string.
std::string withoutLine(std::string table, std::string_view start) {
    const auto line = table.find(start);
    if (line == std::string::npos) return table;
    table.erase(line, table.find('\n', line) + 1 - line);
    return table;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(LinuxMountWatcher, AnnouncesVolumesThatComeAndGo) {
    test::TestServices services;
    auto clock = std::dynamic_pointer_cast<KVXManualRunLoop>(KVXServices::current().runLoop);
    ASSERT_TRUE(clock);
    test::FixtureRoot root;
    const std::string initial = test::readFixture("mountinfo/volumes");
    root.write("proc/self/mountinfo", initial);
    Announcements announcements;

    LinuxMountWatcher watcher(root.path());
    // Volumes already mounted at start are only recorded, never announced. Moving the manual clock
    // on afterwards shows that no announcement is left pending either.
    ASSERT_TRUE(watcher.start());
    EXPECT_TRUE(watcher.isWatching());
    EXPECT_EQ(watcher.volumes().size(), 10u);
    clock->advance(1);
    EXPECT_TRUE(announcements.seen.empty());

    struct Step {
        const char* what;
        std::string table;
        Lines announced;
    };
    // A vfat stick under /media, which is announced with the last component of its mount point as
    // its name.
    const std::string withStick =
        initial + "41 21 8:81 / /media/ann/STICK rw,nosuid,nodev - vfat /dev/sdf1 rw,uid=1000\n";
    const Step steps[] = {
        {"nothing changed", initial, {}},
        {"a tmpfs, a bind mount and a squashfs image",
         initial + "42 21 0:60 / /mnt/scratch rw - tmpfs tmpfs rw\n"
                   "43 21 8:2 /grub /mnt/grub2 rw - ext4 /dev/sda2 rw\n"
                   "44 21 7:1 / /snap/gtk/1 ro - squashfs /dev/loop1 ro\n",
         {}},
        {"a stick mounted", withStick, {"did-mount /media/ann/STICK STICK"}},
        {"the stick and the network share unmounted",
         withoutLine(initial, "30 21 0:50"),
         {"did-unmount /media/ann/STICK STICK", "did-unmount /net/home home"}},
        {"the share back, the backup disk gone",
         withoutLine(initial, "39 21 8:49"),
         {"did-unmount /media/backup\told backup\told", "did-mount /net/home home"}},
        {"an unreadable line changes nothing", withoutLine(initial, "39 21 8:49") + "garbage\n", {}},
    };
    // Each step's table replaces the previous one, so the "unmounted" step, built from `initial`,
    // loses both the stick added one step earlier and the /net/home share.
    for (const Step& step : steps) {
        announcements.seen.clear();
        root.write("proc/self/mountinfo", step.table);
        watcher.refresh();
        EXPECT_EQ(announcements.seen, step.announced) << step.what;
    }

    // An unreadable table is no unmount of everything.
    announcements.seen.clear();
    // With the table gone, refresh keeps the volumes it has instead of announcing every one as
    // unmounted.
    root.remove("proc/self/mountinfo");
    watcher.refresh();
    EXPECT_TRUE(announcements.seen.empty());
}

TEST(LinuxMountWatcher, WithoutATableNothingIsWatched) {
    test::TestServices services;
    test::TempDir empty;
    LinuxMountWatcher watcher(empty.path());
    // With no table to read, start fails and the watcher does not count as watching.
    EXPECT_FALSE(watcher.start());
    EXPECT_FALSE(watcher.isWatching());
}
