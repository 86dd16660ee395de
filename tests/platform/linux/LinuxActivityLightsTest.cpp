// The activity item on this machine's kernel: it follows an interface that
// does not exist yet when it appears and lets it go when it is deleted, and a
// disk's light shows writing while the disk is written. Needs the privilege
// to create interfaces and attach loop devices; skipped, saying why, without.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>

#include "agent/KVXActivityMonitorItem.h"
#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXEquipmentMonitor.h"
#include "instruments/KVXSystemInstrument.h"
#include "instruments/KVXIORegistry.h"
#include "instruments/KVXSources.h"
#include "menubar/KVXMenuBarView.h"
#include "menubar/KVXStateMenuBarCell.h"
#include "menubar/KVXTextMenuBarCell.h"
#include "platform/linux/LinuxIORegistrySource.h"
#include "platform/linux/LinuxUeventMonitor.h"
#include "platform/linux/LinuxUeventSource.h"
#include "tests/support/FixedTextMeasurer.h"
#include "tests/support/LoopDevice.h"
#include "tests/support/TestServices.h"
#include "tests/support/TestStatusBar.h"

using namespace vantrel;

namespace {

using Texts = std::vector<std::string>;

KVXArray chosen(const std::string& identification) {
    return {KVXDictionary{{"Identification", identification}, {"TriState", true}}};
}

// Writes `blocks` blocks of 4 KiB at the start of a block device around the
// page cache, one write each, then flushes it. The text of what failed;
// empty on success.
std::string writeBlocks(const std::string& device, int blocks) {
    const int fd = ::open(device.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
    if (fd < 0) return "open " + device + ": " + std::strerror(errno);
    std::unique_ptr<char, decltype(&std::free)> buffer(static_cast<char*>(std::aligned_alloc(4096, 4096)), &std::free);
    std::string failure = buffer ? "" : "no aligned buffer";
    if (buffer) std::memset(buffer.get(), 0x5a, 4096);
    for (int i = 0; i < blocks && failure.empty(); ++i)
        if (::write(fd, buffer.get(), 4096) != 4096) failure = std::string("write: ") + std::strerror(errno);
    if (failure.empty() && ::fsync(fd) != 0) failure = std::string("fsync: ") + std::strerror(errno);
    ::close(fd);
    return failure;
}

class LinuxActivityLightsTest : public ::testing::Test {
protected:
    void SetUp() override {
        loop = std::dynamic_pointer_cast<KVXManualRunLoop>(KVXServices::current().runLoop);
        ASSERT_TRUE(loop);
        KVXServices s = KVXServices::current();
        s.statusBar = bar;
        KVXServices::install(s);
        previousSources = KVXSources::current();
        KVXSources sources = previousSources;
        sources.ioRegistry = std::make_shared<LinuxIORegistrySource>();
        sources.hotPlugEvents = std::make_shared<LinuxUeventSource>();
        KVXSources::install(sources);
        item = std::make_unique<KVXActivityMonitorItem>();
        ASSERT_TRUE(item->initWithCellConfiguration({}));
    }
    void TearDown() override {
        monitor.reset();
        item.reset();
        for (const std::string& command : cleanup) (void)test::firstLineOfCommand(command);
        KVXSources::install(previousSources);
    }

    // Turns of the loop until `done`, at most five seconds: the kernel may
    // send a device's events a little after the command returned.
    bool runUntil(const std::function<bool()>& done) {
        for (int turn = 0; turn < 250 && !done(); ++turn) {
            loop->runPending();
            if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }
    void tick() {
        for (const auto& instrument : item->monitorInstruments()) instrument->collectNewSample();
        item->updateInterface();
    }
    // Text cells by their text, lights as "light STATE".
    Texts strip() const {
        Texts out;
        const KVXMenuBarView& view = *item->menuBarView();
        for (std::size_t i = 0; i < view.countOfMenuBarCells(); ++i) {
            if (auto* text = dynamic_cast<const KVXTextMenuBarCell*>(view.menuBarCellAtIndex(i)))
                out.push_back(text->stringValue());
            else if (auto* light = dynamic_cast<const KVXStateMenuBarCell*>(view.menuBarCellAtIndex(i)))
                out.push_back("light " + std::to_string(light->activityState()));
        }
        return out;
    }

    test::TestServices services{"com.veltrax.demo.vantrelmenu"};
    test::FixedTextMeasurerScope metrics;
    std::shared_ptr<test::TestStatusBar> bar = std::make_shared<test::TestStatusBar>();
    std::shared_ptr<KVXManualRunLoop> loop;
    KVXSources previousSources;
    std::unique_ptr<KVXActivityMonitorItem> item;
    std::unique_ptr<KVXEquipmentMonitor> monitor;
    std::vector<std::string> cleanup;
};

}  // namespace

TEST_F(LinuxActivityLightsTest, AnInterfaceThatAppearsGetsItsLightAndLosesItWhenDeleted) {
    {
        LinuxUeventMonitor probe(loop, {});
        if (!probe.isListening()) GTEST_SKIP() << "no kernel device event socket in this sandbox";
    }
    const std::string name = fmt::format("vact{}", ::getpid()), peer = fmt::format("vacp{}", ::getpid());
    item->handleChangeOfUserDefaultWithKeyValue("ActivityTopic-MonitoredNetInterfaces", chosen(name));
    EXPECT_EQ(item->offlineInterfaceNames(), (std::map<std::string, std::int64_t>{{name, 1}}));
    EXPECT_EQ(strip(), Texts{""});
    monitor = std::make_unique<KVXEquipmentMonitor>();

    cleanup = {"ip link del " + name};
    if (!test::firstLineOfCommand(fmt::format("ip link add {} type veth peer name {}", name, peer)))
        GTEST_SKIP() << "cannot create network interfaces here (needs CAP_NET_ADMIN and the ip tool)";
    ASSERT_TRUE(runUntil([&] { return !item->monitoredInterfaceNames().empty(); }));
    EXPECT_EQ(item->monitoredInterfaceNames(), Texts{name});
    EXPECT_TRUE(item->offlineInterfaceNames().empty());
    EXPECT_EQ(strip(), (Texts{"NET", "light 0"}));
    EXPECT_EQ(item->cellIndexOfInterface(0), 1u);
    tick();
    EXPECT_EQ(strip(), (Texts{"NET", "light 0"}));

    ASSERT_TRUE(test::firstLineOfCommand("ip link del " + name));
    ASSERT_TRUE(runUntil([&] { return item->monitoredInterfaceNames().empty(); }));
    EXPECT_EQ(item->offlineInterfaceNames(), (std::map<std::string, std::int64_t>{{name, 1}}));
    EXPECT_EQ(strip(), Texts{""});
    EXPECT_TRUE(item->monitorInstruments().empty());
}

TEST_F(LinuxActivityLightsTest, ALoopDevicesLightShowsWritingWhileItIsWritten) {
    test::LoopDevice loopDevice(16 << 20);
    if (!loopDevice.attach())
        GTEST_SKIP() << "cannot attach loop devices here (needs CAP_SYS_ADMIN, /dev/loop-control and losetup)";
    const std::string identification = "Disk Image (" + loopDevice.imagePath() + ")";
    item->handleChangeOfUserDefaultWithKeyValue("ActivityTopic-MonitoredDisks", chosen(identification));
    ASSERT_EQ(item->monitoredDiskIdentifications(), Texts{identification});
    // Until the new device is left alone (a device manager may probe it
    // once attached).
    ASSERT_TRUE(runUntil([&] {
        tick();
        return strip() == Texts{"HD", "light 0"};
    })) << "the new loop device stays busy";

    // Many single-block writes: more operations than any probe's reads.
    ASSERT_EQ(writeBlocks(loopDevice.devicePath(), 256), "");
    tick();
    EXPECT_EQ(strip(), (Texts{"HD", "light 2"}));
    EXPECT_TRUE(loopDevice.detach());
}
