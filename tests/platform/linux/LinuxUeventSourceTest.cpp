#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <fmt/format.h>
#include <thread>
#include <unistd.h>

#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXNotificationCenter.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXEquipmentMonitor.h"
#include "instruments/KVXIORegistry.h"
#include "instruments/KVXSources.h"
#include "platform/linux/LinuxIORegistrySource.h"
#include "platform/linux/LinuxUeventMonitor.h"
#include "platform/linux/LinuxUeventSource.h"
#include "tests/support/EquipmentAnnouncements.h"
#include "tests/support/LoopDevice.h"

using namespace vantrel;

namespace {

using test::Announcement;

// The first line a command prints; none when it fails.
std::optional<std::string> run(const std::string& command) { return test::firstLineOfCommand(command); }

// The equipment monitor over this machine's sysfs and kernel events, with a
// manual run loop. Only announcements of the test's own devices are kept:
// other programs may add equipment meanwhile.
class RealKernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        LinuxUeventMonitor probe(loop, {});
        if (!probe.isListening()) GTEST_SKIP() << "no kernel device event socket in this sandbox";
        KVXServices services;
        services.runLoop = loop;
        services.notifications = center;
        KVXServices::install(services);
        KVXSources sources;
        sources.ioRegistry = std::make_shared<LinuxIORegistrySource>();
        sources.hotPlugEvents = std::make_shared<LinuxUeventSource>();
        KVXSources::install(sources);
        test::recordEquipmentAnnouncements(*center, heard,
                                           [this](const std::string& id) { return isOwn && isOwn(id); });
    }
    void TearDown() override {
        monitor.reset();
        for (const std::string& command : cleanup) (void)run(command);
        KVXSources::install({});
        KVXServices::install({});
    }

    // Starts monitoring; announcements of IDs that `isOwnID` accepts are kept.
    void start(std::function<bool(const std::string&)> isOwnID) {
        isOwn = std::move(isOwnID);
        monitor =
            std::make_unique<KVXEquipmentMonitor>(std::make_shared<KVXIORegistry>(KVXSources::current().ioRegistry));
        EXPECT_TRUE(heard.empty());  // nothing of the test's own exists yet
    }

    // Turns of the loop until `count` announcements were heard; the kernel
    // may send a device's last events a little after the command returned.
    void runUntilHeard(std::size_t count) {
        for (int turn = 0; turn < 250 && heard.size() < count; ++turn) {
            loop->runPending();
            if (heard.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        loop->runPending();
    }

    std::shared_ptr<KVXManualRunLoop> loop = std::make_shared<KVXManualRunLoop>();
    std::shared_ptr<KVXNotificationCenter> center = std::make_shared<KVXNotificationCenter>();
    std::unique_ptr<KVXEquipmentMonitor> monitor;
    std::function<bool(const std::string&)> isOwn = [](const std::string&) { return false; };
    // Commands that undo what a test made, should it stop half-way.
    std::vector<std::string> cleanup;
    std::vector<Announcement> heard;
};

}  // namespace

TEST_F(RealKernelTest, AVethPairIsAddedRenamedAndDeletedWithMatchingIDs) {
    const std::string pid = std::to_string(::getpid());
    const std::string first = "vhp" + pid, peer = "vhq" + pid, renamed = "vhr" + pid;
    start([&](const std::string& id) { return id == first || id == peer || id == renamed; });
    cleanup = {"ip link del " + first, "ip link del " + renamed};
    if (!run(fmt::format("ip link add {} type veth peer name {}", first, peer)))
        GTEST_SKIP() << "cannot create network interfaces here (needs CAP_NET_ADMIN and the ip tool)";

    runUntilHeard(2);
    // Both ends, in the registry's order.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(std::set<std::string>({heard[0].id, heard[1].id}), std::set<std::string>({first, peer}));
    for (const Announcement& a : heard) EXPECT_EQ(a.name + " " + a.type, "added Net");

    heard.clear();
    EXPECT_TRUE(run(fmt::format("ip link set {} name {}", first, renamed)));
    runUntilHeard(2);
    EXPECT_EQ(heard, (std::vector<Announcement>{{"removed", "Net", first}, {"added", "Net", renamed}}));

    heard.clear();
    EXPECT_TRUE(run(fmt::format("ip link del {}", renamed)));
    runUntilHeard(2);
    // Deleting one end deletes the pair; both go with the names they came with.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(std::set<std::string>({heard[0].id, heard[1].id}), std::set<std::string>({peer, renamed}));
    for (const Announcement& a : heard) EXPECT_EQ(a.name + " " + a.type, "removed Net");
}

TEST_F(RealKernelTest, ALoopDeviceOnASparseImageIsAddedAsADiskImageAndRemoved) {
    test::LoopDevice loopDevice(16 << 20);
    const std::string& image = loopDevice.imagePath();
    start([&](const std::string& id) { return id.find(image) != std::string::npos; });
    if (!loopDevice.attach()) GTEST_SKIP() << "cannot attach loop devices here (needs CAP_SYS_ADMIN and losetup)";

    runUntilHeard(1);
    const std::string id = "Disk Image (" + image + ")";
    EXPECT_EQ(heard, (std::vector<Announcement>{{"added", "Disk", id}}));

    heard.clear();
    EXPECT_TRUE(loopDevice.detach());
    runUntilHeard(1);
    EXPECT_EQ(heard, (std::vector<Announcement>{{"removed", "Disk", id}}));
}
