// The fake configuration store that the network item's tests stand on: it
// must behave like a store in the ways those tests rely on (announcements
// later on the loop, only for the keys asked for, never after the session's
// end; failures when ordered).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/KVXLog.h"
#include "foundation/KVXManualRunLoop.h"
#include "tests/support/FakeNetworkConfigurationStore.h"

using namespace vantrel;

namespace {
// The IPv4 key comes from the real store's constant, while the IPv6 key is written out here, so
// the tests also cover a key that the real store does not name.
const std::string kIPv4Key(KVXNetworkConfigurationStore::kGlobalIPv4Key);
const std::string kIPv6Key = "State:/Network/Global/IPv6";

// Each listener has its own manual run loop, so nothing it hears arrives until runPending is
// called. heard keeps one key list per announcement, in the order they came.
struct Listener {
    std::unique_ptr<KVXNetworkConfigurationStore::Session> open(test::FakeNetworkConfigurationStore& store) {
        // The handler captures this, so the Listener must outlive the session and any run still
        // queued on its loop.
        return store.open(loop, [this](const std::vector<std::string>& keys) { heard.push_back(keys); });
    }
    std::shared_ptr<KVXManualRunLoop> loop = std::make_shared<KVXManualRunLoop>();
    std::vector<std::vector<std::string>> heard;
};
}  // namespace

TEST(FakeNetworkConfigurationStore, ValuesAreWhatTheTestSet) {
    test::FakeNetworkConfigurationStore store;
    Listener listener;
    auto session = listener.open(store);
    // With nothing set, copyValue gives an empty KVXValue rather than failing.
    EXPECT_EQ(session->copyValue(kIPv4Key), KVXValue());
    store.setPrimaryInterface("eth0");
    EXPECT_EQ(session->copyValue(kIPv4Key), KVXValue(KVXDictionary{{"PrimaryInterface", "eth0"}}));
    store.setValue(kIPv6Key, KVXDictionary{{"PrimaryInterface", "wlan0"}});
    // Clearing the primary interface removes the IPv4 value again, as the next check shows.
    store.setPrimaryInterface(std::nullopt);
    EXPECT_EQ(session->copyValue(kIPv4Key), KVXValue());
    EXPECT_EQ(session->copyValue(kIPv6Key).find("PrimaryInterface")->stringValue(), "wlan0");
    // All four copyValue calls are counted, including the two that found nothing.
    EXPECT_EQ(store.valueReadCount(), 4u);
}

TEST(FakeNetworkConfigurationStore, AnnouncesOnTheLoopOnlyTheKeysAskedFor) {
    test::FakeNetworkConfigurationStore store;
    Listener ipv4;
    Listener both;
    auto first = ipv4.open(store);
    auto second = both.open(store);
    ASSERT_TRUE(first->setNotificationKeys({kIPv4Key}));
    ASSERT_TRUE(second->setNotificationKeys({kIPv6Key, kIPv4Key}));
    // The store's list equals what the second session asked for, in that order.
    EXPECT_EQ(store.notificationKeys(), (std::vector<std::string>{kIPv6Key, kIPv4Key}));

    // The IPv4-only session should hear only the first post, cut down to its key. The other
    // session hears both posts, each keeping the posted order. The third post matches no session.
    store.postChange({kIPv4Key, kIPv6Key});
    store.postChange({kIPv6Key});
    store.postChange({"State:/Network/Interface"});
    // Nothing from inside the call that posted.
    EXPECT_TRUE(ipv4.heard.empty());
    EXPECT_TRUE(both.heard.empty());
    ipv4.loop->runPending();
    both.loop->runPending();
    EXPECT_EQ(ipv4.heard, (std::vector<std::vector<std::string>>{{kIPv4Key}}));
    EXPECT_EQ(both.heard, (std::vector<std::vector<std::string>>{{kIPv4Key, kIPv6Key}, {kIPv6Key}}));
}

TEST(FakeNetworkConfigurationStore, NothingReachesAnEndedSession) {
    test::FakeNetworkConfigurationStore store;
    Listener listener;
    auto session = listener.open(store);
    ASSERT_TRUE(session->setNotificationKeys({kIPv4Key}));
    EXPECT_EQ(store.openSessionCount(), 1u);
    store.postChange();
    session.reset();  // with the announcement still queued
    EXPECT_EQ(store.openSessionCount(), 0u);
    // The opened count counts every open, so it stays at one after the session ends.
    EXPECT_EQ(store.openedSessionCount(), 1u);
    // The announcement queued before the reset must be dropped when the loop runs, and a later
    // post finds no session to reach.
    listener.loop->runPending();
    store.postChange();
    listener.loop->runPending();
    EXPECT_TRUE(listener.heard.empty());
}

TEST(FakeNetworkConfigurationStore, FailsWhenOrdered) {
    test::FakeNetworkConfigurationStore store;
    Listener listener;
    KVXLogCapture log;
    store.failsToOpen = true;
    EXPECT_EQ(listener.open(store), nullptr);
    store.failsToOpen = false;
    auto session = listener.open(store);
    ASSERT_TRUE(session);
    store.failsToSetNotificationKeys = true;
    // After a refused key request, a post reaches nothing, and each ordered failure writes one log
    // line, so two in all.
    EXPECT_FALSE(session->setNotificationKeys({kIPv4Key}));
    store.postChange();
    listener.loop->runPending();
    EXPECT_TRUE(listener.heard.empty());
    EXPECT_EQ(log.lines().size(), 2u);
    // Opening with no loop and no handler throws rather than returning null the way an ordered
    // failure does.
    EXPECT_THROW(store.open(nullptr, {}), std::logic_error);
}
