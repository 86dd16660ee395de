// The five messages between the agent and the configuration application,
// each posted by one program and observed by name in another over the bus.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <string>
#include <vector>

#include "foundation/KVXMessages.h"
#include "platform/qt/dbus/QtDBusNotificationCenter.h"
#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;

namespace {

TEST(MessagesOverBus, EachMessageIsHeardByNameInTheOtherProgram) {
    // Two separate connections are used, the sender's default one and a second named one for the
    // receiver, so each posted signal leaves one connection and comes back in through the bus to
    // the other.
    test::qtTestApplication();
    auto sender = QtDBusNotificationCenter::connectToSessionBus();
    ASSERT_TRUE(sender) << "the Qt tests run under dbus-run-session";
    // The receiving connection has its own name so that it can be dropped by that name once the
    // receiver that uses it has been destroyed at the end of the inner block.
    const QString connectionName = QStringLiteral("receiving program");
    {
        QtDBusNotificationCenter receiver(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName));
        ASSERT_TRUE(receiver.isSubscribed());

        struct Message {
            const char* name;
            KVXDictionary userInfo;
        };
        const std::vector<Message> messages = {
            {KVXMessages::kShutdown, {}},
            {KVXMessages::kRecreateMenuBar, {}},
            {KVXMessages::kConfigure, {}},
            {KVXMessages::kOpenPreferences, {{KVXMessages::kTopicKey, KVXValue("SensorTopic")}}},
            {KVXMessages::kDeactivateItem, {{KVXMessages::kTopicKey, KVXValue("ActivityTopic")}}},
        };
        // One observer per message name; each must hear its own message only.
        std::vector<std::vector<KVXDictionary>> heard(messages.size());
        std::vector<KVXDistributedNotificationCenter::Token> tokens;
        // Each observer captures its index by value, so message i's observer appends only to
        // heard[i], whichever order the signals arrive in.
        for (std::size_t i = 0; i < messages.size(); ++i)
            tokens.push_back(receiver.addObserver(
                messages[i].name,
                [&heard, i](const std::string&, const KVXDictionary& userInfo) { heard[i].push_back(userInfo); }));

        // Each message is posted and waited for before the next is posted. So after message i,
        // exactly the observers 0..i hold one entry each. For example, after kConfigure (i = 2)
        // the sizes are 1, 1, 1, 0, 0, which catches a message heard by the wrong name or
        // delivered twice.
        for (std::size_t i = 0; i < messages.size(); ++i) {
            SCOPED_TRACE(messages[i].name);
            ASSERT_TRUE(sender->postNotification(messages[i].name, messages[i].userInfo));
            ASSERT_TRUE(test::spinUntil([&] { return !heard[i].empty(); }));
            for (std::size_t k = 0; k < messages.size(); ++k)
                EXPECT_EQ(heard[k].size(), k <= i ? 1u : 0u) << messages[k].name;
            // The user info must come back equal: empty for the first three messages, and one
            // topic entry for the last two.
            EXPECT_TRUE(heard[i][0] == messages[i].userInfo);
        }
        // Observers are removed while the receiver is still alive, before the block ends and
        // destroys it.
        for (auto token : tokens) receiver.removeObserver(token);
    }
    QDBusConnection::disconnectFromBus(connectionName);
}

}  // namespace
