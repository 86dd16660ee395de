/*
 * Exercises the D-Bus notification centre end to end on a real session bus. Each test opens extra
 * named bus connections with SecondConnection to act as other programs, wraps a centre around each
 * one, and records deliveries with Listener observers. Posts leave as bus signals and come back
 * through the Qt event loop, so every check spins the loop with test::spinUntil until the expected
 * deliveries arrive. Dropped and refused notifications are checked through KVXLogCapture, which
 * collects log lines for exact comparison. SetUp needs a session bus: without one,
 * connectToSessionBus gives an empty pointer and each test stops there.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QVariantMap>
#include <string>
#include <vector>

#include "foundation/KVXLog.h"
#include "platform/qt/dbus/QtDBusNotificationCenter.h"
#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;

namespace {

// One delivery as an observer saw it. The name and user info are stored by value, so later
// comparisons do not depend on what the centre keeps.
struct Received {
    std::string name;
    KVXDictionary userInfo;
};

// Records what an observer of the centre hears.
class Listener {
public:
    // The tests rely on this observer hearing every name posted: its own centre's posts, other
    // programs' posts, and the "after" and "good" markers. The lambda captures this, so the
    // Listener must stay at one address for as long as it is registered.
    explicit Listener(KVXDistributedNotificationCenter& center) : center_(center) {
        token_ = center.addObserver({}, [this](const std::string& name, const KVXDictionary& userInfo) {
            received.push_back({name, userInfo});
        });
    }
    // Removing the observer here stops the centre from calling a lambda whose Listener is gone.
    // The centre must therefore outlive the Listener. The fixture's centre does, and the local
    // centres do because they are declared before their listeners.
    ~Listener() { center_.removeObserver(token_); }
    // A copy would share the token and remove the same observer twice.
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    std::vector<Received> received;

private:
    KVXDistributedNotificationCenter& center_;
    // Set by the constructor's addObserver call.
    KVXDistributedNotificationCenter::Token token_ = 0;
};

// A second connection to the same bus: another program as far as the bus
// can tell.
class SecondConnection {
public:
    // Qt identifies the connection by this name, and the destructor disconnects by it, so each
    // instance in a test needs its own name.
    explicit SecondConnection(const char* name)
        : name_(name), connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name_)) {}
    ~SecondConnection() { QDBusConnection::disconnectFromBus(name_); }
    const QDBusConnection& connection() const { return connection_; }

private:
    QString name_;
    QDBusConnection connection_;
};

class QtDBusNotificationCenterTest : public ::testing::Test {
protected:
    // The Qt application object is created before any bus connection is made. The ASSERT ends the
    // test right here when no bus is reachable.
    void SetUp() override {
        test::qtTestApplication();
        center = QtDBusNotificationCenter::connectToSessionBus();
        ASSERT_TRUE(center) << "the Qt tests run under dbus-run-session";
    }

    std::shared_ptr<QtDBusNotificationCenter> center;
};

// The user info mixes a string, an integer, an empty value, and an array holding an empty value
// and a date. The round trip must therefore preserve each kind, including empties nested inside
// arrays. Both the posting centre and the centre on the second connection must receive exactly one
// copy.
TEST_F(QtDBusNotificationCenterTest, EveryProgramOnTheBusHearsAPostIncludingTheSender) {
    SecondConnection other("other program");
    QtDBusNotificationCenter otherCenter(other.connection());
    // The test relies on the other centre being subscribed before the post is sent.
    ASSERT_TRUE(otherCenter.isSubscribed());
    Listener own(*center);
    Listener remote(otherCenter);
    const KVXDictionary userInfo{{"Topic", KVXValue("NetworkTopic")},
                                 {"Count", KVXValue(3)},
                                 {"Unset", KVXValue()},
                                 {"Values", KVXValue(KVXArray{KVXValue(), KVXDate{12.5}})}};

    ASSERT_TRUE(center->postNotification("com.veltrax.demo.vantrel.openprefs", userInfo));
    // The loop waits only until each listener has something, and the size checks that follow catch
    // any second copy that arrived by then.
    ASSERT_TRUE(test::spinUntil([&] { return !own.received.empty() && !remote.received.empty(); }));
    for (const Listener* l : {&own, &remote}) {
        ASSERT_EQ(l->received.size(), 1u);
        EXPECT_EQ(l->received[0].name, "com.veltrax.demo.vantrel.openprefs");
        EXPECT_TRUE(l->received[0].userInfo == userInfo);
    }
}

// Sends raw signals on the centre's path, interface and member, but with payloads the centre
// cannot decode. Each must be dropped: observers see nothing of it, and each receiving centre logs
// exactly one line giving the sender's unique bus name and the reason.
TEST_F(QtDBusNotificationCenterTest, UndecodableSignalIsDroppedWithOneLogLine) {
    struct Case {
        const char* label;
        QList<QVariant> arguments;
        const char* reason;
    };
    const QString name = QStringLiteral("HostBasedUserDefaultIsChanging");
    // Builds the right (sa{sv}) shape, a name plus a map with one "Value" entry, so in the last
    // two cases only the value is wrong.
    auto withValue = [&](const QVariant& value) {
        return QList<QVariant>{name, QVariant::fromValue(QVariantMap{{QStringLiteral("Value"), value}})};
    };
    // Each reason is the exact text the centre is expected to log for that payload.
    const std::vector<Case> cases = {
        {"wrong arguments", {name, 150}, "its arguments are (si), not (sa{sv})"},
        {"object path other than the null marker", withValue(QVariant::fromValue(QDBusObjectPath("/150"))),
         "an object path value is not '/'"},
        {"signature value", withValue(QVariant::fromValue(QDBusSignature("x"))),
         "a variant holds the unsupported type g"},
    };
    SecondConnection other("sender of bad signals");
    QtDBusNotificationCenter otherCenter(other.connection());
    Listener heard(*center);
    Listener heardByOther(otherCenter);
    // The listeners are cleared and a fresh capture is created on every pass, so deliveries and
    // log lines from an earlier case are not counted.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        heard.received.clear();
        heardByOther.received.clear();
        KVXLogCapture log;

        QDBusMessage bad =
            QDBusMessage::createSignal(QtDBusNotificationCenter::kObjectPath, QtDBusNotificationCenter::kInterface,
                                       QtDBusNotificationCenter::kMember);
        bad.setArguments(c.arguments);
        // The signal goes straight out on the second connection, bypassing any centre's encoding,
        // so the payload reaches the receivers exactly as built here.
        ASSERT_TRUE(other.connection().send(bad));
        // Signals of one sender arrive in order: once this one is heard, the
        // bad one has been handled.
        ASSERT_TRUE(otherCenter.postNotification("after"));
        ASSERT_TRUE(test::spinUntil([&] { return !heard.received.empty() && !heardByOther.received.empty(); }));

        // Only the "after" post may reach the observer, which shows the bad signal delivered
        // nothing.
        ASSERT_EQ(heard.received.size(), 1u);
        EXPECT_EQ(heard.received[0].name, "after");
        // baseService is the sending connection's unique bus name, the sender both centres must
        // name in their log line.
        std::string expected = "QtDBusNotificationCenter: dropping undecodable notification from " +
                               other.connection().baseService().toStdString() + ": " + c.reason + ".\n";
        std::vector<std::string> own;
        // rfind with position 0 acts as a starts-with test, keeping only the centre's own lines.
        for (const std::string& line : log.lines())
            if (line.rfind("QtDBusNotificationCenter:", 0) == 0) own.push_back(line);
        // The other centre on this process logs its own drop too.
        EXPECT_EQ(own, (std::vector<std::string>{expected, expected}));
    }
}

// Two posts are refused, one the centre cannot encode and one on a connection the bus has closed.
// Each returns false with exactly one log line, and neither reaches observers. The fixture's
// centre keeps working afterwards.
TEST_F(QtDBusNotificationCenterTest, PostThatCannotBeSentAnswersFalseWithALogLine) {
    Listener heard(*center);
    KVXLogCapture log;
    // The expected log line below names the reason this value cannot be sent.
    EXPECT_FALSE(center->postNotification("bad", {{"Value", KVXValue("\xFF")}}));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0],
              "QtDBusNotificationCenter: cannot post notification 'bad': a string is not valid UTF-8 "
              "or holds a NUL character.\n");

    // A connection the bus has closed: it sends a message nested deeper than
    // the bus accepts, and the bus hangs up.
    SecondConnection closing("closing");
    // The centre is built while the connection is still open; it is refused only later.
    QtDBusNotificationCenter closed(closing.connection());
    QVariant deep = 1;
    for (int i = 0; i < 40; ++i) deep = QVariantList{deep};
    QDBusMessage tooDeep = QDBusMessage::createSignal("/closing", "com.veltrax.demo.vantrel.Closing", "TooDeep");
    tooDeep << deep;
    ASSERT_TRUE(closing.connection().send(tooDeep));
    // Qt reports the connection as closed only after the bus hangs up, so the loop is spun until
    // then.
    ASSERT_TRUE(test::spinUntil([&] { return !closing.connection().isConnected(); }));
    // Whatever was logged while the connection closed is discarded, so only the refused post's
    // line is compared.
    log.clear();
    EXPECT_FALSE(closed.postNotification("lost"));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"QtDBusNotificationCenter: cannot post notification 'lost': "
                                                     "the bus connection is closed.\n"}));

    // The first centre still works, and the refused post never arrived.
    ASSERT_TRUE(center->postNotification("good"));
    // A single delivery named "good" shows that neither "bad" nor "lost" got through.
    ASSERT_TRUE(test::spinUntil([&] { return !heard.received.empty(); }));
    ASSERT_EQ(heard.received.size(), 1u);
    EXPECT_EQ(heard.received[0].name, "good");
}

}  // namespace

// Forty signals each carry a string followed by 250 integers. Both centres in this process hear
// every signal, yet only KVXLog::kLinesPerWindow drop lines may appear. Each kept line must stay
// under 400 characters and contain " bytes).".
TEST_F(QtDBusNotificationCenterTest, FloodsOfUndecodableSignalsLogBoundedShortLines) {
    SecondConnection other("flooding program");
    QtDBusNotificationCenter otherCenter(other.connection());
    Listener heard(*center);
    KVXLogCapture log;
    // The longest signature the bus carries makes the longest reason.
    QList<QVariant> longest{QStringLiteral("name")};
    for (int i = 0; i < 250; ++i) longest.append(i);
    for (int i = 0; i < 40; ++i) {
        QDBusMessage bad =
            QDBusMessage::createSignal(QtDBusNotificationCenter::kObjectPath, QtDBusNotificationCenter::kInterface,
                                       QtDBusNotificationCenter::kMember);
        bad.setArguments(longest);
        ASSERT_TRUE(other.connection().send(bad));
    }
    // Signals from one sender stay in order, so once "after" is heard, all forty bad signals have
    // been handled.
    ASSERT_TRUE(otherCenter.postNotification("after"));
    ASSERT_TRUE(test::spinUntil([&] { return !heard.received.empty(); }));

    std::vector<std::string> drops;
    for (const std::string& line : log.lines())
        if (line.find("dropping undecodable notification") != std::string::npos) drops.push_back(line);
    // 80 drops (both centres of this process hear each signal), one window's worth of lines.
    ASSERT_EQ(drops.size(), KVXLog::kLinesPerWindow);
    for (const std::string& line : drops) {
        // The bound must hold even for the longest reason this test can provoke.
        EXPECT_LT(line.size(), 400u) << line;
        EXPECT_NE(line.find(" bytes)."), std::string::npos) << line;
    }
}
