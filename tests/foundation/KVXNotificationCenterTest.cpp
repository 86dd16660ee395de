/*
 * Tests how the notification centre matches observers to posts, how it handles observers that
 * change during delivery, and how removal works. Each test builds its own KVXNotificationCenter.
 * Observers are registered with addObserver, which takes a name, an object and a callback and
 * returns the token that removeObserver takes. The tests then check what postNotification hands to
 * the callbacks.
 */
#include "foundation/KVXNotificationCenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vantrel;

namespace {

TEST(KVXNotificationCenterTest, DeliversByNameAndObject) {
    int first = 0, second = 0;
    // The expected results show the matching rules. An empty observed name matches any posted
    // name, and a null observed object matches any posted object. A non-null observed object must
    // equal the posted one, so a post with a null object does not reach it.
    const struct {
        const char* observedName;
        const void* observedObject;
        const char* postedName;
        const void* postedObject;
        bool delivered;
    } cases[] = {
        {"A", nullptr, "A", &first, true}, {"A", nullptr, "B", &first, false}, {"", nullptr, "B", nullptr, true},
        {"A", &first, "A", &first, true},  {"A", &first, "A", &second, false}, {"A", &first, "A", nullptr, false},
        {"", &second, "C", &second, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.observedName << " / " << c.postedName);
        KVXNotificationCenter center;
        std::vector<KVXNotification> received;
        center.addObserver(c.observedName, c.observedObject, [&](const KVXNotification& n) { received.push_back(n); });
        center.postNotification(c.postedName, c.postedObject, {{"Key", KVXValue(7)}});
        ASSERT_EQ(received.size(), c.delivered ? 1u : 0u);
        if (c.delivered) {
            EXPECT_EQ(received[0].name, c.postedName);
            EXPECT_EQ(received[0].object, c.postedObject);
            // userInfo is passed through untouched: the value 7 stored under Key arrives as 7.
            EXPECT_EQ(received[0].userInfo.at("Key"), KVXValue(7));
        }
    }
}

TEST(KVXNotificationCenterTest, ObserversChangingDuringDeliveryAreHonoured) {
    KVXNotificationCenter center;
    std::vector<std::string> calls;
    // This is still 0 when the first observer is added, and is set only when the second observer
    // is added. The first lambda captures it by reference, so at delivery time it removes the real
    // token.
    KVXNotificationCenter::Token second = 0;
    center.addObserver("N", nullptr, [&](const KVXNotification&) {
        calls.push_back("first");
        center.removeObserver(second);
        center.addObserver("N", nullptr, [&](const KVXNotification&) { calls.push_back("added"); });
    });
    second = center.addObserver("N", nullptr, [&](const KVXNotification&) { calls.push_back("second"); });

    center.postNotification("N", nullptr);
    // The first post reaches only the first observer. The second was removed before its turn came,
    // and the observer added during delivery does not hear the post already in progress.
    EXPECT_EQ(calls, std::vector<std::string>{"first"});
    calls.clear();
    center.postNotification("N", nullptr);
    // On the next post the observer added earlier runs after the first one, in the order they were
    // registered.
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "added"}));
}

TEST(KVXNotificationCenterTest, RemovedObserversHearNothing) {
    KVXNotificationCenter center;
    int calls = 0;
    const auto token = center.addObserver("N", nullptr, [&](const KVXNotification&) { ++calls; });
    center.postNotification("N", nullptr);
    center.removeObserver(token);
    // Removing the same token a second time is accepted and has no further effect.
    center.removeObserver(token);
    center.postNotification("N", nullptr);
    EXPECT_EQ(calls, 1);
}

}  // namespace
