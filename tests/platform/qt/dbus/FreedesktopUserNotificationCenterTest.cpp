// The notification centre against a small notification server of the test's
// own on the private session bus.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QVariantMap>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/KVXLog.h"
#include "platform/qt/dbus/FreedesktopUserNotificationCenter.h"
#include "tests/support/RecordingNotificationDelegate.h"
#include "tests/platform/qt/QtTestApplication.h"
#include "tests/support/qt/NotificationServerOnTheBus.h"

using namespace vantrel;

namespace {

using test::NotificationServerOnTheBus;

const KVXUserNotification kUpdate{"update", "Vantrel 2.6 is available", "Download it from the web site.", "Download"};
const KVXUserNotification kPlain{"plain", "Title", "Text", ""};

// The session bus of the test, without a notification server on it.
class FreedesktopUserNotificationCenterWithoutServerTest : public ::testing::Test {
protected:
    // The application comes first: the fixtures below connect to the bus as they are made.
    FreedesktopUserNotificationCenterWithoutServerTest() { test::qtTestApplication(); }
    void SetUp() override {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the Qt tests run under dbus-run-session";
    }
};

// The test's server on the bus, and a centre whose delegate records what it hears.
class FreedesktopUserNotificationCenterTest : public FreedesktopUserNotificationCenterWithoutServerTest {
protected:
    void SetUp() override {
        FreedesktopUserNotificationCenterWithoutServerTest::SetUp();
        ASSERT_TRUE(server.registered);
        center.setDelegate(&delegate);
    }
    // Members are destroyed in reverse order, so delegate goes before center; clearing the pointer
    // here keeps center from holding a dangling delegate while it is torn down.
    void TearDown() override { center.setDelegate(nullptr); }

    // Declared first, so the server exists before the centre is made and outlives it.
    NotificationServerOnTheBus server;
    // The name given here is what the server later sees as applicationName.
    FreedesktopUserNotificationCenter center{QDBusConnection::sessionBus(), "Vantrel"};
    test::RecordingNotificationDelegate delegate{true};
};

// Each case sets its own delegate, replacing the fixture's, and shows whether the centre asks the
// server. For example, "delegate without an answer" is asked once but nothing is shown, and in "no
// delegate" the answer true is never read.
TEST_F(FreedesktopUserNotificationCenterTest, DelegateDecidesWhetherTheServerIsAsked) {
    struct Case {
        const char* label;
        bool hasDelegate;
        std::optional<bool> answer;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"no delegate", false, true, false},
        {"delegate without an answer", true, std::nullopt, false},
        {"delegate says no", true, false, false},
        {"delegate says yes", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::RecordingNotificationDelegate recording{true};
        recording.answer = c.answer;
        center.setDelegate(c.hasDelegate ? &recording : nullptr);
        // The server keeps its calls across all cases of this one test, so only the growth from
        // this case is compared.
        std::size_t before = server.calls().size();
        EXPECT_EQ(center.deliverNotification(kUpdate), c.shown);
        EXPECT_EQ(server.calls().size(), before + (c.shown ? 1 : 0));
        // With a delegate, it is asked exactly once whatever it answers.
        EXPECT_EQ(recording.asked.size(), c.hasDelegate ? 1u : 0u);
        EXPECT_EQ(recording.delivered, c.shown ? std::vector<std::string>{"update"} : std::vector<std::string>{});
    }
}

// The actions list holds key and label pairs, and "default" with an empty label always comes
// first. kUpdate adds the "action" pair with its button title; kPlain, with an empty button title,
// adds nothing more.
TEST_F(FreedesktopUserNotificationCenterTest, ServerReceivesTextsAndActions) {
    ASSERT_TRUE(center.deliverNotification(kUpdate));
    ASSERT_TRUE(center.deliverNotification(kPlain));
    auto calls = server.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].applicationName, QStringLiteral("Vantrel"));
    EXPECT_EQ(calls[0].summary, QStringLiteral("Vantrel 2.6 is available"));
    EXPECT_EQ(calls[0].body, QStringLiteral("Download it from the web site."));
    EXPECT_EQ(calls[0].actions, (QStringList{"default", "", "action", "Download"}));
    EXPECT_EQ(calls[1].actions, (QStringList{"default", ""}));
    EXPECT_EQ(delegate.delivered, (std::vector<std::string>{"update", "plain"}));
    // Both notifications stay presented, since the server has sent no close for either.
    EXPECT_EQ(center.presentedNotifications().size(), 2u);
}

TEST_F(FreedesktopUserNotificationCenterTest, ActionOfASentNotificationReachesTheDelegate) {
    ASSERT_TRUE(center.deliverNotification(kPlain));   // id 41
    ASSERT_TRUE(center.deliverNotification(kUpdate));  // id 42
    ASSERT_EQ(center.presentedNotifications().count(42), 1u);

    // Another program cannot fake the server's signal.
    auto impostor = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "impostor");
    // This is a signal from a different connection for id 41, which is presented; the final check
    // that only "update" was activated shows it was dropped, for otherwise "plain" would appear.
    NotificationServerOnTheBus::sendSignal(impostor, "ActionInvoked", {41u, QStringLiteral("default")});
    // The bus has routed it once the impostor's next call is answered.
    impostor.interface()->isServiceRegistered(FreedesktopUserNotificationCenter::kService);
    // The impostor's round trip has already made sure the signal was routed, so dropping the
    // connection now loses nothing.
    QDBusConnection::disconnectFromBus("impostor");
    // Ids this centre never sent, and actions it never offered, are ignored.
    server.emitSignal("ActionInvoked", {7u, QStringLiteral("default")});
    // "other" was never offered for 42, but "action" on the next line was, because kUpdate has a
    // button; only that one reaches the delegate.
    server.emitSignal("ActionInvoked", {42u, QStringLiteral("other")});
    server.emitSignal("ActionInvoked", {42u, QStringLiteral("action")});
    // Signals arrive through the event loop, so the test spins it until the first activation shows
    // up.
    ASSERT_TRUE(test::spinUntil([&] { return !delegate.activated.empty(); }));
    EXPECT_EQ(delegate.activated, std::vector<std::string>{"update"});

    // Once the server closed it, the notification is forgotten.
    server.emitSignal("NotificationClosed", {42u, 2u});
    // Id 42 is now closed, so this is ignored; 41 is still presented, so the next line activates
    // "plain", which gives the two entries below.
    server.emitSignal("ActionInvoked", {42u, QStringLiteral("default")});
    server.emitSignal("ActionInvoked", {41u, QStringLiteral("default")});
    ASSERT_TRUE(test::spinUntil([&] { return delegate.activated.size() == 2; }));
    EXPECT_EQ(delegate.activated, (std::vector<std::string>{"update", "plain"}));
    EXPECT_EQ(center.presentedNotifications().count(42), 0u);
}

// Every offer shares one identifier, and only the subtitle changes with the version, so each new
// offer takes the place of the one shown before.
KVXUserNotification updateOffer(std::string version) {
    KVXUserNotification n;
    n.identifier = "KVXSoftwareUpdate-42";
    n.title = "Update available";
    n.subtitle = "Version " + version;
    n.informativeText = "Click to open web page.";
    n.actionButtonTitle = "Open";
    n.additionalActions = {{"skip", "Skip This Version"}};
    return n;
}

TEST_F(FreedesktopUserNotificationCenterTest, ANotificationReplacesTheShownOneOfItsIdentifier) {
    ASSERT_TRUE(center.deliverNotification(updateOffer("3.0")));    // id 41
    ASSERT_TRUE(center.deliverNotification(kPlain));                // id 42
    // Same identifier as id 41, so the call carries replacesId 41 instead of 0; the server id
    // stays 41.
    ASSERT_TRUE(center.deliverNotification(updateOffer("3.0.1")));  // replaces 41
    ASSERT_TRUE(center.deliverNotification(kPlain));                // replaces 42
    auto calls = server.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].replacesId, 0u);
    EXPECT_EQ(calls[1].replacesId, 0u);
    EXPECT_EQ(calls[2].replacesId, 41u);
    EXPECT_EQ(calls[3].replacesId, 42u);
    // The subtitle is the body's first line; the further action follows the button.
    EXPECT_EQ(calls[2].body, QStringLiteral("Version 3.0.1\nClick to open web page."));
    // Order: the default action, then the button as "action", then each additional action with its
    // own key and label.
    EXPECT_EQ(calls[2].actions, (QStringList{"default", "", "action", "Open", "skip", "Skip This Version"}));
    ASSERT_EQ(center.presentedNotifications().size(), 2u);
    // The entry kept under the reused id now holds the latest content.
    EXPECT_EQ(center.presentedNotifications().at(41).subtitle, "Version 3.0.1");

    // Closed by the server: the next one is new again.
    server.emitSignal("NotificationClosed", {41u, 2u});
    // The close arrives asynchronously, so the test waits until 41 is forgotten; after that the
    // next offer is sent as a new one with replacesId 0.
    ASSERT_TRUE(test::spinUntil([&] { return center.presentedNotifications().count(41) == 0; }));
    ASSERT_TRUE(center.deliverNotification(updateOffer("3.1")));
    EXPECT_EQ(server.calls().back().replacesId, 0u);
}

TEST_F(FreedesktopUserNotificationCenterTest, RemovalClosesTheNotificationsOfTheIdentifier) {
    ASSERT_TRUE(center.deliverNotification(updateOffer("3.0")));  // id 41
    ASSERT_TRUE(center.deliverNotification(kPlain));              // id 42
    // Only 41 carries this identifier; "unknown" matches nothing and must not cause any close.
    center.removeDeliveredNotificationsWithIdentifier("KVXSoftwareUpdate-42");
    center.removeDeliveredNotificationsWithIdentifier("unknown");
    ASSERT_TRUE(test::spinUntil([&] { return !server.closed().empty(); }));
    // Exactly one close reached the server, so the unknown identifier produced none.
    EXPECT_EQ(server.closed(), std::vector<uint>{41u});
    EXPECT_EQ(center.presentedNotifications().count(41), 0u);
    EXPECT_EQ(center.presentedNotifications().count(42), 1u);
    // With 41 gone, the same identifier starts fresh.
    ASSERT_TRUE(center.deliverNotification(updateOffer("3.0")));
    EXPECT_EQ(server.calls().back().replacesId, 0u) << "nothing left to replace";
}

TEST_F(FreedesktopUserNotificationCenterTest, TheChosenActionReachesTheDelegate) {
    ASSERT_TRUE(center.deliverNotification(updateOffer("3.0")));  // id 41
    ASSERT_TRUE(center.deliverNotification(kPlain));              // id 42, no button
    server.emitSignal("ActionInvoked", {41u, QStringLiteral("skip")});
    server.emitSignal("ActionInvoked", {41u, QStringLiteral("nonsense")});
    server.emitSignal("ActionInvoked", {42u, QStringLiteral("skip")});    // not offered there
    server.emitSignal("ActionInvoked", {42u, QStringLiteral("action")});  // no button there
    server.emitSignal("ActionInvoked", {41u, QStringLiteral("action")});
    server.emitSignal("ActionInvoked", {41u, QStringLiteral("default")});
    // Traced: skip on 41 counts; nonsense is dropped; skip and action on 42 were never offered
    // there; action and default on 41 count. That makes three activations.
    ASSERT_TRUE(test::spinUntil([&] { return delegate.activated.size() == 3; }));
    EXPECT_EQ(delegate.activated, (std::vector<std::string>(3, "KVXSoftwareUpdate-42")));
    // The default action reaches the delegate as an empty action string.
    EXPECT_EQ(delegate.activatedActions, (std::vector<std::string>{"skip", "action", ""}));
}

// No server is registered here, so the call to the bus fails with the bus error.
TEST_F(FreedesktopUserNotificationCenterWithoutServerTest, NothingIsDelivered) {
    FreedesktopUserNotificationCenter center(QDBusConnection::sessionBus(), "Vantrel");
    test::RecordingNotificationDelegate delegate{true};
    center.setDelegate(&delegate);
    KVXLogCapture log;
    // A failed delivery returns false and is not reported to the delegate as delivered.
    EXPECT_FALSE(center.deliverNotification(kUpdate));
    EXPECT_TRUE(delegate.delivered.empty());
    ASSERT_EQ(log.lines().size(), 1u);
    // rfind with position 0 checks only for a prefix, because the message after the error name is
    // free text.
    EXPECT_EQ(log.lines()[0].rfind("FreedesktopUserNotificationCenter: no notification server answered "
                                   "(org.freedesktop.DBus.Error.ServiceUnknown: ",
                                   0),
              0u)
        << log.lines()[0];
    // center is declared before delegate and so is destroyed after it; the pointer is cleared
    // first so center never refers to a destroyed delegate.
    center.setDelegate(nullptr);
}

}  // namespace
