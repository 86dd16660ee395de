#include <gtest/gtest.h>

#include "menubar/KVXMenu.h"
#include "menubar/KVXView.h"

using namespace vantrel;

TEST(KVXMenu, EntriesTagsWidthAndChangeReports) {
    KVXMenu menu;
    int changes = 0;
    menu.setChangeHandler([&] { ++changes; });
    int chosen = 0;
    auto preferences = KVXMenuItem::itemWithTitle("Preferences...", [&] { ++chosen; });
    auto row = KVXMenuItem::itemWithView(std::make_shared<KVXView>(KVXRect(0, 0, 180, 17)));
    auto spacer = KVXMenuItem::itemWithView(std::make_shared<KVXView>(KVXRect(0, 0, 240, 1)));
    spacer->setTag(12345);
    menu.addItem(row);
    menu.addItem(KVXMenuItem::separatorItem());
    menu.addItem(preferences);
    menu.addItem(spacer);
    menu.setMinimumWidth(100);
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(menu.numberOfItems(), 4u);
    EXPECT_EQ(menu.itemWithTag(12345), spacer.get());
    EXPECT_EQ(menu.indexOfItem(preferences.get()), 2);
    EXPECT_DOUBLE_EQ(menu.width(), 240);
    preferences->action()();
    EXPECT_EQ(chosen, 1);
    EXPECT_TRUE(preferences->isEnabled());
    EXPECT_FALSE(KVXMenuItem::itemWithTitle("No action")->isEnabled());

    preferences->setTitle("Settings...");  // a change of an entry is reported too
    EXPECT_EQ(changes, 6);
    menu.removeItem(spacer.get());
    EXPECT_EQ(spacer->menu(), nullptr);
    EXPECT_EQ(menu.itemWithTag(12345), nullptr);
    EXPECT_DOUBLE_EQ(menu.width(), 180);
    menu.removeAllItems();
    EXPECT_EQ(menu.numberOfItems(), 0u);
    EXPECT_EQ(preferences->menu(), nullptr);
}

TEST(KVXMenu, AnEntryMovesBetweenMenusAndOpeningReachesTheDelegate) {
    struct Delegate : KVXMenuDelegate {
        void menuWillOpen(KVXMenu&) override { events.push_back("open"); }
        void menuDidClose(KVXMenu&) override { events.push_back("close"); }
        std::vector<std::string> events;
    } delegate;
    KVXMenu first, second;
    auto item = KVXMenuItem::itemWithTitle("x");
    first.addItem(item);
    second.insertItemAtIndex(item, 7);
    EXPECT_EQ(first.numberOfItems(), 0u);
    EXPECT_EQ(item->menu(), &second);
    second.setDelegate(&delegate);
    second.menuWillOpen();
    EXPECT_TRUE(second.isOpen());
    second.menuDidClose();
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"open", "close"}));
}
