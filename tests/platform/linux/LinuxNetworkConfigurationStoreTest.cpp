/*
 * Tests LinuxNetworkConfigurationStore without the kernel. globalIPv4Value is checked on
 * /proc/net/route text with an injected address reader. InjectedStore roots a store in a fixture
 * folder, answers address requests from a map, and replaces the routing socket with one end of a
 * datagram socket pair that the test writes "kernel" messages into. Sessions read the table on
 * every copyValue and listen on the socket only while the IPv4 key is among their notification
 * keys. After a burst of messages they announce once, and only when the value changed. Socket
 * failure, a session ended by its own callback, a null run loop and linuxInstrumentSources are
 * also covered.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "foundation/KVXLog.h"
#include "foundation/KVXManualRunLoop.h"
#include "instruments/KVXSources.h"
#include "platform/linux/LinuxInstrumentSources.h"
#include "platform/linux/LinuxNetworkConfigurationSession.h"
#include "platform/linux/LinuxNetworkConfigurationStore.h"
#include "tests/support/FixtureRoot.h"

using namespace vantrel;

namespace {
const std::string kIPv4Key(KVXNetworkConfigurationStore::kGlobalIPv4Key);

KVXValue globalIPv4(const char* interface, std::optional<const char*> router, KVXArray addresses) {
    KVXDictionary value{{"PrimaryInterface", interface}, {"Addresses", std::move(addresses)}};
    // Router is left out when no router is given, as the value has none for a route without a
    // gateway.
    if (router) value["Router"] = *router;
    return value;
}

// A store rooted at a fixture folder, whose interface addresses the test sets
// and whose routing socket is one end of a datagram socket pair: the test
// plays the kernel by writing messages into the other end.
class InjectedStore {
public:
    // `store` is declared after `root`, the maps, the counters, `kernel` and `loop`, so those
    // members exist when it is built. Its lambdas capture `this` and read the members each time
    // they are called.
    InjectedStore()
        : store(
              root.path(),
              [this](const std::string& interface) {
                  askedFor.push_back(interface);
                  // operator[] inserts an empty list for an unknown interface, so such an
                  // interface has no addresses.
                  return addresses[interface];
              },
              [this]() -> int {
                  ++socketsOpened;
                  // Fails the way socket creation would, with errno set to the chosen error.
                  if (socketError != 0) {
                      errno = socketError;
                      return -1;
                  }
                  int fds[2];
                  // A datagram pair: each send is one message. The session gets fds[0], and the
                  // test keeps fds[1] in `kernel`.
                  if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) return -1;
                  kernel = fds[1];
                  return fds[0];
              }) {}
    ~InjectedStore() {
        // Closes only the test's end; the session's end was handed to the store.
        if (kernel >= 0) ::close(kernel);
    }

    void useTable(const char* fixture) const {
        root.writeFixture("proc/net/route", "proc-net-route/" + std::string(fixture));
    }
    // Sends `count` messages as the kernel would for one change; false when
    // the session's end of the pair is closed.
    bool sendMessages(int count) const {
        // MSG_DONTWAIT keeps a send from blocking. With `kernel` still -1 the first send fails
        // too.
        for (int i = 0; i < count; ++i)
            if (::send(kernel, "change", 6, MSG_DONTWAIT) != 6) return false;
        return true;
    }
    std::unique_ptr<KVXNetworkConfigurationStore::Session> open() {
        return store.open(loop, [this](const std::vector<std::string>& keys) { announcements.push_back(keys); });
    }

    test::FixtureRoot root;
    std::map<std::string, std::vector<std::string>> addresses;
    std::vector<std::string> askedFor;
    int socketsOpened = 0;
    int socketError = 0;
    int kernel = -1;
    std::shared_ptr<KVXManualRunLoop> loop = std::make_shared<KVXManualRunLoop>();
    LinuxNetworkConfigurationStore store;
    std::vector<std::vector<std::string>> announcements;
};
}  // namespace

TEST(LinuxNetworkConfigurationStore, GlobalIPv4ValueDescribesTheDefaultRoute) {
    const std::map<std::string, std::vector<std::string>> addresses = {
        {"enp3s0", {"192.0.2.7", "192.0.2.8"}},
        {"wlp2s0", {"192.168.1.20"}},
    };
    struct Case {
        const char* name;
        std::optional<std::string> table;
        KVXValue expected;
    };
    const Case cases[] = {
        {"lowest metric", test::readFixture("proc-net-route/several-defaults"),
         globalIPv4("enp3s0", "192.0.2.1", {"192.0.2.7", "192.0.2.8"})},
        {"no default route: no value", test::readFixture("proc-net-route/no-default"), KVXValue()},
        {"unreadable table: no value", std::nullopt, KVXValue()},
        {"no gateway, no addresses", "ppp0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\n", globalIPv4("ppp0", {}, {})},
    };
    for (const Case& c : cases) {
        std::vector<std::string> askedFor;
        // Unlike InjectedStore's reader, find leaves the map unchanged for unknown interfaces.
        const auto reader = [&](const std::string& interface) {
            askedFor.push_back(interface);
            auto it = addresses.find(interface);
            return it == addresses.end() ? std::vector<std::string>{} : it->second;
        };
        const KVXValue value = LinuxNetworkConfigurationStore::globalIPv4Value(c.table, reader);
        EXPECT_EQ(value, c.expected) << c.name << ": " << value.description();
        // The addresses of the primary interface only, and only when there is one.
        const KVXValue* primary = value.isDictionary() ? value.find("PrimaryInterface") : nullptr;
        EXPECT_EQ(askedFor, primary ? std::vector<std::string>{primary->stringValue()} : std::vector<std::string>{})
            << c.name;
    }
}

TEST(LinuxNetworkConfigurationStore, SessionReadsTheTableUnderItsRootOnEveryRequest) {
    InjectedStore fixture;
    fixture.addresses["enp3s0"] = {"192.0.2.7"};
    auto session = fixture.open();
    ASSERT_TRUE(session);
    fixture.useTable("several-defaults");
    EXPECT_EQ(session->copyValue(kIPv4Key), globalIPv4("enp3s0", "192.0.2.1", {"192.0.2.7"}));
    // The IPv6 key has no value in this store.
    EXPECT_EQ(session->copyValue("State:/Network/Global/IPv6"), KVXValue());
    fixture.useTable("no-default");
    EXPECT_EQ(session->copyValue(kIPv4Key), KVXValue());

    KVXLogCapture log;
    fixture.root.remove("proc/net/route");
    EXPECT_EQ(session->copyValue(kIPv4Key), KVXValue());
    EXPECT_TRUE(log.contains("cannot read " + fixture.root.path() + "/proc/net/route"))
        << ::testing::PrintToString(log.lines());
    // A table with malformed lines still yields a primary interface, and the skipped lines are
    // counted in the log.
    fixture.useTable("malformed");
    EXPECT_EQ(session->copyValue(kIPv4Key).find("PrimaryInterface")->stringValue(), "eth1");
    EXPECT_TRUE(log.contains("6 malformed line(s)")) << ::testing::PrintToString(log.lines());
    // Reading values needs no socket.
    EXPECT_EQ(fixture.socketsOpened, 0);
}

// Changes are noticed only when messages arrive. A table changed without messages is not announced
// until the next messages come, and then one burst of any size brings at most one announcement.
// The value includes the primary interface's addresses, so an added address is announced too.
TEST(LinuxNetworkConfigurationStore, AnnouncesOnceAfterABurstAndOnlyWhenTheValueChanged) {
    InjectedStore fixture;
    fixture.useTable("several-defaults");
    fixture.addresses["enp3s0"] = {"192.0.2.7"};
    auto session = fixture.open();
    ASSERT_TRUE(session->setNotificationKeys({kIPv4Key}));
    struct Step {
        const char* name;
        const char* table;  // null: unchanged
        std::vector<std::string> addresses;
        int messages;
        std::size_t announcements;
    };
    const Step steps[] = {
        {"messages without a change", nullptr, {"192.0.2.7"}, 3, 0},
        {"a change without messages is not seen yet", "no-default", {"192.0.2.7"}, 0, 0},
        {"the messages of that change", nullptr, {"192.0.2.7"}, 4, 1},
        {"again without a change", nullptr, {"192.0.2.7"}, 1, 0},
        {"the default route comes back", "several-defaults", {"192.0.2.7"}, 2, 1},
        {"another address on the primary interface", nullptr, {"192.0.2.7", "192.0.2.9"}, 1, 1},
        {"the default route moves to another interface", "malformed", {"192.0.2.7", "192.0.2.9"}, 1, 1},
    };
    for (const Step& step : steps) {
        if (step.table) fixture.useTable(step.table);
        fixture.addresses["enp3s0"] = step.addresses;
        fixture.announcements.clear();
        ASSERT_TRUE(fixture.sendMessages(step.messages)) << step.name;
        fixture.loop->runPending();
        ASSERT_EQ(fixture.announcements.size(), step.announcements) << step.name;
        for (const auto& keys : fixture.announcements) EXPECT_EQ(keys, std::vector<std::string>{kIPv4Key}) << step.name;
    }
    // One socket for the whole session: it stays open between bursts.
    EXPECT_EQ(fixture.socketsOpened, 1);
}

TEST(LinuxNetworkConfigurationStore, ListensOnlyForTheGlobalIPv4Key) {
    InjectedStore fixture;
    fixture.useTable("several-defaults");
    auto session = fixture.open();
    // Lets the test ask the Linux session whether its socket is open.
    auto& linuxSession = static_cast<LinuxNetworkConfigurationSession&>(*session);
    // Keys without the IPv4 key are accepted but open no socket, and adding the IPv4 key later
    // opens exactly one.
    EXPECT_TRUE(session->setNotificationKeys({"State:/Network/Global/IPv6"}));
    EXPECT_FALSE(linuxSession.isListening());
    EXPECT_TRUE(session->setNotificationKeys({"State:/Network/Global/IPv6", kIPv4Key}));
    EXPECT_TRUE(session->setNotificationKeys({kIPv4Key}));
    EXPECT_TRUE(linuxSession.isListening());
    EXPECT_EQ(fixture.socketsOpened, 1);
    // No keys: the socket is closed.
    EXPECT_TRUE(session->setNotificationKeys({}));
    EXPECT_FALSE(linuxSession.isListening());
    // The session's end is closed, so the test's send fails.
    EXPECT_FALSE(fixture.sendMessages(1));
}

TEST(LinuxNetworkConfigurationStore, WithoutASocketItWarnsAndAnnouncesNothing) {
    InjectedStore fixture;
    fixture.useTable("several-defaults");
    fixture.socketError = EPROTONOSUPPORT;
    auto session = fixture.open();
    KVXLogCapture log;
    // Returns false and logs one warning with the system's text for the error, and no socket is
    // open afterwards.
    EXPECT_FALSE(session->setNotificationKeys({kIPv4Key}));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("cannot listen to the kernel's routing changes (" +
                             std::string(std::strerror(EPROTONOSUPPORT)) + ")"));
    EXPECT_FALSE(static_cast<LinuxNetworkConfigurationSession&>(*session).isListening());
    // Values are still read.
    EXPECT_EQ(session->copyValue(kIPv4Key).find("PrimaryInterface")->stringValue(), "enp3s0");
    // A later request tries again.
    fixture.socketError = 0;
    // The failure is not remembered: the next request opens a second socket.
    EXPECT_TRUE(session->setNotificationKeys({kIPv4Key}));
    EXPECT_EQ(fixture.socketsOpened, 2);
}

TEST(LinuxNetworkConfigurationStore, SessionMayEndInItsOwnAnnouncement) {
    InjectedStore fixture;
    fixture.useTable("several-defaults");
    std::unique_ptr<KVXNetworkConfigurationStore::Session> session;
    int calls = 0;
    // The callback destroys the session that is calling it. The test expects exactly one call, and
    // no further calls afterwards.
    session = fixture.store.open(fixture.loop, [&](const std::vector<std::string>&) {
        ++calls;
        session.reset();
    });
    ASSERT_TRUE(session->setNotificationKeys({kIPv4Key}));
    fixture.useTable("no-default");
    ASSERT_TRUE(fixture.sendMessages(2));
    fixture.loop->runPending();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(session, nullptr);
    // The watch ended with the session: messages now go nowhere.
    EXPECT_FALSE(fixture.sendMessages(1));
    fixture.loop->runPending();
    EXPECT_EQ(calls, 1);
}

TEST(LinuxNetworkConfigurationStore, OpeningWithoutARunLoopIsAProgrammingError) {
    LinuxNetworkConfigurationStore store("/nonexistent");
    // A null run loop throws std::logic_error instead of returning a session.
    EXPECT_THROW(store.open(nullptr, {}), std::logic_error);
}

TEST(LinuxNetworkConfigurationStore, IsAmongTheLinuxSourcesAndReadsUnderTheirRoot) {
    test::FixtureRoot root;
    root.writeFixture("proc/net/route", "proc-net-route/several-defaults");
    // linuxInstrumentSources passes its root on to the network configuration store, so the fixture
    // table is the one read.
    const KVXSources sources = linuxInstrumentSources(root.path());
    ASSERT_TRUE(sources.networkConfiguration);
    auto session = sources.networkConfiguration->open(std::make_shared<KVXManualRunLoop>(), {});
    ASSERT_TRUE(session);
    // The addresses are this machine's, whatever they are.
    const KVXValue value = session->copyValue(kIPv4Key);
    ASSERT_TRUE(value.isDictionary()) << value.description();
    EXPECT_EQ(value.find("PrimaryInterface")->stringValue(), "enp3s0");
    EXPECT_EQ(value.find("Router")->stringValue(), "192.0.2.1");
    EXPECT_TRUE(value.find("Addresses")->isArray());
}
