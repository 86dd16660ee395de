/*
 * Tests the reading of kernel device-event datagrams and the monitor that turns them into rescan
 * requests. LinuxUeventMessage::parse is checked on captured fixtures and hand-built datagrams,
 * including which kind of list each message concerns. LinuxUeventMonitor is fed through a socket
 * pair, with a manual run loop: the test sends datagrams, runs pending work, and inspects the bit
 * masks passed to the monitor's callback. One test uses a real kernel socket and creates
 * interfaces, skipping where the sandbox or privileges forbid it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fmt/format.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "foundation/KVXLog.h"
#include "foundation/KVXManualRunLoop.h"
#include "platform/linux/LinuxUeventMessage.h"
#include "platform/linux/LinuxUeventMonitor.h"
#include "tests/support/FixtureRoot.h"

using namespace vantrel;

namespace {
using namespace std::string_literals;

// A datagram written by hand in the kernel's layout.
std::string datagram(std::initializer_list<std::string_view> parts) {
    // Each part ends in a zero byte, so the last field also carries one; the header "action@path"
    // is passed as the first part.
    std::string out;
    for (std::string_view part : parts) {
        out.append(part);
        out.push_back('\0');
    }
    return out;
}

// A monitor reading the far end of a datagram socket pair, into which the test
// writes events.
struct InjectedMonitor {
    InjectedMonitor() {
        int fds[2];
        // SOCK_DGRAM keeps each send a separate message with its own bounds, and SOCK_NONBLOCK
        // lets reading stop at an empty queue instead of waiting.
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds), 0);
        writer = fds[1];
        // The lambda captures this and records every mask, so an InjectedMonitor must stay where
        // it was built, and a test can check both how many requests came and which kinds each
        // named.
        monitor =
            std::make_unique<LinuxUeventMonitor>(fds[0], loop, [this](unsigned kinds) { requests.push_back(kinds); });
    }
    // Only the writing end is closed here; fds[0] was handed to the monitor.
    ~InjectedMonitor() { ::close(writer); }
    void send(const std::string& bytes) const {
        EXPECT_EQ(::send(writer, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    std::shared_ptr<KVXManualRunLoop> loop = std::make_shared<KVXManualRunLoop>();
    std::vector<unsigned> requests;
    // Declared after loop and requests, so it is destroyed before them and its callback never
    // outlives the vector it appends to.
    std::unique_ptr<LinuxUeventMonitor> monitor;
    int writer = -1;
};

// Bit flags OR-ed into one request; a full rescan is all three together.
constexpr unsigned kDisks = LinuxUeventMonitor::disks;
constexpr unsigned kNets = LinuxUeventMonitor::netInterfaces;
constexpr unsigned kSensors = LinuxUeventMonitor::sensors;
}  // namespace

TEST(LinuxUeventMessage, ReadsTheKernelsEvents) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<LinuxUeventMessage> expected;
        bool disks;
        bool nets;
        bool sensors = false;
    };
    // Each case gives the expected fields, or nullopt for a refused datagram, then whether it
    // concerns disks, interfaces and sensors; sensors default to false.
    const Case cases[] = {
        {"net add", test::readFixture("uevent/net-add"),
         LinuxUeventMessage{"add", "/devices/virtual/net/vcapp24582", "net", ""}, false, true},
        {"net rename", test::readFixture("uevent/net-move"),
         LinuxUeventMessage{"move", "/devices/virtual/net/vcapr24582", "net", ""}, false, true},
        {"net remove", test::readFixture("uevent/net-remove"),
         LinuxUeventMessage{"remove", "/devices/virtual/net/vcapr24582", "net", ""}, false, true},
        {"an interface's queue", test::readFixture("uevent/net-queue-add"),
         LinuxUeventMessage{"add", "/devices/virtual/net/vcapp24582/queues/rx-0", "queues", ""}, false, false},
        {"loop device attached", test::readFixture("uevent/block-disk-change"),
         LinuxUeventMessage{"change", "/devices/virtual/block/loop0", "block", "disk"}, true, false},
        {"partition added",
         datagram({"add@/devices/virtual/block/loop0/loop0p1", "ACTION=add", "SUBSYSTEM=block", "DEVTYPE=partition"}),
         LinuxUeventMessage{"add", "/devices/virtual/block/loop0/loop0p1", "block", "partition"}, false, false},
        {"disk bound to a driver",
         datagram({"bind@/devices/x/block/sda", "ACTION=bind", "SUBSYSTEM=block", "DEVTYPE=disk"}),
         LinuxUeventMessage{"bind", "/devices/x/block/sda", "block", "disk"}, false, false},
        // Fields missing from the body come from the header; fields without
        // "=" and a last field without its zero byte are read as they stand.
        {"header only fields", "remove@/devices/virtual/net/v1\0junk\0SUBSYSTEM=net"s,
         LinuxUeventMessage{"remove", "/devices/virtual/net/v1", "net", ""}, false, true},
        {"no subsystem", datagram({"add@/devices/virtual/net/v1", "ACTION=add"}), std::nullopt, false, false},
        {"no header", datagram({"ACTION=add", "SUBSYSTEM=net"}), std::nullopt, false, false},
        {"empty action", datagram({"@/devices/virtual/net/v1", "SUBSYSTEM=net"}), std::nullopt, false, false},
        {"device manager's own format", "libudev\0\xfe\xed\xca\xfe"s + datagram({"ACTION=add", "SUBSYSTEM=net"}),
         std::nullopt, false, false},
        // A hardware monitor that comes or goes (a fan controller plugged in, a driver loaded).
        {"hardware monitor added",
         datagram({"add@/devices/platform/nct6775.656/hwmon/hwmon3", "ACTION=add",
                   "DEVPATH=/devices/platform/nct6775.656/hwmon/hwmon3", "SUBSYSTEM=hwmon"}),
         LinuxUeventMessage{"add", "/devices/platform/nct6775.656/hwmon/hwmon3", "hwmon", ""}, false, false, true},
        {"hardware monitor removed",
         datagram({"remove@/devices/virtual/thermal/thermal_zone0/hwmon0", "SUBSYSTEM=hwmon"}),
         LinuxUeventMessage{"remove", "/devices/virtual/thermal/thermal_zone0/hwmon0", "hwmon", ""}, false, false,
         true},
        {"hardware monitor changed", datagram({"change@/devices/virtual/hwmon/hwmon4", "SUBSYSTEM=hwmon"}),
         LinuxUeventMessage{"change", "/devices/virtual/hwmon/hwmon4", "hwmon", ""}, false, false, false},
        {"empty datagram", "", std::nullopt, false, false},
        {"too long", "add@/x\0SUBSYSTEM=net\0"s + std::string(LinuxUeventMessage::kMaximumSize, 'a'), std::nullopt,
         false, false},
    };
    // In these cases, a partition add, a disk bind, an interface's queue and an hwmon change
    // concern no list, while a block disk change, net add, move and remove, and hwmon add and
    // remove do.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto message = LinuxUeventMessage::parse(c.bytes);
        // A refused datagram must be refused with nothing else compared; continue skips the field
        // checks for it.
        ASSERT_EQ(message.has_value(), c.expected.has_value());
        if (!message) continue;
        EXPECT_EQ(message->action, c.expected->action);
        EXPECT_EQ(message->devicePath, c.expected->devicePath);
        EXPECT_EQ(message->subsystem, c.expected->subsystem);
        EXPECT_EQ(message->deviceType, c.expected->deviceType);
        EXPECT_EQ(message->concernsDisks(), c.disks);
        EXPECT_EQ(message->concernsNetInterfaces(), c.nets);
        EXPECT_EQ(message->concernsSensors(), c.sensors);
    }
}

TEST(LinuxUeventMonitor, RequestsOneRescanPerKindAfterDrainingABurst) {
    InjectedMonitor injected;
    ASSERT_TRUE(injected.monitor->isListening());
    injected.loop->runPending();
    EXPECT_TRUE(injected.requests.empty());

    // Events that change no disk or interface list ask for nothing.
    injected.send(test::readFixture("uevent/net-queue-add"));
    injected.send(datagram({"add@/devices/virtual/block/loop0/loop0p1", "SUBSYSTEM=block", "DEVTYPE=partition"}));
    // Text that does not parse is dropped like an uninteresting event and asks for no rescan.
    injected.send("garbage");
    injected.loop->runPending();
    EXPECT_TRUE(injected.requests.empty());

    // A burst: the interface's three events and the queue's make one request.
    for (const char* fixture : {"uevent/net-add", "uevent/net-queue-add", "uevent/net-move", "uevent/net-remove"})
        injected.send(test::readFixture(fixture));
    // All four datagrams are queued before the loop runs, so one drain sees them together and ORs
    // their kinds into a single request: only kNets, since the queue event concerns nothing.
    injected.loop->runPending();
    EXPECT_EQ(injected.requests, std::vector<unsigned>{kNets});

    // Both kinds in one turn make one request for both.
    injected.send(test::readFixture("uevent/block-disk-change"));
    injected.send(test::readFixture("uevent/net-add"));
    injected.loop->runPending();
    // Requests accumulate, so the vector now holds the earlier kNets followed by kDisks | kNets.
    EXPECT_EQ(injected.requests, (std::vector<unsigned>{kNets, kDisks | kNets}));

    // A hardware monitor's events ask for the sensors.
    injected.send(datagram({"add@/devices/virtual/hwmon/hwmon7", "SUBSYSTEM=hwmon"}));
    injected.send(datagram({"remove@/devices/virtual/hwmon/hwmon6", "SUBSYSTEM=hwmon"}));
    injected.loop->runPending();
    EXPECT_EQ(injected.requests, (std::vector<unsigned>{kNets, kDisks | kNets, kSensors}));

    // Nothing left: nothing more.
    injected.loop->runPending();
    // A turn with nothing waiting on the socket adds no request, so the count stays at three.
    EXPECT_EQ(injected.requests.size(), 3u);
}

TEST(LinuxUeventMonitor, AnEventTooLongToReadRescansEveryKind) {
    KVXLogCapture log;
    InjectedMonitor injected;
    // One byte over the message limit: the monitor cannot tell what the event concerned, so it
    // asks for every kind and logs the skip.
    injected.send(std::string(LinuxUeventMessage::kMaximumSize + 1, 'x'));
    injected.loop->runPending();
    EXPECT_EQ(injected.requests, std::vector<unsigned>{kDisks | kNets | kSensors});
    EXPECT_TRUE(log.contains("LinuxUeventMonitor: a device event too long to read was skipped."));
}

TEST(LinuxUeventMonitor, WithoutASocketLogsOneLineAndRequestsNothing) {
    KVXLogCapture log;
    auto loop = std::make_shared<KVXManualRunLoop>();
    int requests = 0;
    // A descriptor of -1 leaves the monitor not listening; drain and the loop must then request
    // nothing, and exactly one log line is written.
    LinuxUeventMonitor monitor(-1, loop, [&](unsigned) { ++requests; });
    EXPECT_FALSE(monitor.isListening());
    monitor.drain();
    loop->runPending();
    EXPECT_EQ(requests, 0);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("LinuxUeventMonitor: cannot listen to the kernel's device events"));
}

TEST(LinuxUeventMonitor, LostKernelEventsRescanEveryKind) {
    // The smallest receive buffer the kernel grants overflows with the events
    // of one new pair of interfaces.
    auto loop = std::make_shared<KVXManualRunLoop>();
    std::vector<unsigned> requests;
    LinuxUeventMonitor monitor(
        loop, [&](unsigned kinds) { requests.push_back(kinds); }, 1);
    // Skipping rather than failing where no socket or privilege is available keeps the test to
    // machines able to run it.
    if (!monitor.isListening()) GTEST_SKIP() << "no kernel device event socket in this sandbox";
    const std::string name = fmt::format("vkuo{}", ::getpid());
    const std::string add = fmt::format("ip link add {} type veth peer name {}p >/dev/null 2>&1", name, name);
    if (std::system(add.c_str()) != 0)
        GTEST_SKIP() << "cannot create network interfaces here (needs CAP_NET_ADMIN and the ip tool)";
    // The pair is deleted before the loop runs, so the add and remove events pile up unread; the
    // overflow must show as a full rescan.
    const int removed = std::system(fmt::format("ip link del {} >/dev/null 2>&1", name).c_str());
    loop->runPending();
    EXPECT_EQ(removed, 0);
    ASSERT_FALSE(requests.empty());
    // Only the first request is checked, since later drains may add requests for events read after
    // the overflow.
    EXPECT_EQ(requests.front(), kDisks | kNets | kSensors);
}
