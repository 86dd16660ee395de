// The interface table on this machine's kernel, inside two private network
// namespaces joined by a veth pair: addresses, IPv6 flags and counters as the
// kernel reports them. Needs root and the ip tool; skipped without them. The
// machine's own interfaces and routes are never touched: every command names
// one of the test's namespaces, and the test process enters them on a thread
// of its own, so the runner itself stays where it is.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXNetInterfaceInstrument.h"
#include "instruments/KVXSources.h"
#include "platform/linux/LinuxNetworkInterfaceSource.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServices.h"

using namespace vantrel;

namespace {

using Names = std::vector<std::string>;
using Flags = std::vector<std::int32_t>;

// The output of a shell command; none when it fails.
std::optional<std::string> output(const std::string& command) {
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string text;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    return ::pclose(pipe) == 0 ? std::optional(text) : std::nullopt;
}

bool succeeds(const std::string& command) { return output(command).has_value(); }

// The addresses of `ip -o addr show` in its order (the kernel's), without
// their prefix lengths.
Names addressesIn(const std::string& listing, std::string_view family) {
    Names addresses;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        for (std::string word; words >> word;)
            if (word == family && words >> word) addresses.push_back(word.substr(0, word.find('/')));
    }
    return addresses;
}

// What the instrument showed inside the namespace.
struct Observed {
    bool entered = false;
    std::optional<Names> activeNames;
    Names ipv4, ipv6;
    Flags ipv6Flags;
    bool readable = false;
    Names readableIPv4, readableIPv6;
    Flags readableIPv6Flags;
    bool hasAmounts = false;
    KVXNetInterfaceStatistics amounts;
    int datagramsSent = 0;
};

class NetworkNamespaceKernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
        if (!succeeds("command -v ip")) GTEST_SKIP() << "the ip tool (iproute2) is missing";
        if (!succeeds("ip netns add " + nsA)) GTEST_SKIP() << "network namespaces cannot be made here";
        madeA = true;
        ASSERT_TRUE(succeeds("ip netns add " + nsB));
        madeB = true;
    }
    void TearDown() override {
        if (madeA) (void)succeeds("ip netns del " + nsA);
        if (madeB) (void)succeeds("ip netns del " + nsB);
    }

    void inA(const std::string& command) { ASSERT_TRUE(succeeds("ip -n " + nsA + " " + command)) << command; }
    void inB(const std::string& command) { ASSERT_TRUE(succeeds("ip -n " + nsB + " " + command)) << command; }

    const std::string nsA = "kvx-netif-a-" + std::to_string(::getpid());
    const std::string nsB = "kvx-netif-b-" + std::to_string(::getpid());
    bool madeA = false, madeB = false;
};

// Sends `count` datagrams of `size` bytes from the socket to the address.
int sendDatagrams(int socket, const char* address, int count, std::size_t size) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    ::inet_pton(AF_INET, address, &to.sin_addr);
    const std::vector<char> payload(size, 'x');
    int sent = 0;
    for (int i = 0; i < count; ++i)
        if (::sendto(socket, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
            static_cast<ssize_t>(size))
            ++sent;
    return sent;
}

}  // namespace

TEST_F(NetworkNamespaceKernelTest, VethPairGivesItsAddressesFlagsAndTraffic) {
    // Fixed link addresses and permanent neighbours: no datagram waits for
    // (or is dropped by) address resolution.
    if (!succeeds("ip -n " + nsA +
                  " link add kvx0 address 02:00:00:00:77:01 type veth peer name kvx1 address 02:00:00:00:77:02 netns " +
                  nsB))
        GTEST_SKIP() << "veth pairs cannot be made here";
    inA("link set kvx0 addrgenmode none");
    inB("link set kvx1 addrgenmode none");
    inA("link set lo up");
    inA("link set kvx0 up");
    inB("link set kvx1 up");
    inA("addr add 10.77.0.1/24 dev kvx0");
    inA("addr add 10.77.0.11/24 dev kvx0 label kvx0:1");
    inB("addr add 10.77.0.2/24 dev kvx1");
    inA("neigh add 10.77.0.2 lladdr 02:00:00:00:77:02 dev kvx0 nud permanent");
    inB("neigh add 10.77.0.1 lladdr 02:00:00:00:77:01 dev kvx1 nud permanent");
    inA("-6 addr add 2001:db8:77::1/64 dev kvx0 nodad");
    inA("-6 addr add 2001:db8:77::5/64 dev kvx0 preferred_lft 0");
    // The peer holds ::9 already: duplicate detection fails on kvx0.
    inB("-6 addr add 2001:db8:77::9/64 dev kvx1 nodad");
    inA("-6 addr add 2001:db8:77::9/64 dev kvx0");
    if (HasFatalFailure()) return;

    // Duplicate detection takes up to a couple of seconds.
    std::string listing6;
    for (int turn = 0; turn < 200; ++turn) {
        listing6 = output("ip -n " + nsA + " -6 -o addr show dev kvx0").value_or("");
        if (listing6.find("dadfailed") != std::string::npos &&
            listing6.find("tentative") == listing6.rfind("tentative"))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string listing4 = output("ip -n " + nsA + " -4 -o addr show dev kvx0").value_or("");
    const Names expected4 = addressesIn(listing4, "inet");
    const Names expected6 = addressesIn(listing6, "inet6");
    ASSERT_EQ(std::set<std::string>(expected4.begin(), expected4.end()),
              (std::set<std::string>{"10.77.0.1", "10.77.0.11"}))
        << listing4;
    ASSERT_EQ(std::set<std::string>(expected6.begin(), expected6.end()),
              (std::set<std::string>{"2001:db8:77::1", "2001:db8:77::5", "2001:db8:77::9"}))
        << listing6;

    test::TestServices services;
    auto clock = std::dynamic_pointer_cast<KVXManualRunLoop>(KVXServices::current().runLoop);
    ASSERT_TRUE(clock);
    // The counters of the thread's namespace: "proc" below the root leads to
    // the thread's own /proc entry.
    test::TempDir root;
    std::filesystem::create_directory_symlink("/proc/thread-self", root.path() + "/proc");
    const auto saved = KVXSources::current();

    Observed seen;
    std::thread inside([&] {
        const int a = ::open(("/run/netns/" + nsA).c_str(), O_RDONLY | O_CLOEXEC);
        const int b = ::open(("/run/netns/" + nsB).c_str(), O_RDONLY | O_CLOEXEC);
        int fromB = -1, fromA = -1;
        if (a >= 0 && b >= 0 && ::setns(b, CLONE_NEWNET) == 0) {
            fromB = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (::setns(a, CLONE_NEWNET) == 0) {
                seen.entered = true;
                fromA = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            }
        }
        if (a >= 0) ::close(a);
        if (b >= 0) ::close(b);
        if (!seen.entered || fromA < 0 || fromB < 0) return;

        KVXSources sources;
        sources.networkInterfaces = std::make_shared<LinuxNetworkInterfaceSource>(root.path());
        KVXSources::install(sources);
        clock->advance(1.0);
        if (auto kvx0 = KVXNetInterfaceInstrument::initForDeviceName("kvx0")) {
            seen.activeNames = KVXNetInterfaceInstrument::deviceNamesOfActiveInterfaces();
            seen.ipv4 = kvx0->readableIPv4Addresses();
            seen.ipv6 = kvx0->readableIPv6Addresses();
            seen.ipv6Flags = kvx0->correspondingIPv6AddressFlags();
            seen.readable = KVXNetInterfaceInstrument::getReadableIPAddressesForInterfaceName(
                "kvx0", &seen.readableIPv4, &seen.readableIPv6, &seen.readableIPv6Flags);
            seen.datagramsSent =
                sendDatagrams(fromA, "10.77.0.2", 1000, 1000) + sendDatagrams(fromB, "10.77.0.1", 1000, 1000);
            clock->advance(1.0);
            kvx0->collectNewSample();
            seen.hasAmounts = kvx0->getCurrentStatistics(&seen.amounts);
        }
        ::close(fromA);
        ::close(fromB);
        KVXSources::install(saved);
    });
    inside.join();

    if (!seen.entered) GTEST_SKIP() << "this process may not enter the test's namespaces (setns)";
    // Loopback is up with its address but is not active.
    EXPECT_EQ(seen.activeNames, Names{"kvx0"});
    // The alias stays with its interface; the kernel's order.
    EXPECT_EQ(seen.ipv4, expected4);
    EXPECT_EQ(seen.ipv6, expected6);
    const std::map<std::string, std::int32_t> flagsOf = {
        {"2001:db8:77::1", 0x20},  // no duplicate detection
        {"2001:db8:77::5", 0x10},  // deprecated
        {"2001:db8:77::9", 0x6},   // tentative, duplicated
    };
    Flags expectedFlags;
    for (const std::string& address : expected6) expectedFlags.push_back(flagsOf.at(address));
    EXPECT_EQ(seen.ipv6Flags, expectedFlags) << listing6;

    EXPECT_TRUE(seen.readable);
    EXPECT_EQ(seen.readableIPv4, expected4);
    EXPECT_EQ(seen.readableIPv6, expected6);
    EXPECT_EQ(seen.readableIPv6Flags, expectedFlags);

    EXPECT_EQ(seen.datagramsSent, 2000);
    ASSERT_TRUE(seen.hasAmounts);
    EXPECT_GE(seen.amounts.bytesSent, 1000000u);
    EXPECT_GE(seen.amounts.bytesReceived, 1000000u);
    EXPECT_GE(seen.amounts.packetsSent, 1000u);
    EXPECT_GE(seen.amounts.packetsReceived, 1000u);
}
