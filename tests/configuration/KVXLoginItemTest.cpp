/*
 * Checks that KVXLoginItem reads the user's login items through whichever KVXLoginItemSource is
 * installed, using a fake source whose answers each test sets. The fixture installs the fake
 * before each test and uninstalls it after, because the installed source is shared static state.
 * The cases cover an unreachable list or no source (empty, not none, and never read), an
 * unreadable list (none), record order, records without a location, per-call path lookup and a
 * fresh read on each listing.
 */
#include <gtest/gtest.h>

#include <map>

#include "configuration/KVXLoginItem.h"

using namespace vantrel;

namespace {
// A list the test sets, and resolved paths it can change between calls.
class FakeLoginItemSource : public KVXLoginItemSource {
public:
    bool accessible = true;
    std::optional<std::vector<KVXLoginItemRecord>> records;
    std::map<std::string, std::string> resolved;
    // Counts calls to readUserLoginItems, so a test can show the list was not read when access is
    // denied.
    int reads = 0;

    bool canAccessUserLoginItems() override { return accessible; }
    std::optional<std::vector<KVXLoginItemRecord>> readUserLoginItems() override {
        ++reads;
        return records;
    }
    // Answers an empty string for any location not in the map, which the item reports as an
    // unresolved URL.
    std::string resolvedPathForLocation(const std::string& location) override {
        auto it = resolved.find(location);
        return it == resolved.end() ? std::string() : it->second;
    }
};

class KVXLoginItemTest : public testing::Test {
protected:
    void SetUp() override { KVXLoginItem::installSource(source); }
    // Clears the static source so a fake owned by a finished test is not used by the next one.
    void TearDown() override { KVXLoginItem::installSource(nullptr); }

    std::shared_ptr<FakeLoginItemSource> source = std::make_shared<FakeLoginItemSource>();
};
}  // namespace

TEST_F(KVXLoginItemTest, ListIsEmptyWhereItCannotBeReached) {
    source->records = std::vector<KVXLoginItemRecord>{{"Editor", "editor", false, 1}};
    source->accessible = false;
    EXPECT_FALSE(KVXLoginItem::canAccessUserLoginItems());
    auto items = KVXLoginItem::allUserLoginItems();
    ASSERT_TRUE(items);
    EXPECT_TRUE(items->empty());
    // Access is checked first: with access denied the source is never asked for its records.
    EXPECT_EQ(source->reads, 0);

    KVXLoginItem::installSource(nullptr);
    EXPECT_FALSE(KVXLoginItem::canAccessUserLoginItems());
    items = KVXLoginItem::allUserLoginItems();
    ASSERT_TRUE(items);
    EXPECT_TRUE(items->empty());
}

TEST_F(KVXLoginItemTest, ListThatCannotBeReadIsNone) {
    // Accessible but unreadable gives none, which differs from the empty list of an unreachable
    // source.
    source->records = std::nullopt;
    EXPECT_TRUE(KVXLoginItem::canAccessUserLoginItems());
    EXPECT_FALSE(KVXLoginItem::allUserLoginItems().has_value());
}

TEST_F(KVXLoginItemTest, ItemsKeepTheListOrderAndSkipRecordsWithoutLocation) {
    // The middle record has an empty location and is dropped, while the third keeps its empty
    // display name, so only the location decides.
    source->records = std::vector<KVXLoginItemRecord>{
        {"Editor", "editor", false, 2}, {"Nameless", "", false, 3}, {"", "/opt/tool", true, 7}};
    auto items = KVXLoginItem::allUserLoginItems();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    const auto& first = *(*items)[0];
    EXPECT_EQ(first.displayName(), "Editor");
    EXPECT_EQ(first.location(), "editor");
    EXPECT_EQ(first.snapshotUniqueIdentifier(), 2u);
    EXPECT_FALSE(first.isHidden());
    const auto& second = *(*items)[1];
    EXPECT_EQ(second.displayName(), "");
    EXPECT_EQ(second.snapshotUniqueIdentifier(), 7u);
    EXPECT_TRUE(second.isHidden());
}

TEST_F(KVXLoginItemTest, ResolvedURLIsLookedUpOnEachCall) {
    source->records = std::vector<KVXLoginItemRecord>{{"Editor", "editor", false, 10}};
    auto items = KVXLoginItem::allUserLoginItems();
    ASSERT_TRUE(items && items->size() == 1);
    const auto& item = *items->front();
    EXPECT_EQ(item.resolvedURL(), "");
    // Identifier 10 is shown as 'a', in hexadecimal, and an unresolved URL leaves nothing after
    // 'URL: '.
    EXPECT_EQ(item.description(), "KVXLoginItem: 'Editor' (ID: a) hidden: NO URL: \n");
    // Changing the fake after the item exists shows that the item holds no cached path.
    source->resolved["editor"] = "/usr/bin/editor";
    EXPECT_EQ(item.resolvedURL(), "/usr/bin/editor");
    EXPECT_EQ(item.description(), "KVXLoginItem: 'Editor' (ID: a) hidden: NO URL: /usr/bin/editor\n");
}

TEST_F(KVXLoginItemTest, EachListIsReadAnew) {
    source->records = std::vector<KVXLoginItemRecord>{{"Editor", "editor", false, 1}};
    auto before = KVXLoginItem::allUserLoginItems();
    // Growing the fake's list after the first call leaves that earlier result at one item.
    source->records->push_back({"Tool", "tool", false, 2});
    auto after = KVXLoginItem::allUserLoginItems();
    ASSERT_TRUE(before && after);
    EXPECT_EQ(before->size(), 1u);
    EXPECT_EQ(after->size(), 2u);
}
