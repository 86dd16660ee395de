// File systems on this machine's kernel: an ext4 image on a loop device,
// mounted and unmounted while the mount watcher and the instrument look on.
// Needs root (mounting) and mkfs.ext4 and losetup; skipped without them.
// Other programs may mount things meanwhile: only the test's own folders count.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXNotificationCenter.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXWorkspace.h"
#include "instruments/KVXFileSystemInstrument.h"
#include "instruments/KVXSources.h"
#include "platform/linux/LinuxFileSystemSource.h"
#include "platform/linux/LinuxMountWatcher.h"
#include "tests/support/LoopDevice.h"
#include "tests/support/TempDir.h"

using namespace vantrel;

namespace {

// Commands that print nothing on success end in an echo, so success still gives a line to test.
std::optional<std::string> run(const std::string& command) { return test::firstLineOfCommand(command); }

class FileSystemKernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skips come before any global is installed, so a skipped test changes nothing.
        if (::geteuid() != 0) GTEST_SKIP() << "mounting file systems needs root";
        if (!run("command -v mkfs.ext4") || !run("command -v losetup"))
            GTEST_SKIP() << "mkfs.ext4 or losetup is missing (scripts/install-deps installs them)";
        KVXServices services;
        services.runLoop = loop;
        services.workspaceNotifications = center;
        KVXServices::install(services);
        KVXSources sources;
        sources.fileSystems = std::make_shared<LinuxFileSystemSource>();
        KVXSources::install(sources);
        // Cleared so cached figures from earlier tests do not show up here.
        KVXFileSystemInstrument::resetClassCachesForTesting();
        for (const char* name : {kWorkspaceDidMountNotification, kWorkspaceDidUnmountNotification})
            center->addObserver(name, nullptr, [this](const KVXNotification& n) {
                const KVXValue* path = KVXFind(n.userInfo, kWorkspaceDevicePathKey);
                // Only the test's two folders are recorded, since other mounts on the machine may
                // be announced too.
                if (!path || (path->stringValue() != volumeFolder() && path->stringValue() != tmpfsFolder())) return;
                heard.push_back(std::string(n.name == kWorkspaceDidMountNotification ? "mount " : "unmount ") +
                                path->stringValue());
            });
    }
    void TearDown() override {
        // A lazy unmount of both folders, in case a test stopped while mounted; failures are
        // ignored.
        for (const std::string& folder : {volumeFolder(), tmpfsFolder()}) (void)run("umount -l '" + folder + "'");
        KVXSources::install({});
        KVXServices::install({});
        KVXFileSystemInstrument::resetClassCachesForTesting();
    }

    // Canonical so the path matches the one the announcements carry, even when the temporary
    // folder is reached through a symlink.
    std::string volumeFolder() const { return std::filesystem::canonical(volume.path()).string(); }
    std::string tmpfsFolder() const { return std::filesystem::canonical(scratch.path()).string(); }

    // Turns of the loop until the watcher reacted to a change of the mount
    // table COUNT times; the kernel signals it a moment after mount returns.
    void runUntilTableChanges(int count = 1) {
        int seen = 0;
        for (int turn = 0; turn < 500 && seen < count; ++turn) {
            // The number of descriptors dispatched; 500 turns of 10 ms is about five seconds.
            seen += static_cast<int>(loop->dispatchReadyFileDescriptors());
            if (seen < count) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_GE(seen, count) << "the mount table's change signal did not come";
    }

    std::shared_ptr<KVXManualRunLoop> loop = std::make_shared<KVXManualRunLoop>();
    std::shared_ptr<KVXNotificationCenter> center = std::make_shared<KVXNotificationCenter>();
    test::TempDir volume;
    test::TempDir scratch;
    std::vector<std::string> heard;
};

using Heard = std::vector<std::string>;

}  // namespace

TEST_F(FileSystemKernelTest, AnExt4ImageIsAnnouncedMeasuredAndGoesOffline) {
    test::LoopDevice device(64 << 20);
    if (!device.attach()) GTEST_SKIP() << "cannot attach loop devices here (needs CAP_SYS_ADMIN and losetup)";
    ASSERT_TRUE(run("mkfs.ext4 -q -F '" + device.devicePath() + "' && echo made"));
    LinuxMountWatcher watcher;
    // Started after mkfs but before mount, so the mount is the change it sees.
    ASSERT_TRUE(watcher.start());
    const std::string folder = volumeFolder();
    const std::string mountCommand = "mount -t ext4 '" + device.devicePath() + "' '" + folder + "' && echo mounted";
    if (!run(mountCommand)) GTEST_SKIP() << "cannot mount file systems here";

    runUntilTableChanges();
    EXPECT_EQ(heard, Heard{"mount " + folder});
    EXPECT_EQ(watcher.volumes().count(folder), 1u);

    // The instrument's figures are statvfs's.
    KVXFileSystemInstrument instrument;
    instrument.setFileSystemPath(folder);
    struct statvfs figures {};
    ASSERT_EQ(::statvfs(folder.c_str(), &figures), 0);
    ASSERT_FALSE(instrument.isOffline());
    // Total is f_blocks × f_frsize, free is f_bavail (what an unprivileged user may use) ×
    // f_frsize, and important use is f_bfree, reserved blocks included, × f_frsize.
    EXPECT_EQ(instrument.totalSpace(), figures.f_blocks * figures.f_frsize);
    EXPECT_EQ(instrument.freeSpace(), figures.f_bavail * figures.f_frsize);
    EXPECT_EQ(instrument.freeSpaceForImportantUse(), figures.f_bfree * figures.f_frsize);
    // The display name is the folder's last path component.
    EXPECT_EQ(instrument.displayName(), std::filesystem::path(folder).filename().string());

    // 8 MiB written and synced show a minute later.
    const std::uint64_t freeBefore = instrument.freeSpace();
    {
        const int fd = ::open((folder + "/ballast").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 8; ++i) ASSERT_EQ(::write(fd, block.data(), block.size()), ssize_t(block.size()));
        ASSERT_EQ(::fsync(fd), 0);
        ::close(fd);
    }
    loop->advance(59);
    instrument.collectNewSample();
    // At 59 seconds the sample still gives the figures from before the write.
    EXPECT_EQ(instrument.freeSpace(), freeBefore);
    loop->advance(1);
    instrument.collectNewSample();
    // At 60 seconds it measures anew, and free space has dropped by at least 8 << 20 = 8,388,608
    // bytes.
    EXPECT_LE(instrument.freeSpace() + (8u << 20), freeBefore);

    // A tmpfs is no volume: nothing is announced for it.
    heard.clear();
    ASSERT_TRUE(run("mount -t tmpfs -o size=1m tmpfs '" + tmpfsFolder() + "' && echo mounted"));
    runUntilTableChanges();
    // The observer listens for the tmpfs folder too, so silence here shows the watcher itself left
    // it out.
    EXPECT_TRUE(heard.empty());

    // Unmounted: announced, and the path is no longer on that volume.
    ASSERT_TRUE(run("umount '" + folder + "' && echo unmounted"));
    runUntilTableChanges();
    EXPECT_EQ(heard, Heard{"unmount " + folder});
    // A full 60 seconds passes so the next sample measures anew and finds the path off the volume.
    loop->advance(60);
    instrument.collectNewSample();
    EXPECT_TRUE(instrument.isOffline());
    EXPECT_EQ(instrument.totalSpace(), 0u);

    // Mounted again: announced, and set online it samples at once.
    heard.clear();
    ASSERT_TRUE(run(mountCommand));
    runUntilTableChanges();
    EXPECT_EQ(heard, Heard{"mount " + folder});
    loop->advance(1);
    instrument.setIsOffline(false);
    EXPECT_FALSE(instrument.isOffline());
    // Setting it online samples at once, stamped with the loop's current time, without waiting for
    // the minute.
    EXPECT_EQ(instrument.timeOfLastSample(), loop->now());
    // The same image gives the same total as the first mount.
    EXPECT_EQ(instrument.totalSpace(), figures.f_blocks * figures.f_frsize);
    // A normal unmount at the end; TearDown's lazy unmount only covers failures.
    ASSERT_TRUE(run("umount '" + folder + "' && echo unmounted"));
}
