// The volume item on this machine's kernel: it follows an ext4 image on a
// loop device, strikes its section through when the image is unmounted and
// measures it again at once when it is mounted back, told by the mount
// watcher; a volume mounted after it started, one reached through a link, a
// full one. Needs root (mounting), mkfs.ext4 and losetup; skipped without them.
// Other programs may mount things meanwhile: only the test's own folder counts.

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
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
#include "menubar/KVXMenuBarView.h"
#include "menubar/KVXNumericMenuBarCell.h"
#include "platform/linux/LinuxFileSystemSource.h"
#include "platform/linux/LinuxMountWatcher.h"
#include "tests/support/FixedTextMeasurer.h"
#include "tests/support/LoopDevice.h"
#include "tests/support/RecordingCanvas.h"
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
    // Mounts the device's ext4 file system at folder(); false when mounting
    // is not allowed here.
    bool mountedAtFolder(const test::LoopDevice& device) const {
        return run("mount -t ext4 '" + device.devicePath() + "' '" + folder() + "' && echo mounted").has_value();
    }
    // Attaches the device and makes an ext4 file system on it; false when
    // loop devices cannot be had here (a failing mkfs fails the test).
    static bool madeExt4(test::LoopDevice& device) {
        if (!device.attach()) return false;
        const bool made = run("mkfs.ext4 -q -F '" + device.devicePath() + "' && echo made").has_value();
        EXPECT_TRUE(made) << "mkfs.ext4 failed on " << device.devicePath();
        return made;
    }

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
    static std::vector<std::pair<std::string, bool>> section(const KVXVolumeMonitorItem& item, std::size_t index = 0) {
        const auto& views = item.menuViewsPerVolume().at(index);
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
    if (!madeExt4(device)) GTEST_SKIP() << "cannot attach loop devices here (needs CAP_SYS_ADMIN and losetup)";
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

    // Used as df counts it: the blocks kept for the superuser are not in use.
    struct statvfs figures {};
    ASSERT_EQ(::statvfs(path.c_str(), &figures), 0);
    const std::uint64_t used = (figures.f_blocks - figures.f_bfree) * figures.f_frsize;
    const std::uint64_t free = figures.f_bavail * figures.f_frsize;
    ASSERT_GT(figures.f_bfree, figures.f_bavail) << "mkfs.ext4 keeps blocks for the superuser";
    EXPECT_EQ(section(item), (Rows{{name, false},
                                   {CDP::displayTextForMemorySize(used), false},
                                   {CDP::displayTextForMemorySize(free), false}}));
    EXPECT_DOUBLE_EQ(item.menuViewsPerVolume()[0].level.lock()->doubleValue(),
                     static_cast<double>(free) / static_cast<double>(used + free));

    // Unmounted: the watcher tells the item, which strikes the section through.
    ASSERT_TRUE(run("umount '" + path + "' && echo unmounted"));
    runUntilTableChanges();
    ASSERT_TRUE(item.fileSystemInstrumentAtIndex(0)->isOffline());
    item.updateInterface();
    const std::string none = CDP::displayTextForMemorySize(0);
    EXPECT_EQ(section(item), (Rows{{name + " -offline-", true}, {none, true}, {none, true}}));
    EXPECT_TRUE(std::isnan(item.menuViewsPerVolume()[0].level.lock()->doubleValue()));

    // Mounted back: measured at once, without waiting a minute.
    ASSERT_TRUE(run(mountCommand));
    runUntilTableChanges();
    ASSERT_FALSE(item.fileSystemInstrumentAtIndex(0)->isOffline());
    item.updateInterface();
    EXPECT_EQ(section(item), (Rows{{name, false},
                                   {CDP::displayTextForMemorySize(used), false},
                                   {CDP::displayTextForMemorySize(free), false}}));
    ASSERT_TRUE(run("umount '" + path + "' && echo unmounted"));
}

// Followed before its volume is mounted (the agent started first): offline,
// not a copy of the volume the empty folder lies on; mounted, it is measured
// at once and stays measured a minute later and after.
TEST_F(VolumeItemKernelTest, VolumeMountedAfterTheItemStartedIsMeasuredFromTheMount) {
    test::LoopDevice device(64 << 20);
    if (!madeExt4(device)) GTEST_SKIP() << "cannot attach loop devices here (needs CAP_SYS_ADMIN and losetup)";
    LinuxMountWatcher watcher;
    ASSERT_TRUE(watcher.start());
    const std::string path = folder();
    const std::string name = std::filesystem::path(path).filename().string();

    KVXVolumeMonitorItem item;
    ASSERT_TRUE(item.initWithCellConfiguration(KVXArray{"KVXTextMenuBarCell:2"}));
    item.handleChangeOfUserDefaultWithKeyValue("FileSystemTopic-MonitoredPaths", KVXArray{"/", path});
    item.openAttachedMenu();
    item.updateInterface();
    const KVXFileSystemInstrument& late = *item.fileSystemInstrumentAtIndex(1);
    EXPECT_TRUE(late.isOffline());
    EXPECT_EQ(late.totalSpace(), 0u);
    const std::string none = CDP::displayTextForMemorySize(0);
    EXPECT_EQ(section(item, 1), (Rows{{name + " -offline-", true}, {none, true}, {none, true}}));

    if (!run("mount -t ext4 '" + device.devicePath() + "' '" + path + "' && echo mounted"))
        GTEST_SKIP() << "cannot mount file systems here";
    runUntilTableChanges();
    item.updateInterface();
    struct statvfs figures {};
    ASSERT_EQ(::statvfs(path.c_str(), &figures), 0);
    const std::uint64_t total = figures.f_blocks * figures.f_frsize;
    for (int minute = 0; minute < 3; ++minute) {
        SCOPED_TRACE(minute);
        EXPECT_FALSE(late.isOffline());
        EXPECT_EQ(late.totalSpace(), total);
        EXPECT_EQ(section(item, 1)[0], std::make_pair(name, false));
        loop->advance(60);
        for (const auto& instrument : item.monitorInstruments()) instrument->collectNewSample();
        item.updateInterface();
    }
    ASSERT_TRUE(run("umount '" + path + "' && echo unmounted"));
}

// A followed path that is a symbolic link is the volume it leads to, not the
// one holding the link.
TEST_F(VolumeItemKernelTest, PathThatIsALinkIsTheVolumeItLeadsTo) {
    test::LoopDevice device(64 << 20);
    if (!madeExt4(device)) GTEST_SKIP() << "cannot attach loop devices here (needs CAP_SYS_ADMIN and losetup)";
    const std::string path = folder();
    if (!mountedAtFolder(device)) GTEST_SKIP() << "cannot mount file systems here";
    test::TempDir links;
    const std::string link = std::filesystem::canonical(links.path()).string() + "/volume";
    std::filesystem::create_symlink(path, link);
    struct statvfs volume {
    }, linkFolder{};
    ASSERT_EQ(::statvfs(path.c_str(), &volume), 0);
    ASSERT_EQ(::statvfs(links.path().c_str(), &linkFolder), 0);
    const std::uint64_t total = volume.f_blocks * volume.f_frsize;
    ASSERT_NE(total, linkFolder.f_blocks * linkFolder.f_frsize) << "the link must lie on another volume";

    KVXVolumeMonitorItem item;
    ASSERT_TRUE(item.initWithCellConfiguration(KVXArray{"KVXTextMenuBarCell:2"}));
    item.handleChangeOfUserDefaultWithKeyValue("FileSystemTopic-MonitoredPaths", KVXArray{link});
    item.openAttachedMenu();
    item.updateInterface();
    const KVXFileSystemInstrument& instrument = *item.fileSystemInstrumentAtIndex(0);
    EXPECT_FALSE(instrument.isOffline());
    EXPECT_EQ(instrument.totalSpace(), total);
    EXPECT_EQ(instrument.usedSpace(), (volume.f_blocks - volume.f_bfree) * volume.f_frsize);
    // Named after where the volume is mounted (no label): not "volume", the link.
    EXPECT_EQ(section(item)[0], std::make_pair(std::filesystem::path(path).filename().string(), false));
    ASSERT_TRUE(run("umount '" + path + "' && echo unmounted"));
}

// A volume filled to the last block: nothing free, 100 % used as df says,
// and a bar that raises the red alarm rather than looking empty.
TEST_F(VolumeItemKernelTest, FullVolumeShowsAFullShareAndARedBar) {
    test::LoopDevice device(32 << 20);
    if (!madeExt4(device)) GTEST_SKIP() << "cannot attach loop devices here (needs CAP_SYS_ADMIN and losetup)";
    const std::string path = folder();
    if (!mountedAtFolder(device)) GTEST_SKIP() << "cannot mount file systems here";
    // dd stops at the end of the space, reserve included (it runs as root).
    (void)run("dd if=/dev/zero of='" + path + "/ballast' bs=1M 2>/dev/null; sync; echo filled");
    struct statvfs figures {};
    ASSERT_EQ(::statvfs(path.c_str(), &figures), 0);
    ASSERT_EQ(figures.f_bavail, 0u) << "the volume did not fill";

    KVXVolumeMonitorItem item;
    ASSERT_TRUE(item.initWithCellConfiguration(KVXArray{"KVXNumericMenuBarCell:P"}));
    item.handleChangeOfUserDefaultWithKeyValue("FileSystemTopic-MonitoredPaths", KVXArray{path});
    item.openAttachedMenu();
    item.updateInterface();
    ASSERT_FALSE(item.fileSystemInstrumentAtIndex(0)->isOffline());
    auto* share = dynamic_cast<KVXNumericMenuBarCell*>(item.menuBarView()->menuBarCellAtIndex(0));
    ASSERT_TRUE(share);
    EXPECT_DOUBLE_EQ(share->doubleValue(), 1.0);
    EXPECT_EQ(section(item)[2], std::make_pair(CDP::displayTextForMemorySize(0), false));

    auto bar = item.menuViewsPerVolume()[0].level.lock();
    ASSERT_TRUE(bar);
    bar->setFrame(KVXRect(0, 0, 200, 17));
    test::RecordingCanvas canvas;
    bar->drawRect(canvas, bar->bounds());
    const KVXColor red = KVXColor::systemColor(KVXSystemColor::Red);
    ASSERT_EQ(canvas.fills().size(), 1u);
    EXPECT_EQ(canvas.fills()[0].color, red);
    EXPECT_GE(canvas.fills()[0].path.bounds().width(), KVXLevelIndicator::kMinimumWarningFill);
    ASSERT_EQ(canvas.strokes().size(), 1u);
    EXPECT_EQ(canvas.strokes()[0].color, red);
    ASSERT_TRUE(run("umount '" + path + "' && echo unmounted"));
}
