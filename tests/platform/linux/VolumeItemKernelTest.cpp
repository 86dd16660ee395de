// The volume item on this machine's kernel: it follows an ext4 image on a
// loop device, strikes its section through when the image is unmounted and
// measures it again at once when it is mounted back, told by the mount
// watcher. Needs root (mounting), mkfs.ext4 and losetup; skipped without them.
// Other programs may mount things meanwhile: only the test's own folder counts.

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "agent/KVXLevelIndicatorMenuView.h"
#include "agent/KVXTextPairView.h"
#include "agent/KVXVolumeMonitorItem.h"
#include "foundation/CDP.h"
#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXNotificationCenter.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXFileSystemInstrument.h"
#include "instruments/KVXSources.h"
#include "platform/linux/LinuxFileSystemSource.h"
#include "platform/linux/LinuxMountWatcher.h"
#include "tests/support/FixedTextMeasurer.h"
#include "tests/support/LoopDevice.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestStatusBar.h"

using namespace vantrel;

namespace {

std::optional<std::string> run(const std::string& command) { return test::firstLineOfCommand(command); }

class VolumeItemKernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting file systems needs root";
        if (!run("command -v mkfs.ext4") || !run("command -v losetup"))
            GTEST_SKIP() << "mkfs.ext4 or losetup is missing (scripts/install-deps installs them)";
        KVXServices services;
        services.runLoop = loop;
        services.workspaceNotifications = std::make_shared<KVXNotificationCenter>();
        services.statusBar = bar;
        KVXServices::install(services);
        KVXSources sources;
        sources.fileSystems = std::make_shared<LinuxFileSystemSource>();
        KVXSources::install(sources);
        KVXFileSystemInstrument::resetClassCachesForTesting();
    }
    void TearDown() override {
        (void)run("umount -l '" + folder() + "'");
        KVXSources::install({});
        KVXServices::install({});
        KVXFileSystemInstrument::resetClassCachesForTesting();
    }

    std::string folder() const { return std::filesystem::canonical(mountPoint.path()).string(); }

    // Turns of the loop until the watcher saw the mount table change; the
    // kernel signals it a moment after mount or umount returns.
    void runUntilTableChanges() {
        bool seen = false;
        for (int turn = 0; turn < 500 && !seen; ++turn) {
            seen = loop->dispatchReadyFileDescriptors() > 0;
            if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(seen) << "the mount table's change signal did not come";
    }

    // The texts of the section's rows and whether each is struck through.
    static std::vector<std::pair<std::string, bool>> section(const KVXVolumeMonitorItem& item) {
        const auto& views = item.menuViewsPerVolume().at(0);
        std::vector<std::pair<std::string, bool>> out;
        for (const auto& [row, left] : {std::pair{views.name, true}, {views.used, false}, {views.free, false}}) {
            const KVXTextPairView::TextCell& cell = left ? row.lock()->leftTextCell() : row.lock()->rightTextCell();
            out.emplace_back(cell.stringValue, cell.styledValue && cell.styledValue->strikeThrough);
        }
        return out;
    }

    std::shared_ptr<KVXManualRunLoop> loop = std::make_shared<KVXManualRunLoop>();
    std::shared_ptr<test::TestStatusBar> bar = std::make_shared<test::TestStatusBar>();
    test::FixedTextMeasurerScope metrics;
    test::TempDir mountPoint;
};

using Rows = std::vector<std::pair<std::string, bool>>;

}  // namespace

TEST_F(VolumeItemKernelTest, UnmountedVolumeIsStruckThroughAndMeasuredAtOnceWhenBack) {
    test::LoopDevice device(64 << 20);
    if (!device.attach()) GTEST_SKIP() << "cannot attach loop devices here (needs CAP_SYS_ADMIN and losetup)";
    ASSERT_TRUE(run("mkfs.ext4 -q -F '" + device.devicePath() + "' && echo made"));
    LinuxMountWatcher watcher;
    ASSERT_TRUE(watcher.start());
    const std::string path = folder();
    const std::string name = std::filesystem::path(path).filename().string();
    const std::string mountCommand = "mount -t ext4 '" + device.devicePath() + "' '" + path + "' && echo mounted";
    if (!run(mountCommand)) GTEST_SKIP() << "cannot mount file systems here";
    runUntilTableChanges();

    KVXVolumeMonitorItem item;
    ASSERT_TRUE(item.initWithCellConfiguration(KVXArray{"KVXTextMenuBarCell:2"}));
    item.handleChangeOfUserDefaultWithKeyValue("FileSystemTopic-MonitoredPaths", KVXArray{path});
    item.openAttachedMenu();
    item.updateInterface();

    struct statvfs figures {};
    ASSERT_EQ(::statvfs(path.c_str(), &figures), 0);
    const std::uint64_t total = figures.f_blocks * figures.f_frsize;
    const std::uint64_t free = figures.f_bavail * figures.f_frsize;
    ASSERT_GT(total, 0u);
    EXPECT_EQ(section(item), (Rows{{name, false},
                                   {CDP::displayTextForMemorySize(total - free), false},
                                   {CDP::displayTextForMemorySize(free), false}}));
    EXPECT_DOUBLE_EQ(item.menuViewsPerVolume()[0].level.lock()->doubleValue(),
                     static_cast<double>(free) / static_cast<double>(total));

    // Unmounted: the watcher tells the item, which strikes the section through.
    ASSERT_TRUE(run("umount '" + path + "' && echo unmounted"));
    runUntilTableChanges();
    ASSERT_TRUE(item.fileSystemInstrumentAtIndex(0)->isOffline());
    item.updateInterface();
    const std::string none = CDP::displayTextForMemorySize(0);
    EXPECT_EQ(section(item), (Rows{{name + " -offline-", true}, {none, true}, {none, true}}));
    EXPECT_EQ(item.menuViewsPerVolume()[0].level.lock()->doubleValue(), 0);

    // Mounted back: measured at once, without waiting a minute.
    ASSERT_TRUE(run(mountCommand));
    runUntilTableChanges();
    ASSERT_FALSE(item.fileSystemInstrumentAtIndex(0)->isOffline());
    item.updateInterface();
    EXPECT_EQ(section(item), (Rows{{name, false},
                                   {CDP::displayTextForMemorySize(total - free), false},
                                   {CDP::displayTextForMemorySize(free), false}}));
    ASSERT_TRUE(run("umount '" + path + "' && echo unmounted"));
}
