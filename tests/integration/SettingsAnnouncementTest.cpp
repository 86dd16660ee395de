// A setting written in one program reaches the settings proxy of another
// program over the session bus; malformed signals on the way are dropped.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QProcessEnvironment>
#include <string>
#include <vector>

#include "foundation/KVXMessages.h"
#include "agent/KVXUserDefaultsProxy.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXServices.h"
#include "platform/qt/dbus/QtDBusNotificationCenter.h"
#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;

namespace {

// This is the key the bus peer writes. The test expects its value to arrive as 150.
constexpr const char* kKey = "MenuBarLayoutTopic-BarGraphScaling";

// Records every change the proxy reports, in arrival order, as key and value pairs.
class RecordingProxyDelegate : public KVXUserDefaultsProxyDelegate {
public:
    void userDefaultForKeyDidChangeToValue(const std::string& key, const KVXValue& value) override {
        changes.emplace_back(key, value);
    }
    std::vector<std::pair<std::string, KVXValue>> changes;
};

// Installs the services for the test and inert ones after it.
struct InstalledServices {
    // Installs the given services on construction and empty ones on destruction, so a failed
    // ASSERT still leaves the globals reset.
    explicit InstalledServices(KVXServices services) { KVXServices::install(std::move(services)); }
    ~InstalledServices() { KVXServices::install({}); }
};

// Polls until the child has exited, within spinUntil's default limit, and returns false if it is
// still running.
bool finish(QProcess& process) {
    return test::spinUntil([&] { return process.state() == QProcess::NotRunning; });
}

TEST(SettingsAnnouncement, ChangeWrittenByOneProgramReachesTheOthersProxy) {
    test::qtTestApplication();
    auto center = QtDBusNotificationCenter::connectToSessionBus();
    ASSERT_TRUE(center) << "the Qt tests run under dbus-run-session";
    KVXServices services;
    services.distributedNotifications = center;
    // This process's services carry the agent identifier, and the proxy below listens for the
    // settings domain.
    services.applicationIdentifier = KVXMessages::kAgentIdentifier;
    InstalledServices installed(services);

    KVXUserDefaultsProxy proxy;
    proxy.setDomainName(KVXMessages::kSettingsDomain);
    RecordingProxyDelegate delegate;
    proxy.setDelegate(&delegate);
    std::vector<KVXDictionary> announcements;
    // A raw observer on the same bus message lets the test compare the announcement itself with
    // what the proxy made of it.
    auto token = center->addObserver(
        KVXMessages::kDefaultIsChanging,
        [&](const std::string&, const KVXDictionary& userInfo) { announcements.push_back(userInfo); });
    // Capture starts before the writer runs, so any drop lines logged while its signals arrive are
    // collected.
    KVXLogCapture log;

    // The listener is subscribed already; its name tells the writer so. The
    // bus answers the name request after it has taken the subscription.
    ASSERT_TRUE(QDBusConnection::sessionBus().registerService(KVXMessages::kAgentIdentifier));
    QProcess writer;
    // The writer is given the name to wait for, since the subscriptions above were made before
    // that name was registered.
    writer.start(VANTREL_TEST_BUS_PEER, {"write-setting", KVXMessages::kAgentIdentifier});
    ASSERT_TRUE(writer.waitForStarted());
    // If no change arrives, the writer's standard error is printed to show why.
    ASSERT_TRUE(test::spinUntil([&] { return !delegate.changes.empty(); }))
        << writer.readAllStandardError().toStdString();
    ASSERT_TRUE(finish(writer));
    EXPECT_EQ(writer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();

    // Exactly one change reaches the delegate, although the writer also sent two malformed
    // signals.
    ASSERT_EQ(delegate.changes.size(), 1u);
    EXPECT_EQ(delegate.changes[0].first, kKey);
    EXPECT_EQ(delegate.changes[0].second, KVXValue(150));
    EXPECT_EQ(proxy.integerForKey(kKey), 150);
    ASSERT_EQ(announcements.size(), 1u);
    // The announcement carries exactly three entries: the key, the value and the settings domain.
    EXPECT_TRUE(announcements[0] == (KVXDictionary{{KVXMessages::kKeyKey, KVXValue(kKey)},
                                                   {KVXMessages::kValueKey, KVXValue(150)},
                                                   {KVXMessages::kDomainKey, KVXValue(KVXMessages::kSettingsDomain)}}));

    // The two malformed signals came before the change, from the writer.
    std::vector<std::string> drops;
    for (const std::string& line : log.lines())
        if (line.find("dropping undecodable notification") != std::string::npos) drops.push_back(line);
    ASSERT_EQ(drops.size(), 2u) << ::testing::PrintToString(log.lines());
    const std::string from = "QtDBusNotificationCenter: dropping undecodable notification from :";
    // rfind(from, 0) == 0 holds only when the line begins with the prefix, which ends at the ':'
    // that starts the sender's unique bus name.
    EXPECT_EQ(drops[0].rfind(from, 0), 0u) << drops[0];
    EXPECT_NE(drops[0].find(": its arguments are (si), not (sa{sv}).\n"), std::string::npos) << drops[0];
    EXPECT_NE(drops[1].find(": an object path value is not '/'.\n"), std::string::npos) << drops[1];
    // The first drop must not name this process's own unique bus name, so the malformed signal is
    // taken to come from the writer.
    EXPECT_EQ(drops[0].find(QDBusConnection::sessionBus().baseService().toStdString() + ":"), std::string::npos);
    // Nothing else may be logged: the two drops are the only lines.
    EXPECT_EQ(log.lines().size(), 2u) << ::testing::PrintToString(log.lines());

    center->removeObserver(token);
    QDBusConnection::sessionBus().unregisterService(KVXMessages::kAgentIdentifier);
}

// The peer is pointed at a bus address that cannot exist, so its connection fails. It must exit
// with code 3 and print the notice once.
TEST(SettingsAnnouncement, WithoutASessionBusThereIsNoCentre) {
    QProcess peer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vantrel-test-bus");
    peer.setProcessEnvironment(environment);
    peer.start(VANTREL_TEST_BUS_PEER, {"connect"});
    ASSERT_TRUE(peer.waitForFinished(30000));
    EXPECT_EQ(peer.exitCode(), 3);
    std::string errors = peer.readAllStandardError().toStdString();
    const std::string line = "Vantrel: no session bus; messages between the programs are off.\n";
    ASSERT_NE(errors.find(line), std::string::npos) << errors;
    // find equals rfind only when the notice occurs exactly once in standard error.
    EXPECT_EQ(errors.find(line), errors.rfind(line)) << errors;
}

}  // namespace
