// The network and volume pages on this machine's own interfaces and mounts,
// read through the Linux sources; and, where the test may create network
// interfaces, a veth pair turning a stored row present and absent again
// through the real hot-plug announcements.

#include <gtest/gtest.h>

#include <chrono>
#include <fmt/format.h>
#include <set>
#include <thread>
#include <unistd.h>

#include "configuration/FileSystemTopic.h"
#include "configuration/NetworkTopic.h"
#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXEquipmentMonitor.h"
#include "instruments/KVXIORegistry.h"
#include "instruments/KVXSources.h"
#include "platform/linux/LinuxInstrumentSources.h"
#include "platform/linux/LinuxIORegistrySource.h"
#include "platform/linux/LinuxUeventMonitor.h"
#include "platform/linux/LinuxUeventSource.h"
#include "tests/support/LoopDevice.h"
#include "tests/support/TestServices.h"

using namespace vantrel;

namespace {

// The rows' identifications; the offered ones (not selected) apart.
struct Listing {
    std::set<std::string> all;
    std::set<std::string> offered;
};

// Goes through the rows in index order, and a set keeps each identification once.
Listing listing(const KVXDeviceRowList& rows) {
    Listing result;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        result.all.insert(rows.identificationAt(index));
        if (!rows.flagAt(index, KVXDeviceRowList::kIsSelectedKey)) result.offered.insert(rows.identificationAt(index));
    }
    return result;
}

// Installs the Linux sources rooted at "/", so the topics read this machine's real interfaces and
// mounts. TearDown puts back the sources that were there before, so later tests see them again.
class ThisMachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = KVXSources::current();
        KVXSources::install(linuxInstrumentSources("/"));
    }
    void TearDown() override { KVXSources::install(previous_); }

    test::TestServices services;

private:
    KVXSources previous_;
};

// Loopback must be absent from every row. The virtual-link prefixes are checked only on offered
// rows, so a stored selection of such a link may still show.
TEST_F(ThisMachineTest, TheNetworkPageOffersEthernetButNeitherLoopbackNorVirtualLinks) {
    NetworkTopic topic;
    topic.init(nullptr);
    const Listing rows = listing(topic.interfaceDescriptions());
    EXPECT_FALSE(rows.all.contains("lo"));
    for (const std::string& name : rows.offered) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(name.starts_with("veth") || name.starts_with("ifb") || name.starts_with("br") ||
                     name.starts_with("docker") || name.starts_with("virbr"));
        // Every offered interface must have a display name.
        EXPECT_TRUE(KVXEquipmentMonitor::localizedDisplayNameForNetInterfaceBSDName(name));
    }
    // The general checks above still run on machines without eth0; only the eth0 check is skipped.
    if (::access("/sys/class/net/eth0", F_OK) != 0) GTEST_SKIP() << "this machine has no eth0";
    EXPECT_TRUE(rows.offered.contains("eth0"));
}

TEST_F(ThisMachineTest, TheVolumePageOffersTheRootButNoKernelFileSystem) {
    FileSystemTopic topic;
    topic.init(nullptr);
    const Listing rows = listing(topic.fileSystemDescriptions());
    EXPECT_TRUE(rows.offered.contains("/"));
    // Unlike the network page, kernel file systems are checked on all rows, selected ones too.
    for (const std::string& path : rows.all) {
        SCOPED_TRACE(path);
        EXPECT_NE(path, "/proc");
        EXPECT_NE(path, "/sys");
        EXPECT_FALSE(path.starts_with("/sys/fs/cgroup"));
        EXPECT_NE(path, "/dev");
    }
    EXPECT_FALSE(topic.hasAPFSRows());  // no Linux volume is APFS
}

// The network page with the equipment monitor over this machine's sysfs and
// kernel events on a manual run loop.
class VethPairTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A probe on this loop finds out whether the kernel event socket can be opened. It is
        // destroyed when SetUp returns, before anything listens for real.
        LinuxUeventMonitor probe(loop, {});
        if (!probe.isListening()) GTEST_SKIP() << "no kernel device event socket in this sandbox";
        // Events are delivered only when the test turns this manual loop.
        services.services().runLoop = loop;
        KVXSources sources = linuxInstrumentSources("/");
        sources.ioRegistry = std::make_shared<LinuxIORegistrySource>();
        sources.hotPlugEvents = std::make_shared<LinuxUeventSource>();
        KVXSources::install(sources);
    }
    void TearDown() override {
        // The monitor goes first, so the cleanup commands' deletions reach no monitor; then empty
        // sources are installed.
        monitor.reset();
        for (const std::string& command : cleanup) (void)test::firstLineOfCommand(command);
        KVXSources::install({});
    }
    // Turns of the loop until `done` holds, or about five seconds.
    void runUntil(const std::function<bool()>& done) {
        for (int turn = 0; turn < 250 && !done(); ++turn) {
            loop->runPending();
            if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    test::TestServices services;
    std::shared_ptr<KVXManualRunLoop> loop = std::make_shared<KVXManualRunLoop>();
    std::unique_ptr<KVXEquipmentMonitor> monitor;
    std::vector<std::string> cleanup;
};

TEST_F(VethPairTest, AStoredVethEndTurnsPresentWhenMadeAndAbsentWhenDeleted) {
    const std::string pid = std::to_string(::getpid());
    const std::string end = "vtp" + pid, peer = "vtq" + pid;
    // Storing the end's name before the topic exists makes it a row at index 0, offline, before
    // any such interface is there.
    KVXServices::current().preferences->setValue(KVXServices::current().identifier(), KVXPreferencesScope::CurrentHost,
                                                 "NetworkTopic-MonitoredNetInterfaces", KVXValue(KVXArray{end}));
    NetworkTopic topic;
    topic.init(nullptr);
    KVXDeviceRowList& rows = topic.interfaceDescriptions();
    ASSERT_EQ(rows.indexOfIdentification(end), 0u);
    EXPECT_FALSE(rows.flagAt(0, KVXDeviceRowList::kIsOnlineKey));
    const std::size_t rowCount = rows.size();

    // Made after the topic, over the registry source that SetUp installed.
    monitor = std::make_unique<KVXEquipmentMonitor>(std::make_shared<KVXIORegistry>(KVXSources::current().ioRegistry));
    // Cleanup is set before the interface is created, so TearDown deletes it even if a later
    // assertion fails.
    cleanup = {"ip link del " + end};
    if (!test::firstLineOfCommand(fmt::format("ip link add {} type veth peer name {}", end, peer)))
        GTEST_SKIP() << "cannot create network interfaces here (needs CAP_NET_ADMIN and the ip tool)";
    runUntil([&] { return rows.flagAt(0, KVXDeviceRowList::kIsOnlineKey); });
    EXPECT_TRUE(rows.flagAt(0, KVXDeviceRowList::kIsOnlineKey));
    EXPECT_FALSE(rows.indexOfIdentification(peer));  // the unstored end has no name of its kind

    EXPECT_TRUE(test::firstLineOfCommand("ip link del " + end));
    runUntil([&] { return !rows.flagAt(0, KVXDeviceRowList::kIsOnlineKey); });
    EXPECT_FALSE(rows.flagAt(0, KVXDeviceRowList::kIsOnlineKey));
    EXPECT_EQ(rows.size(), rowCount);  // the pair came and went without new rows
}

}  // namespace
