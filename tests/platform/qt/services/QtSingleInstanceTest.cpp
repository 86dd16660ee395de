/*
 * Tests QtSingleInstance: claiming a well-known session bus name, forwarding an open request from
 * a second instance to the first, and running with no bus at all. FirstProgram opens a separately
 * named bus connection, so the bus sees two clients inside one test process. The fixture requires
 * a connected session bus. It also clears the installed services after each test, because the
 * forwarding test installs a distributed notification center.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <string>
#include <vector>

#include "foundation/KVXMessages.h"
#include "foundation/KVXServices.h"
#include "platform/qt/dbus/QtDBusNotificationCenter.h"
#include "platform/qt/services/QtSingleInstance.h"
#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;

namespace {

// The instance that runs first, on a connection of its own: another program
// as far as the bus can tell.
class FirstProgram {
public:
    // Connecting under a name gives a connection separate from the default session one, with its
    // own base service. The destructor disconnects that same name.
    FirstProgram() : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kName)) {}
    ~FirstProgram() { QDBusConnection::disconnectFromBus(kName); }
    // Copying is deleted because each copy's destructor would disconnect the same named
    // connection.
    FirstProgram(const FirstProgram&) = delete;
    FirstProgram& operator=(const FirstProgram&) = delete;
    const QDBusConnection& connection() const { return connection_; }

private:
    static constexpr const char* kName = "first vantrel";
    QDBusConnection connection_;
};

class QtSingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtTestApplication();
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the Qt tests run under dbus-run-session";
    }
    void TearDown() override { KVXServices::install({}); }

    // Asks the bus which unique connection name owns the instance name, so it can be compared with
    // a connection's baseService.
    static QString owner() {
        return QDBusConnection::sessionBus().interface()->serviceOwner(QtSingleInstance::kBusName).value();
    }
};

TEST_F(QtSingleInstanceTest, OnlyOneProgramHoldsTheNameAndASecondCannotTakeItOver) {
    FirstProgram firstProgram;
    {
        QtSingleInstance first(firstProgram.connection());
        // Nobody holds the name before the claim, so it is not claimed elsewhere.
        EXPECT_FALSE(first.isClaimedElsewhere());
        ASSERT_TRUE(first.claim());
        EXPECT_FALSE(first.isClaimedElsewhere()) << "its own claim";
        EXPECT_TRUE(first.ownsName());
        // Claiming again while already owning the name still reports success.
        EXPECT_TRUE(first.claim()) << "asking again while owning it";
        EXPECT_EQ(owner(), firstProgram.connection().baseService());

        // Default-constructed, it uses the process's main session connection. The owner check at
        // the end of the test shows this is a different bus client from firstProgram's.
        QtSingleInstance second;
        EXPECT_TRUE(second.isClaimedElsewhere());
        // Another connection holds the name, so the claim fails and this instance owns nothing.
        EXPECT_FALSE(second.claim());
        EXPECT_FALSE(second.ownsName());
        // Not queued either: the first one leaving does not hand it over.
        EXPECT_EQ(owner(), firstProgram.connection().baseService());
    }
    // The first one gave it up; now a new program gets it.
    QtSingleInstance third;
    // first was destroyed at the end of the block and no longer holds the name, so a claim on the
    // main connection succeeds.
    EXPECT_TRUE(third.claim());
    EXPECT_EQ(owner(), QDBusConnection::sessionBus().baseService());
}

TEST_F(QtSingleInstanceTest, ASecondProgramForwardsItsOpenRequestToTheFirst) {
    FirstProgram firstProgram;
    QtSingleInstance first(firstProgram.connection());
    ASSERT_TRUE(first.claim());
    // The first program listens on its own connection, so the notification has to cross the bus
    // from the second program's connection.
    QtDBusNotificationCenter firstCenter(firstProgram.connection());
    ASSERT_TRUE(firstCenter.isSubscribed());
    std::vector<std::pair<std::string, KVXDictionary>> heard;
    firstCenter.addObserver(KVXMessages::kOpenPreferences, [&](const std::string& name, const KVXDictionary& info) {
        heard.emplace_back(name, info);
    });

    // The second program's own services, as its main installs them.
    KVXServices services;
    // A separate session bus connection carries the second program's notifications. It is
    // installed before the second instance is created.
    services.distributedNotifications = QtDBusNotificationCenter::connectToSessionBus();
    ASSERT_TRUE(services.distributedNotifications);
    KVXServices::install(std::move(services));
    QtSingleInstance second;
    ASSERT_FALSE(second.claim());
    // Both a named topic and an empty one must arrive unchanged in the Topic entry.
    for (const std::string topic : {"NetworkTopic", ""}) {
        SCOPED_TRACE(topic);
        heard.clear();
        ASSERT_TRUE(second.forwardOpenRequest(topic));
        ASSERT_TRUE(test::spinUntil([&] { return !heard.empty(); }));
        // After the first notification, a short extra spin lets any duplicate arrive before the
        // size is checked.
        test::spinFor(std::chrono::milliseconds(50));
        ASSERT_EQ(heard.size(), 1u);
        // The observer gets the full notification name and a dictionary that holds only the Topic
        // entry.
        EXPECT_EQ(heard[0].first, "com.veltrax.demo.vantrel.openprefs");
        EXPECT_TRUE(heard[0].second == (KVXDictionary{{"Topic", KVXValue(topic)}}));
    }
}

TEST_F(QtSingleInstanceTest, WithoutABusTheProgramRunsAlone) {
    // The address names a socket path that does not exist, so the connection fails and there is no
    // bus to ask.
    const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "no bus");
    ASSERT_FALSE(none.isConnected());
    QtSingleInstance alone(none);
    EXPECT_FALSE(alone.isClaimedElsewhere());
    // Without a bus the claim succeeds, so the program can run, but no name is owned.
    EXPECT_TRUE(alone.claim());
    EXPECT_FALSE(alone.ownsName());
    // The failed connection stays registered under its name, so it is removed here.
    QDBusConnection::disconnectFromBus("no bus");
}

}  // namespace
