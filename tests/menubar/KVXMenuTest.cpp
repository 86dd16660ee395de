/*
 * Exercises menus and their entries. A menu keeps entries in order and finds them by tag or
 * pointer. It takes its width from the widest entry view or its minimum width, and reports each
 * change through one handler as either a structure or an appearance change. An entry belongs to
 * one menu at a time, and opening and closing reach the delegate.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "menubar/KVXMenu.h"
#include "menubar/KVXView.h"

using namespace vantrel;

TEST(KVXMenu, EntriesTagsWidthAndChangeReports) {
    KVXMenu menu;
    int changes = 0;
    menu.setChangeHandler([&](KVXMenuChange) { ++changes; });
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
    // Four additions and the minimum width each report once, giving 5. The width is the widest
    // view, 240, above the minimum of 100. The separator counts in indexes, so Preferences sits at
    // 2.
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(menu.numberOfItems(), 4u);
    EXPECT_EQ(menu.itemWithTag(12345), spacer.get());
    EXPECT_EQ(menu.indexOfItem(preferences.get()), 2);
    EXPECT_DOUBLE_EQ(menu.width(), 240);
    preferences->action()();
    EXPECT_EQ(chosen, 1);
    EXPECT_TRUE(preferences->isEnabled());
    // An entry made without an action reports itself disabled.
    EXPECT_FALSE(KVXMenuItem::itemWithTitle("No action")->isEnabled());

    preferences->setTitle("Settings...");  // a change of an entry is reported too
    EXPECT_EQ(changes, 6);
    menu.removeItem(spacer.get());
    EXPECT_EQ(spacer->menu(), nullptr);
    EXPECT_EQ(menu.itemWithTag(12345), nullptr);
    // With the 240-wide spacer gone, the width falls to the 180-wide row, still above the minimum
    // of 100.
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
    // Inserting into another menu takes the entry out of the first. Index 7, beyond the second
    // menu's empty list, is still accepted.
    second.insertItemAtIndex(item, 7);
    EXPECT_EQ(first.numberOfItems(), 0u);
    EXPECT_EQ(item->menu(), &second);
    second.setDelegate(&delegate);
    second.menuWillOpen();
    EXPECT_TRUE(second.isOpen());
    second.menuDidClose();
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"open", "close"}));
}

namespace {

// The changes a menu reports, in order: "S" for structure, "A" for appearance.
struct ChangeLog {
    // The handler captures this, so the log must stay where it was made while the menu can still
    // report; each test keeps it as a local beside its menu.
    explicit ChangeLog(KVXMenu& menu) {
        menu.setChangeHandler(
            [this](KVXMenuChange change) { kinds += change == KVXMenuChange::Structure ? "S" : "A"; });
    }
    std::string kinds;
};

}  // namespace

TEST(KVXMenu, ASetterReportsItsKindOfChangeOnceAndNothingForTheValueAlreadySet) {
    struct Case {
        const char* name;
        std::function<void(KVXMenu&, KVXMenuItem&)> set;
        const char* kind;
    };
    auto view = std::make_shared<KVXView>(KVXRect(0, 0, 50, 17));
    // Each setter runs twice on a fresh menu and entry. The first call reports its kind once and
    // the repeat reports nothing. Hiding and views count as structure, titles and other looks as
    // appearance, and tags report nothing.
    const Case cases[] = {
        {"title", [](KVXMenu&, KVXMenuItem& item) { item.setTitle("Other"); }, "A"},
        {"enabled", [](KVXMenu&, KVXMenuItem& item) { item.setEnabled(false); }, "A"},
        {"tool tip", [](KVXMenu&, KVXMenuItem& item) { item.setToolTip("Tip"); }, "A"},
        {"alternate", [](KVXMenu&, KVXMenuItem& item) { item.setAlternate(true, KVXMenuItem::Option); }, "A"},
        {"alternate modifiers", [](KVXMenu&, KVXMenuItem& item) { item.setAlternate(false, KVXMenuItem::Shift); }, "A"},
        {"minimum width", [](KVXMenu& menu, KVXMenuItem&) { menu.setMinimumWidth(120); }, "A"},
        {"hidden", [](KVXMenu&, KVXMenuItem& item) { item.setHidden(true); }, "S"},
        {"view", [view](KVXMenu&, KVXMenuItem& item) { item.setView(view); }, "S"},
        // Actions cannot be compared: one that leaves the entry enabled is no change.
        {"action", [](KVXMenu&, KVXMenuItem& item) { item.setAction([] {}); }, ""},
        {"tag", [](KVXMenu&, KVXMenuItem& item) { item.setTag(7); }, ""},
    };
    for (const Case& c : cases) {
        KVXMenu menu;
        auto item = KVXMenuItem::itemWithTitle("Entry", [] {});
        menu.addItem(item);
        ChangeLog log(menu);
        c.set(menu, *item);
        EXPECT_EQ(log.kinds, c.kind) << c.name;
        c.set(menu, *item);
        EXPECT_EQ(log.kinds, c.kind) << c.name << " again";
    }

    // An action that enables or disables an entry is a change of its look.
    KVXMenu menu;
    auto entry = KVXMenuItem::itemWithTitle("No action yet");
    menu.addItem(entry);
    ChangeLog log(menu);
    // The entry starts disabled. An action enables it and an empty action disables it again, each
    // an appearance change. The first removeAllItems reports one structure change; the second, on
    // an empty menu, reports nothing.
    entry->setAction([] {});
    entry->setAction({});
    EXPECT_EQ(log.kinds, "AA");
    menu.removeAllItems();
    menu.removeAllItems();  // already empty
    EXPECT_EQ(log.kinds, "AAS");
}

TEST(KVXMenu, ChangesOfAnOpenMenuAreReportedAtOnce) {
    struct Delegate : KVXMenuDelegate {
        void menuWillOpen(KVXMenu& menu) override { menu.addItem(KVXMenuItem::itemWithTitle("Made on opening")); }
    } delegate;
    KVXMenu menu;
    auto entry = KVXMenuItem::itemWithTitle("Entry", [] {});
    menu.addItem(entry);
    menu.setDelegate(&delegate);
    ChangeLog log(menu);
    // The delegate adds an entry while the menu opens, reported as one structure change.
    menu.menuWillOpen();
    EXPECT_EQ(log.kinds, "S");
    EXPECT_TRUE(menu.isOpen());

    // While open, every change is told as it happens: the backend shows an
    // open menu's new rows in place, so that nothing freezes.
    entry->setTitle("Retitled");
    menu.addItem(KVXMenuItem::separatorItem());
    entry->setHidden(true);
    menu.removeItem(entry.get());
    menu.setMinimumWidth(300);
    // The title is A, the added separator S, hiding S, removal S and the minimum width A.
    EXPECT_EQ(log.kinds, "SASSSA");

    // Closing itself changes nothing.
    menu.menuDidClose();
    EXPECT_FALSE(menu.isOpen());
    EXPECT_EQ(log.kinds, "SASSSA");
}
