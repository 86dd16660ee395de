/*
 * Tests for KVXHostUserDefaults and KVXUserDefaultsProxy working together through the notification
 * centre of the test services. A host write stores its value in the current-host scope. When
 * sending is switched on, the write also posts "HostBasedUserDefaultIsChanging" with the key, the
 * value and the domain. The proxy reads a whole domain, with any-host values taking priority over
 * current-host ones. It listens for those notifications, updates its cache and only then tells its
 * delegate. Malformed notifications are dropped and logged, with short log lines and a limit on
 * how many are written.
 */
#include <gtest/gtest.h>

#include "foundation/KVXHostUserDefaults.h"
#include "foundation/KVXMessages.h"
#include "agent/KVXUserDefaultsProxy.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXPreferencesStore.h"
#include "tests/support/TestServices.h"

using namespace vantrel;

namespace {

// Records each change together with what the proxy's cache returns at the moment the delegate is
// called.
class RecordingProxyDelegate : public KVXUserDefaultsProxyDelegate {
public:
    explicit RecordingProxyDelegate(KVXUserDefaultsProxy& proxy) : proxy_(proxy) {}
    void userDefaultForKeyDidChangeToValue(const std::string& key, const KVXValue& value) override {
        changes.emplace_back(key, value);
        // The cache already holds the new value when the delegate hears of it.
        seenInCache.push_back(proxy_.objectForKey(key) ? *proxy_.objectForKey(key) : KVXValue());
    }
    std::vector<std::pair<std::string, KVXValue>> changes;
    std::vector<KVXValue> seenInCache;

private:
    KVXUserDefaultsProxy& proxy_;
};

class UserDefaultsTest : public ::testing::Test {
protected:
    // Sending is a static setting, so each test turns it on here and TearDown turns it off again
    // so it does not leak into other tests.
    void SetUp() override { KVXHostUserDefaults::setIsSendingDistributedChangeNotifications(true); }
    void TearDown() override { KVXHostUserDefaults::setIsSendingDistributedChangeNotifications(false); }
    test::TestServices services{KVXMessages::kSettingsDomain};
};

}  // namespace

TEST_F(UserDefaultsTest, WritingAnnouncesOnceWithKeyValueAndDomain) {
    KVXHostUserDefaults::setIntegerForKey(150, "MenuBarLayoutTopic-BarGraphScaling");
    ASSERT_EQ(services.notifications->posted.size(), 1u);
    const auto& [name, info] = services.notifications->posted[0];
    EXPECT_EQ(name, "HostBasedUserDefaultIsChanging");
    EXPECT_EQ(info, (KVXDictionary{{"Key", "MenuBarLayoutTopic-BarGraphScaling"},
                                   {"Value", 150},
                                   {"Domain", "com.veltrax.demo.vantrel"}}));
    // The written value lands in the current-host scope of the domain.
    auto stored = services.preferences->copyDomain("com.veltrax.demo.vantrel", KVXPreferencesScope::CurrentHost);
    EXPECT_EQ(stored.at("MenuBarLayoutTopic-BarGraphScaling"), KVXValue(150));
}

TEST_F(UserDefaultsTest, SendingSwitchedOffStoresWithoutAnnouncing) {
    KVXHostUserDefaults::setIsSendingDistributedChangeNotifications(false);
    EXPECT_FALSE(KVXHostUserDefaults::isSendingDistributedChangeNotifications());
    KVXHostUserDefaults::setBoolForKey(true, "ProcessorTopic-IsActive");
    KVXHostUserDefaults::setObjectForKey(KVXValue(KVXArray{"KVXNumericMenuBarCell:T"}),
                                         "ProcessorTopic-MenuBarConfiguration");
    EXPECT_TRUE(services.notifications->posted.empty());
    auto stored = services.preferences->copyDomain("com.veltrax.demo.vantrel", KVXPreferencesScope::CurrentHost);
    // Both writes are stored even though no notification is posted.
    EXPECT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored.at("ProcessorTopic-IsActive"), KVXValue(true));
}

TEST_F(UserDefaultsTest, EmptyKeyDoesNothingAndMissingValueIsTheNullMarker) {
    // An empty key is neither announced through the setter nor through a direct send.
    KVXHostUserDefaults::setIntegerForKey(3, "");
    KVXHostUserDefaults::sendDistributedChangeNotificationForKeyValueDomainName("", KVXValue(1), "d");
    EXPECT_TRUE(services.notifications->posted.empty());
    KVXHostUserDefaults::sendDistributedChangeNotificationForKeyValueDomainName("K", std::nullopt, "d");
    ASSERT_EQ(services.notifications->posted.size(), 1u);
    // A missing value is sent as the null marker, so the Value entry is still present.
    EXPECT_TRUE(services.notifications->posted[0].second.at("Value").isNull());
}

TEST_F(UserDefaultsTest, FullReadPrefersAnyHostValues) {
    auto& store = *services.preferences;
    store.setValue("com.veltrax.demo.vantrel", KVXPreferencesScope::CurrentHost, "Shared", KVXValue("host"));
    store.setValue("com.veltrax.demo.vantrel", KVXPreferencesScope::AnyHost, "Shared", KVXValue("any"));
    store.setValue("com.veltrax.demo.vantrel", KVXPreferencesScope::CurrentHost, "HostOnly", KVXValue(7));
    KVXUserDefaultsProxy proxy;
    EXPECT_EQ(proxy.domainName(), "com.veltrax.demo.vantrel");
    // For "Shared", the any-host "any" wins over the current-host "host".
    EXPECT_EQ(proxy.objectForKey("Shared")->stringValue(), "any");
    EXPECT_EQ(proxy.integerForKey("HostOnly"), 7);
    // The proxy's dictionary merges both scopes: Shared and HostOnly.
    EXPECT_EQ(proxy.dictionaryRepresentation().size(), 2u);
    // Absent keys and the null marker read as false, 0 and none.
    EXPECT_FALSE(proxy.boolForKey("Absent"));
    EXPECT_EQ(proxy.integerForKey("Absent"), 0);
    EXPECT_EQ(proxy.objectForKey("Absent"), nullptr);
}

TEST_F(UserDefaultsTest, AnnouncementsUpdateCacheBeforeTheDelegateAndOnlyForOwnDomain) {
    KVXUserDefaultsProxy proxy;
    proxy.setDomainName("com.veltrax.demo.vantrel");
    RecordingProxyDelegate delegate(proxy);
    proxy.setDelegate(&delegate);

    KVXHostUserDefaults::sendDistributedChangeNotificationForKeyValueDomainName("MemoryTopic-IsActive", KVXValue(true),
                                                                                "com.veltrax.demo.vantrelmenu");
    // A notification for another domain reaches neither the delegate nor the cache.
    EXPECT_TRUE(delegate.changes.empty());
    EXPECT_EQ(proxy.objectForKey("MemoryTopic-IsActive"), nullptr);

    // The write posts a notification that the proxy receives straight away, so the delegate hears
    // of it before the next line runs.
    KVXHostUserDefaults::setIntegerForKey(150, "MenuBarLayoutTopic-BarGraphScaling");
    KVXHostUserDefaults::sendDistributedChangeNotificationForKeyValueDomainName("Gone", std::nullopt,
                                                                                "com.veltrax.demo.vantrel");
    ASSERT_EQ(delegate.changes.size(), 2u);
    EXPECT_EQ(delegate.changes[0], (std::pair<std::string, KVXValue>{"MenuBarLayoutTopic-BarGraphScaling", 150}));
    EXPECT_EQ(delegate.seenInCache[0], KVXValue(150));
    EXPECT_TRUE(delegate.changes[1].second.isNull());
    // A key announced with the null marker reads as false and 0 afterwards.
    EXPECT_FALSE(proxy.boolForKey("Gone"));
    EXPECT_EQ(proxy.integerForKey("Gone"), 0);
}

TEST_F(UserDefaultsTest, MalformedAnnouncementsAreIgnored) {
    KVXUserDefaultsProxy proxy;
    RecordingProxyDelegate delegate(proxy);
    proxy.setDelegate(&delegate);
    KVXLogCapture log;
    // The cases are a missing Key, a Key that is not a string, an empty Key and a missing Value.
    const KVXDictionary cases[] = {
        {{"Domain", "com.veltrax.demo.vantrel"}, {"Value", 1}},
        {{"Domain", "com.veltrax.demo.vantrel"}, {"Key", 5}, {"Value", 1}},
        {{"Domain", "com.veltrax.demo.vantrel"}, {"Key", ""}, {"Value", 1}},
        {{"Domain", "com.veltrax.demo.vantrel"}, {"Key", "K"}},
    };
    for (const auto& info : cases) services.notifications->postNotification("HostBasedUserDefaultIsChanging", info);
    // An announcement without a Domain is not delivered either.
    services.notifications->postNotification("HostBasedUserDefaultIsChanging", {{"Key", "K"}, {"Value", 1}});
    EXPECT_TRUE(delegate.changes.empty());
    // Four log lines are expected for these five posts.
    EXPECT_EQ(log.lines().size(), 4u);
}

TEST_F(UserDefaultsTest, MalformedAnnouncementsAreLoggedShortAndLimited) {
    KVXUserDefaultsProxy proxy;
    KVXLogCapture log;
    // Each of these posts carries a value of 1 MiB and no Key.
    const KVXDictionary huge{{"Domain", "com.veltrax.demo.vantrel"}, {"Value", std::string(1 << 20, 'v')}};
    for (int i = 0; i < 100; ++i) services.notifications->postNotification("HostBasedUserDefaultIsChanging", huge);
    // Of the 100 posts, only KVXLog::kLinesPerWindow lines are written.
    ASSERT_EQ(log.lines().size(), KVXLog::kLinesPerWindow);
    EXPECT_LT(log.lines()[0].size(), 400u);
    // Each log line stays under 400 characters and gives a byte count instead of the whole value.
    EXPECT_NE(log.lines()[0].find(" bytes)"), std::string::npos) << log.lines()[0];
}

TEST_F(UserDefaultsTest, DomainChangeRereadsAndDestructionStopsObserving) {
    services.preferences->setValue("other", KVXPreferencesScope::AnyHost, "X", KVXValue(1));
    {
        KVXUserDefaultsProxy proxy;
        proxy.setDomainName("other");
        // Changing the domain makes the proxy read the "other" domain again.
        EXPECT_EQ(proxy.dictionaryRepresentation().size(), 1u);
    }
    // The destroyed proxy no longer observes: posting must not touch it.
    KVXHostUserDefaults::setIntegerForKey(1, "Y");
    // The post after the proxy was destroyed still goes through, and it is the only one recorded.
    EXPECT_EQ(services.notifications->posted.size(), 1u);
}
