// The network configuration store on this machine's kernel, in a network
// namespace of the test's own (a child process; the test's own namespace and
// the machine's routes are never touched): real routing sockets, real
// /proc/net/route and real interface addresses. Needs the privilege to create
// a namespace (root, or unprivileged user namespaces) and the `ip` tool;
// skipped without them.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/KVXLog.h"
#include "foundation/KVXManualRunLoop.h"
#include "platform/linux/LinuxNetworkConfigurationStore.h"
#include "tests/support/PrivateNetworkNamespace.h"

using namespace vantrel;

namespace {
// Kept as a std::string because notification keys and announcements are compared as vectors of
// std::string.
const std::string kIPv4Key(KVXNetworkConfigurationStore::kGlobalIPv4Key);

// "vns0 via 10.9.0.2 [10.9.0.1 10.9.0.5]", or "none".
std::string describe(const KVXValue& value) {
    // A null value prints "none". Any other value that is not a dictionary prints its description,
    // so the mismatch shows in the transcript. A missing interface prints "?", while a missing
    // router leaves out the whole " via" part.
    if (!value.isDictionary()) return value.isNull() ? "none" : "not a dictionary: " + value.description();
    std::string text;
    const KVXValue* interface = value.find("PrimaryInterface");
    const KVXValue* router = value.find("Router");
    const KVXValue* addresses = value.find("Addresses");
    text += interface && interface->isString() ? interface->stringValue() : "?";
    if (router) text += " via " + (router->isString() ? router->stringValue() : "?");
    text += " [";
    if (addresses && addresses->isArray())
        for (std::size_t i = 0; i < addresses->arrayValue().size(); ++i)
            text += (i ? " " : "") + addresses->arrayValue()[i].stringValue();
    return text + "]";
}

const char* const kVethPair =
    "ip link add vns0 type veth peer name vns1 && ip link set vns0 up && ip link set vns1 up && "
    "ip addr add 10.9.0.1/24 dev vns0";

class NetworkConfigurationKernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Records the namespace inode, so TearDown can check that the test process never left its
        // own network namespace.
        if (!test::runShellCommand("command -v ip")) GTEST_SKIP() << "the ip tool (iproute2) is missing";
        namespaceBefore_ = ownNamespace();
    }
    void TearDown() override {
        // The test's own namespace is the one it started in.
        if (namespaceBefore_ != 0) {
            EXPECT_EQ(ownNamespace(), namespaceBefore_);
        }
    }
    // Runs `body` in a private namespace; the test is skipped where none can be had.
    std::optional<std::string> inPrivateNamespace(const std::function<std::string()>& body) {
        // GTEST_SKIP can only return from a void function. So an unavailable namespace stores its
        // reason and returns nullopt, and the test body does the skipping.
        const test::PrivateNetworkNamespaceRun run = test::runInPrivateNetworkNamespace(body);
        if (run.outcome == test::PrivateNetworkNamespaceRun::unavailable) {
            skipReason_ = "no private network namespace: " + run.text;
            return std::nullopt;
        }
        // Any other failed outcome is reported, but its text is still returned, so the transcript
        // comparison shows what the child printed.
        EXPECT_EQ(run.outcome, test::PrivateNetworkNamespaceRun::ran) << run.text;
        return run.text;
    }
    std::string skipReason_;

private:
    // Two processes are in the same network namespace exactly when /proc/self/ns/net has the same
    // inode for both. 0 stands for a failed stat.
    static ino_t ownNamespace() {
        struct stat info {};
        return ::stat("/proc/self/ns/net", &info) == 0 ? info.st_ino : 0;
    }
    ino_t namespaceBefore_ = 0;
};
}  // namespace

// Each step runs a command, runs the loop, then prints how many announcements came and the value
// read. Only changes to the global IPv4 value are announced. An IPv6 address and route, an address
// on vns1 while vns0 is primary, or a second default route with a worse metric leave the value as
// it was. The alias on vns0 changes its Addresses, so it is announced.
TEST_F(NetworkConfigurationKernelTest, AnnouncesDefaultRouteChangesAndNothingElse) {
    struct Step {
        const char* name;
        const char* command;
        int announcements;
        const char* value;
    };
    const Step steps[] = {
        {"veth pair with an IPv4 address, no default route", kVethPair, 0, "none"},
        {"default route", "ip route add default via 10.9.0.2 dev vns0", 1, "vns0 via 10.9.0.2 [10.9.0.1]"},
        {"labelled alias on the primary interface", "ip addr add 10.9.0.5/24 dev vns0 label vns0:1", 1,
         "vns0 via 10.9.0.2 [10.9.0.1 10.9.0.5]"},
        {"IPv6 address and default route",
         "ip -6 addr add fd00:9::1/64 dev vns0 nodad && ip -6 route add default via fd00:9::2 dev vns0", 0,
         "vns0 via 10.9.0.2 [10.9.0.1 10.9.0.5]"},
        {"IPv4 address on another interface", "ip addr add 10.9.1.1/24 dev vns1", 0,
         "vns0 via 10.9.0.2 [10.9.0.1 10.9.0.5]"},
        {"second default route with a higher metric", "ip route add default via 10.9.0.3 dev vns0 metric 50", 0,
         "vns0 via 10.9.0.2 [10.9.0.1 10.9.0.5]"},
        {"first default route removed", "ip route del default via 10.9.0.2 dev vns0 metric 0", 1,
         "vns0 via 10.9.0.3 [10.9.0.1 10.9.0.5]"},
        {"default route moved to the other interface", "ip route add default via 10.9.1.2 dev vns1 metric 10", 1,
         "vns1 via 10.9.1.2 [10.9.1.1]"},
        {"all default routes removed", "ip route del default metric 10 && ip route del default metric 50", 1, "none"},
        {"default route again", "ip route add default via 10.9.0.2 dev vns0", 1,
         "vns0 via 10.9.0.2 [10.9.0.1 10.9.0.5]"},
        // The kernel drops the routes of a device going down without a route
        // message: the link message tells.
        {"primary interface down", "ip link set vns0 down", 1, "none"},
    };
    // The run loop, store and session are all created inside the child's namespace, so their
    // sockets see that namespace's routes.
    const auto transcript = inPrivateNamespace([&] {
        std::ostringstream out;
        auto loop = std::make_shared<KVXManualRunLoop>();
        LinuxNetworkConfigurationStore store;
        std::vector<std::vector<std::string>> announcements;
        auto session = store.open(loop, [&](const std::vector<std::string>& keys) { announcements.push_back(keys); });
        // The early return gives a transcript that cannot match, so the failure shows in the
        // comparison.
        if (!session || !session->setNotificationKeys({kIPv4Key})) return std::string("no session or no socket\n");
        for (const Step& step : steps) {
            announcements.clear();
            std::string output;
            // A failed command is written into the transcript rather than asserted, since this
            // code runs in the child.
            if (!test::runShellCommand(step.command, &output)) out << "FAILED " << step.command << ": " << output;
            loop->runPending();
            out << step.name << ": " << announcements.size() << ' ';
            // Any announcement whose keys are not exactly the IPv4 key is printed, which breaks
            // the match.
            for (const auto& keys : announcements)
                if (keys != std::vector<std::string>{kIPv4Key})
                    out << "(keys " << ::testing::PrintToString(keys) << ") ";
            out << describe(session->copyValue(kIPv4Key)) << '\n';
        }
        return out.str();
    });
    if (!transcript) GTEST_SKIP() << skipReason_;
    std::ostringstream expected;
    // The expected transcript is built from the same steps, so each line pairs a step's name with
    // its count and value.
    for (const Step& step : steps) expected << step.name << ": " << step.announcements << ' ' << step.value << '\n';
    EXPECT_EQ(*transcript, expected.str());
}

// A small receive buffer and 64 address changes make the socket overflow before the default route
// is added. The store should log the loss, announce once, and read the final value.
TEST_F(NetworkConfigurationKernelTest, LostMessagesStillLeadToOneAnnouncement) {
    const auto transcript = inPrivateNamespace([] {
        std::ostringstream out;
        KVXLogCapture log;
        auto loop = std::make_shared<KVXManualRunLoop>();
        // A receive buffer of the smallest size the kernel allows: a few
        // messages fill it.
        LinuxNetworkConfigurationStore store("/", {}, [] {
            const int fd = LinuxNetworkConfigurationStore::openRoutingSocket();
            const int bytes = 1;
            if (fd >= 0) (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
            return fd;
        });
        int announcements = 0;
        auto session = store.open(loop, [&](const std::vector<std::string>&) { ++announcements; });
        if (!session || !session->setNotificationKeys({kIPv4Key})) return std::string("no session or no socket\n");
        std::string output;
        // Each /32 address on vns1 brings its own message, and `|| exit 1` stops the loop at the
        // first failure.
        if (!test::runShellCommand(std::string(kVethPair) +
                                       " && for i in $(seq 1 64); do ip addr add 10.9.2.$i/32 dev vns1 || exit 1; "
                                       "done && ip route add default via 10.9.0.2 dev vns0",
                                   &output))
            out << "FAILED: " << output;
        loop->runPending();
        out << "lost: " << (log.contains("routing changes were lost") ? "yes" : "no") << '\n';
        out << "announcements: " << announcements << '\n';
        out << describe(session->copyValue(kIPv4Key)) << '\n';
        return out.str();
    });
    if (!transcript) GTEST_SKIP() << skipReason_;
    EXPECT_EQ(*transcript, "lost: yes\nannouncements: 1\nvns0 via 10.9.0.2 [10.9.0.1]\n");
}
