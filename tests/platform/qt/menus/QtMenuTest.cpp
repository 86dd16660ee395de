/*
 * Tests QtMenu, the QMenu counterpart of a KVXMenu. QtMenu::forMenu returns one QtMenu per menu.
 * Its QMenu holds one action per visible item, with widget actions hosting a QtMenuRowWidget for
 * each view row. Changes to the KVXMenu appear only once the event loop runs, either by updating
 * the existing actions in place or by a rebuild that rebuildCount counts. The helpers read back
 * what the QMenu shows and watch its ActionAdded and ActionRemoved events, to count new actions
 * and to catch a menu emptied part way through an update. The fixture's open() pops the menu up,
 * TearDown hides it, and tests that check drawing spin the event loop until the drawing has
 * happened.
 */
#include "platform/qt/menus/QtMenu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QWidgetAction>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "menubar/KVXCanvas.h"
#include "menubar/KVXMenu.h"
#include "menubar/KVXView.h"
#include "platform/qt/statusbar/OffscreenStatusBar.h"
#include "platform/qt/menus/QtMenuRowWidget.h"
#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;

namespace {

// A row that fills its lower-left corner (10 x 5 points) red and counts its
// drawings.
class CornerView : public KVXView {
public:
    using KVXView::KVXView;
    // draws counts every call, so a test can wait for a redraw by spinning until the count passes
    // a value read beforehand.
    void drawRect(KVXCanvas& canvas, const KVXRect&) override {
        ++draws;
        canvas.fill(KVXBezierPath::rect(KVXRect(0, 0, 10, 5)), KVXColor::rgba(1, 0, 0));
    }
    int draws = 0;
};

// What the menu shows, in order: titles, "-" for separators, "[view]" for
// view rows.
std::vector<std::string> shown(QMenu* menu) {
    // Invisible actions are skipped. Titles are read back from the action text, so an ampersand
    // appears doubled as "&&", the way Qt escapes it.
    std::vector<std::string> texts;
    for (QAction* action : menu->actions()) {
        if (!action->isVisible()) continue;
        if (action->isSeparator())
            texts.push_back("-");
        else if (qobject_cast<QWidgetAction*>(action))
            texts.push_back("[view]");
        else
            texts.push_back(action->text().toStdString());
    }
    return texts;
}

// Counts the actions the menu takes on.
class AddedActions : public QObject {
public:
    // The filter stays installed for as long as this object lives, so each test case creates a
    // fresh counter.
    explicit AddedActions(QMenu* menu) { menu->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ActionAdded) ++count;
        // Returning false lets the menu handle the event as usual.
        return false;
    }
    int count = 0;
};

// The fewest actions the menu held after any action came or went.
class SmallestMenu : public QObject {
public:
    // The count starts at the current number of actions, so only drops after construction are
    // recorded.
    explicit SmallestMenu(QMenu* menu) : menu_(menu), actions(int(menu->actions().size())) {
        menu->installEventFilter(this);
    }
    // The action count is read at every addition or removal, and only its minimum is kept.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ActionAdded || event->type() == QEvent::ActionRemoved)
            actions = std::min(actions, int(menu_->actions().size()));
        return false;
    }

private:
    QMenu* menu_;

public:
    int actions;
};

class QtMenuTest : public ::testing::Test {
protected:
    void SetUp() override { test::qtTestApplication(); }
    // A popup left visible would carry over into the next test.
    void TearDown() override {
        if (qtMenu && qtMenu->qMenu()->isVisible()) qtMenu->qMenu()->hide();
    }

    QtMenu* open() {
        // The QtMenu is stored so that TearDown can hide it.
        qtMenu = QtMenu::forMenu(menu);
        qtMenu->qMenu()->popup(QPoint(10, 10));
        return qtMenu;
    }

    std::shared_ptr<KVXMenu> menu = std::make_shared<KVXMenu>();
    QtMenu* qtMenu = nullptr;
};

// Six items produce four rows. The hidden entry and the hidden row get no action at all, "&" is
// shown doubled, and the title without an action is disabled. A minimum width of 250.5 makes the
// QMenu's minimum width 251.
TEST_F(QtMenuTest, EntriesSeparatorsAndViewRowsInOrderWithoutHiddenOnes) {
    auto view = std::make_shared<CornerView>(KVXRect(0, 0, 120, 17));
    auto preferences = KVXMenuItem::itemWithTitle("Preferences...", [] {});
    preferences->setToolTip("Opens the settings");
    auto hidden = KVXMenuItem::itemWithTitle("Hidden", [] {});
    hidden->setHidden(true);
    auto hiddenRow = KVXMenuItem::itemWithView(std::make_shared<KVXView>(KVXRect(0, 0, 900, 1)));
    hiddenRow->setHidden(true);
    menu->addItem(KVXMenuItem::itemWithView(view));
    menu->addItem(hidden);
    menu->addItem(KVXMenuItem::separatorItem());
    menu->addItem(KVXMenuItem::itemWithTitle("Rock & Roll"));  // no action: shown disabled
    menu->addItem(hiddenRow);
    menu->addItem(preferences);
    menu->setMinimumWidth(250.5);

    QtMenu* qt = QtMenu::forMenu(menu);
    ASSERT_NE(qt, nullptr);
    QMenu* q = qt->qMenu();
    EXPECT_EQ(shown(q), (std::vector<std::string>{"[view]", "-", "Rock && Roll", "Preferences..."}));
    // Hidden items get no action, rather than an invisible one, which is why actionForItem returns
    // null for them.
    ASSERT_EQ(q->actions().size(), 4);
    EXPECT_EQ(qt->actionForItem(hidden.get()), nullptr);
    EXPECT_EQ(qt->actionForItem(preferences.get()), q->actions().at(3));
    EXPECT_TRUE(q->actions().at(3)->isEnabled());
    EXPECT_EQ(q->actions().at(3)->toolTip(), QStringLiteral("Opens the settings"));
    EXPECT_FALSE(q->actions().at(2)->isEnabled());
    auto* row = qobject_cast<QtMenuRowWidget*>(qobject_cast<QWidgetAction*>(q->actions().at(0))->defaultWidget());
    ASSERT_NE(row, nullptr);
    // The row widget shows the very view object the item holds.
    EXPECT_EQ(row->view(), view);
    // The hidden 900-point row does not widen the menu.
    EXPECT_EQ(q->minimumWidth(), 251);

    // Once open, the menu is at least its minimum width. Its width stays under 900, so the hidden
    // 900-point row is ignored, and the view row gets its 17-point height.
    open();
    EXPECT_GE(q->width(), 251);
    EXPECT_LT(q->width(), 900);
    EXPECT_EQ(row->height(), 17);
}

// The cases run in sequence on one menu, each starting from the state the previous case left.
// Structural changes rebuild exactly once, even when several happen together. A title change
// updates the existing action. Only entries that are new get new actions.
TEST_F(QtMenuTest, ChangesShowOnceTheEventLoopTurnsInOneRebuildOrInPlace) {
    auto first = KVXMenuItem::itemWithTitle("First", [] {});
    auto second = KVXMenuItem::itemWithTitle("Second", [] {});
    menu->addItem(first);
    menu->addItem(second);
    QtMenu* qt = QtMenu::forMenu(menu);
    QMenu* q = qt->qMenu();
    struct Case {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> expected;
        bool rebuilds;   // false: the actions shown are kept and updated
        int newActions;  // only new entries get new actions
    };
    // "remove" takes out the separator that "add" inserted. In "several at once" the first entry
    // is hidden, so three changes give one rebuild and one new action, for "Third".
    const std::vector<Case> cases = {
        {"add", [&] { menu->insertItemAtIndex(KVXMenuItem::separatorItem(), 1); }, {"First", "-", "Second"}, true, 1},
        {"remove", [&] { menu->removeItemAtIndex(1); }, {"First", "Second"}, true, 0},
        {"retitle", [&] { first->setTitle("Erste"); }, {"Erste", "Second"}, false, 0},
        {"several at once",
         [&] {
             second->setTitle("Zweite");
             menu->addItem(KVXMenuItem::itemWithTitle("Third", [] {}));
             first->setHidden(true);
         },
         {"Zweite", "Third"},
         true,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> before = shown(q);
        const QList<QAction*> actionsBefore = q->actions();
        const int rebuilds = qt->rebuildCount();
        // A fresh counter for each case counts only this change's actions.
        AddedActions added(q);
        c.change();
        // The change is deferred, so until the event loop turns the menu still shows its earlier
        // state.
        EXPECT_EQ(shown(q), before);  // not yet
        QCoreApplication::processEvents();
        EXPECT_EQ(shown(q), c.expected);
        EXPECT_EQ(qt->rebuildCount(), rebuilds + (c.rebuilds ? 1 : 0));
        EXPECT_EQ(added.count, c.newActions);
        if (!c.rebuilds) {
            // An in-place update keeps the very same QAction pointers.
            EXPECT_EQ(q->actions(), actionsBefore);
        }
    }
}

// Ten ticks of redraws, retitles, enable changes and a widening row must all happen in place while
// the menu is open. Later, structural changes while it is open must keep the actions of entries
// that stay. The open menu must never be emptied during an update.
TEST_F(QtMenuTest, AnOpenMenuChangesInPlaceKeepingTheRowsThatStay) {
    auto title = KVXMenuItem::itemWithTitle("Load", [] {});
    auto value = std::make_shared<CornerView>(KVXRect(0, 0, 120, 17));
    auto widthRow = std::make_shared<KVXView>(KVXRect(0, 0, 150, 1));
    auto widthItem = KVXMenuItem::itemWithView(widthRow);
    auto preferencesItem = KVXMenuItem::itemWithTitle("Preferences...", [] {});
    menu->addItem(title);
    menu->addItem(KVXMenuItem::itemWithView(value));
    menu->addItem(preferencesItem);
    menu->addItem(widthItem);
    QtMenu* qt = open();
    QMenu* q = qt->qMenu();
    ASSERT_TRUE(q->isVisible());
    const QList<QAction*> actions = q->actions();
    const int rebuilds = qt->rebuildCount();
    const int widthBefore = q->width();

    // Ticks: new values, titles and states, and a wider width row, all in place.
    AddedActions added(q);
    for (int tick = 1; tick <= 10; ++tick) {
        // Reading the draw count before the redraw request lets the spin below wait for this
        // tick's draw and not an older one.
        const int drawn = value->draws;
        value->setNeedsDisplay();
        title->setTitle(tick % 2 ? "Load (busy)" : "Load");
        title->setEnabled(tick % 3 != 0);
        // The width row grows 20 points per tick, reaching 150 + 20 × 10 = 350 by the last tick,
        // hence the width check after the loop.
        widthRow->setFrame(KVXRect(0, 0, 150 + 20 * tick, 1));
        QCoreApplication::processEvents();
        EXPECT_TRUE(test::spinUntil([&] { return value->draws > drawn; }, std::chrono::seconds(3))) << tick;
        ASSERT_TRUE(q->isVisible()) << tick;
        EXPECT_EQ(q->actions().at(0)->text().toStdString(), title->title()) << tick;
        EXPECT_EQ(q->actions().at(0)->isEnabled(), tick % 3 != 0) << tick;
    }
    // After ten ticks there is no rebuild, no added action, and the same action list.
    EXPECT_EQ(qt->rebuildCount(), rebuilds);
    EXPECT_EQ(added.count, 0);
    EXPECT_EQ(q->actions(), actions);
    EXPECT_EQ(shown(q), (std::vector<std::string>{"Load", "[view]", "Preferences...", "[view]"}));
    EXPECT_GE(q->width(), 350);  // grown in place with its width row
    EXPECT_GT(q->width(), widthBefore);

    // Entries added, removed and hidden while open: the menu takes the new
    // structure at once, in place: the entries that stay keep their actions
    // (and the live row its widget, still drawing), and the menu is never
    // emptied on the way, which would close it on a real X server.
    QAction* valueAction = actions.at(1);
    QAction* preferences = actions.at(2);
    // From here on the smallest action count is recorded, covering both structural updates below.
    SmallestMenu smallest(q);
    // Three structural changes made in one turn of the loop: they must lead to exactly one rebuild
    // with nothing left pending.
    menu->removeItem(title.get());
    menu->insertItemAtIndex(KVXMenuItem::itemWithTitle("New", [] {}), 0);
    widthItem->setHidden(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(q->isVisible());
    EXPECT_EQ(qt->rebuildCount(), rebuilds + 1);
    EXPECT_FALSE(qt->hasPendingRebuild());
    EXPECT_EQ(shown(q), (std::vector<std::string>{"New", "[view]", "Preferences..."}));
    EXPECT_EQ(q->actions().at(1), valueAction);
    EXPECT_EQ(q->actions().at(2), preferences);
    EXPECT_GE(smallest.actions, 1) << "the open menu was emptied on the way";
    // The value row must still redraw after the rebuild, showing its widget was kept live.
    const int drawn = value->draws;
    value->setNeedsDisplay();
    EXPECT_TRUE(test::spinUntil([&] { return value->draws > drawn; }, std::chrono::seconds(3)))
        << "the live row stopped drawing";

    // An entry shown again and one moved: in place too, the moved one with
    // its action.
    widthItem->setHidden(false);
    // Removing and inserting the same item counts as a move: its QAction is kept, and the value
    // row's action shifts to index 2.
    menu->removeItem(preferencesItem.get());
    menu->insertItemAtIndex(preferencesItem, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(q->isVisible());
    EXPECT_EQ(shown(q), (std::vector<std::string>{"Preferences...", "New", "[view]", "[view]"}));
    EXPECT_EQ(q->actions().at(0), preferences);
    EXPECT_EQ(q->actions().at(2), valueAction);

    // Every entry new (an item that makes its menu anew): the new rows
    // replace the old ones, and the menu is never empty on the way.
    menu->removeAllItems();
    for (const char* entry : {"Sent", "Received"}) menu->addItem(KVXMenuItem::itemWithTitle(entry, [] {}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(q->isVisible());
    EXPECT_EQ(shown(q), (std::vector<std::string>{"Sent", "Received"}));
    EXPECT_GE(smallest.actions, 1) << "the open menu was emptied on the way";
}

// While open, the menu keeps the widest width any tick gave it, even after titles and rows shrink.
// Once closed and reopened with the original figures, it returns to its natural width.
TEST_F(QtMenuTest, AnOpenMenuKeepsItsWidestWidthUntilItClosesAndThenStartsFromItsRows) {
    // Figures that get shorter and longer from tick to tick: a title and a
    // value row, each in turn the widest.
    auto figure = KVXMenuItem::itemWithTitle("Load: 1 %", [] {});
    // The value row's width changes from tick to tick, so the row itself can be the widest part of
    // the menu.
    auto value = std::make_shared<KVXView>(KVXRect(0, 0, 120, 17));
    menu->addItem(figure);
    menu->addItem(KVXMenuItem::itemWithView(value));
    QtMenu* qt = open();
    QMenu* q = qt->qMenu();
    ASSERT_TRUE(q->isVisible());
    const int natural = q->width();

    struct Tick {
        const char* title;
        double valueWidth;
    };
    const Tick ticks[] = {
        {"Load: 100 % (a long figure of the title)", 120},  // the title widens the menu
        {"Load: 1 %", 120},                                 // ... and gets short again
        {"Load: 1 %", 520},                                 // a row widens it further
        {"Load: 1 %", 60},                                  // ... and narrows
        {"Load: 12 %", 300},
    };
    // Starting from the natural width, every tick must be at least as wide as the widest seen so
    // far.
    int widest = natural;
    for (const Tick& tick : ticks) {
        SCOPED_TRACE(tick.title);
        SCOPED_TRACE(tick.valueWidth);
        figure->setTitle(tick.title);
        value->setFrame(KVXRect(0, 0, tick.valueWidth, 17));
        value->setNeedsDisplay();
        QCoreApplication::processEvents();
        ASSERT_TRUE(q->isVisible());
        EXPECT_GE(q->width(), widest) << "the open menu narrowed";
        widest = std::max(widest, q->width());
    }
    EXPECT_GE(widest, 520);  // it did grow with its rows

    // Closed and opened again with short figures: the rows' own width.
    q->hide();
    // The close is handled before the figures change back, so the changes apply to a closed menu.
    QCoreApplication::processEvents();
    figure->setTitle("Load: 1 %");
    value->setFrame(KVXRect(0, 0, 120, 17));
    QCoreApplication::processEvents();
    open();
    // The loop is turned again after reopening, so any pending update has been applied before the
    // width is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(q->width(), natural);
}

// The title change and the separator are made without turning the event loop, so they are still
// pending when open() pops the menu up. They must show at once.
TEST_F(QtMenuTest, APendingChangeIsShownAtOnceWhenTheMenuOpens) {
    menu->addItem(KVXMenuItem::itemWithTitle("Old", [] {}));
    QtMenu::forMenu(menu);
    menu->itemArray().front()->setTitle("New");
    menu->addItem(KVXMenuItem::separatorItem());
    open();
    EXPECT_EQ(shown(qtMenu->qMenu()), (std::vector<std::string>{"New", "-"}));
}

// The delegate records whether the menu already counts as open in menuWillOpen, and whether it
// already counts as closed in menuDidClose. An entry with "?" marks the wrong state. Hiding the
// QMenu closes the menu right away, with no event-loop turn.
TEST_F(QtMenuTest, OpeningAndClosingReachTheMenuAndItsDelegate) {
    struct Delegate : KVXMenuDelegate {
        void menuWillOpen(KVXMenu& m) override { events.push_back(m.isOpen() ? "open" : "open?"); }
        void menuDidClose(KVXMenu& m) override { events.push_back(m.isOpen() ? "close?" : "close"); }
        std::vector<std::string> events;
    } delegate;
    menu->setDelegate(&delegate);
    menu->addItem(KVXMenuItem::itemWithTitle("Entry", [] {}));
    open();
    EXPECT_TRUE(menu->isOpen());
    qtMenu->qMenu()->hide();
    EXPECT_FALSE(menu->isOpen());
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"open", "close"}));
    // The delegate is a local of this test while the menu lives in the fixture, so it is cleared
    // before it goes out of scope.
    menu->setDelegate(nullptr);
}

// Choosing an entry with Return closes the menu first. The entry's action runs only from a later
// turn of the event loop, and it runs once, even though it replaces every item, its own included.
TEST_F(QtMenuTest, ChoosingAnEntryRunsItsActionAfterTheMenuClosed) {
    bool wasOpenWhenRun = true;
    int runs = 0;
    std::weak_ptr<KVXMenu> weakMenu = menu;
    // The action rebuilds the menu, dropping its own entry on the way.
    auto entry = KVXMenuItem::itemWithTitle("Rebuild", [&runs, &wasOpenWhenRun, weakMenu] {
        ++runs;
        auto m = weakMenu.lock();
        wasOpenWhenRun = m->isOpen();
        m->removeAllItems();
        m->addItem(KVXMenuItem::itemWithTitle("Rebuilt", [] {}));
    });
    menu->addItem(KVXMenuItem::itemWithTitle("Other", [] {}));
    menu->addItem(entry);
    // Once this is reset, removeAllItems inside the action drops the menu's reference to the very
    // item whose action is running.
    entry.reset();  // the menu holds the only reference
    open();
    QMenu* q = qtMenu->qMenu();
    // Index 1 is "Rebuild", since "Other" comes first.
    q->setActiveAction(q->actions().at(1));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(q, &enter);
    EXPECT_FALSE(q->isVisible());
    EXPECT_FALSE(menu->isOpen());
    // Right after the key is handled the action has not yet run, so it is deferred.
    EXPECT_EQ(runs, 0);  // not while the menu handles the key
    ASSERT_TRUE(test::spinUntil([&] { return runs > 0; }));
    EXPECT_FALSE(wasOpenWhenRun);
    // A further turn of the loop shows the action ran once, and it also applies the rebuilt
    // contents.
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(shown(q), (std::vector<std::string>{"Rebuilt"}));
}

// A view row asking for display is redrawn without rebuilding the menu. A width-sizable row's view
// takes the row width the menu lays out, while a fixed view keeps its own frame.
TEST_F(QtMenuTest, AViewRowRedrawsInPlaceWhenItsViewAsksAndTakesTheMenuWidth) {
    auto corner = std::make_shared<CornerView>(KVXRect(0, 0, 40, 17));
    auto sizable = std::make_shared<KVXView>(KVXRect(0, 0, 50, 17));
    sizable->setWidthSizable(true);
    auto cornerItem = KVXMenuItem::itemWithView(corner);
    menu->addItem(cornerItem);
    menu->addItem(KVXMenuItem::itemWithView(sizable));
    menu->setMinimumWidth(300);
    open();
    auto* action = qobject_cast<QWidgetAction*>(qtMenu->actionForItem(cornerItem.get()));
    ASSERT_NE(action, nullptr);
    QWidget* row = action->defaultWidget();
    // The row draws only once the popup is painted, so the first draw is awaited before counting
    // redraws.
    ASSERT_TRUE(test::spinUntil([&] { return corner->draws > 0; }));

    const int drawn = corner->draws;
    corner->setNeedsDisplay();
    EXPECT_TRUE(test::spinUntil([&] { return corner->draws > drawn; }, std::chrono::seconds(3)));
    // The same action and widget after the redraw show the row was not rebuilt.
    EXPECT_EQ(qtMenu->actionForItem(cornerItem.get()), action);  // not rebuilt
    EXPECT_EQ(action->defaultWidget(), row);

    // The corner is drawn at the row's bottom-left.
    const QImage image = row->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    auto red = [&](double x, double yFromTop) {
        const QColor c = image.pixelColor(static_cast<int>(x * ratio), static_cast<int>(yFromTop * ratio));
        return c.red() > 200 && c.green() < 60 && c.blue() < 60;
    };
    EXPECT_TRUE(red(5, 14.5));
    EXPECT_FALSE(red(15, 14.5));
    EXPECT_FALSE(red(5, 9));

    // The width-sizable view spans the row the menu lays out; the other keeps its frame.
    EXPECT_GE(row->width(), 300 - 2 * 20);
    // row is the corner view's widget, at least 300 - 2 × 20 points wide. The sizable view's frame
    // matching its width shows both view rows get one common width.
    EXPECT_DOUBLE_EQ(sizable->frame().width(), row->width());
    EXPECT_DOUBLE_EQ(corner->frame().width(), 40);
}

// The menu is told it closed while the popup is still visible. The shown QMenu must still take the
// added entry, in place, keeping the first entry's action.
TEST_F(QtMenuTest, AShownQMenuFollowsItsMenuEvenWhenItAlreadyCountsAsClosed) {
    menu->addItem(KVXMenuItem::itemWithTitle("Entry", [] {}));
    QtMenu* qt = open();
    QMenu* q = qt->qMenu();
    QAction* entry = q->actions().at(0);
    // This is the state a close notification arriving before the popup is gone leaves behind.
    menu->menuDidClose();  // told before the popup is gone
    menu->addItem(KVXMenuItem::itemWithTitle("Added", [] {}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(q->isVisible());
    EXPECT_EQ(shown(q), (std::vector<std::string>{"Entry", "Added"}));
    EXPECT_EQ(q->actions().at(0), entry);
}

// Each alternate belongs to the entry before it and replaces that entry while all of its modifiers
// are held. Option corresponds to Qt's AltModifier. With Shift and Alt held, both Open alternates
// qualify, and "Open Raw Copy", the one needing both, is shown. Modifiers no alternate uses (Meta,
// Control alone) change nothing, and the hidden alternate is never shown.
TEST_F(QtMenuTest, AnAlternateReplacesTheEntryBeforeItWhileItsModifiersAreHeld) {
    auto alternate = [](const char* title, std::uint32_t modifiers) {
        auto item = KVXMenuItem::itemWithTitle(title, [] {});
        item->setAlternate(true, modifiers);
        return item;
    };
    menu->addItem(KVXMenuItem::itemWithTitle("Open", [] {}));
    menu->addItem(alternate("Open Raw", KVXMenuItem::Option));
    menu->addItem(alternate("Open Raw Copy", KVXMenuItem::Option | KVXMenuItem::Shift));
    menu->addItem(KVXMenuItem::separatorItem());
    menu->addItem(KVXMenuItem::itemWithTitle("Quit", [] {}));
    menu->addItem(alternate("Quit Now", KVXMenuItem::Shift | KVXMenuItem::Control));
    auto hiddenAlternate = alternate("Never", KVXMenuItem::Control);
    hiddenAlternate->setHidden(true);
    menu->addItem(KVXMenuItem::itemWithTitle("About", [] {}));
    menu->addItem(hiddenAlternate);
    QtMenu* qt = open();

    struct Case {
        Qt::KeyboardModifiers held;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {Qt::NoModifier, {"Open", "-", "Quit", "About"}},
        {Qt::AltModifier, {"Open Raw", "-", "Quit", "About"}},
        {Qt::ShiftModifier, {"Open", "-", "Quit", "About"}},
        {Qt::ControlModifier, {"Open", "-", "Quit", "About"}},
        {Qt::ShiftModifier | Qt::AltModifier, {"Open Raw Copy", "-", "Quit", "About"}},
        {Qt::ShiftModifier | Qt::ControlModifier, {"Open", "-", "Quit Now", "About"}},
        {Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, {"Open Raw Copy", "-", "Quit Now", "About"}},
        {Qt::MetaModifier, {"Open", "-", "Quit", "About"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held.toInt());
        // The held modifiers are set directly here, without any key event.
        qt->applyKeyboardModifiers(c.held);
        EXPECT_EQ(shown(qt->qMenu()), c.expected);
    }

    // Pressing and releasing modifier keys while the menu is open.
    qt->applyKeyboardModifiers(Qt::NoModifier);
    // Each event carries the modifiers from before its own key changed. The expected entries show
    // the menu adds the pressed key and drops the released one.
    QKeyEvent pressAlt(QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier);
    QCoreApplication::sendEvent(qt->qMenu(), &pressAlt);
    EXPECT_EQ(shown(qt->qMenu()).front(), "Open Raw");
    QKeyEvent pressShift(QEvent::KeyPress, Qt::Key_Shift, Qt::AltModifier);
    QCoreApplication::sendEvent(qt->qMenu(), &pressShift);
    EXPECT_EQ(shown(qt->qMenu()).front(), "Open Raw Copy");
    QKeyEvent releaseAlt(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier | Qt::ShiftModifier);
    QCoreApplication::sendEvent(qt->qMenu(), &releaseAlt);
    EXPECT_EQ(shown(qt->qMenu()).front(), "Open");
}

// The keyboard moves among the entries that can be chosen: live rows
// (views), separators, disabled entries and hidden alternates are passed
// over, and Down and Up wrap around as in every menu.
TEST_F(QtMenuTest, ArrowKeysMoveAmongTheEntriesThatCanBeChosen) {
    // chosen records the titles whose actions ran, in order.
    std::vector<std::string> chosen;
    auto entry = [&chosen](const char* title) {
        return KVXMenuItem::itemWithTitle(title, [&chosen, title] { chosen.push_back(title); });
    };
    menu->addItem(KVXMenuItem::itemWithView(std::make_shared<KVXView>(KVXRect(0, 0, 120, 17))));
    menu->addItem(entry("Open"));
    auto disabled = entry("Disabled");
    disabled->setEnabled(false);
    menu->addItem(disabled);
    menu->addItem(KVXMenuItem::separatorItem());
    menu->addItem(KVXMenuItem::itemWithView(std::make_shared<KVXView>(KVXRect(0, 0, 120, 17))));
    menu->addItem(entry("Quit"));
    auto alternate = entry("Quit Now");
    alternate->setAlternate(true, KVXMenuItem::Option);
    menu->addItem(alternate);
    menu->addItem(KVXMenuItem::itemWithView(std::make_shared<KVXView>(KVXRect(0, 0, 120, 17))));
    QtMenu* qt = open();
    qt->applyKeyboardModifiers(Qt::NoModifier);  // whatever keys earlier tests left held
    QMenu* qmenu = qt->qMenu();
    ASSERT_TRUE(qmenu->isVisible());
    // Returns the active action's text after the key, or "none" when no action is active.
    auto press = [&](Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(qmenu, &event);
        return qmenu->activeAction() ? qmenu->activeAction()->text().toStdString() : std::string("none");
    };
    // Down from nothing lands on Open, past the leading view row. Down again skips the disabled
    // entry, the separator and a view row to reach Quit. Down again skips the alternate and the
    // trailing view row, then wraps to Open. Up wraps back to Quit. End, Home and PageDown land on
    // the last or first choosable entry.
    const std::vector<std::pair<Qt::Key, std::string>> steps = {
        {Qt::Key_Down, "Open"}, {Qt::Key_Down, "Quit"}, {Qt::Key_Down, "Open"}, {Qt::Key_Up, "Quit"},
        {Qt::Key_Up, "Open"},   {Qt::Key_End, "Quit"},  {Qt::Key_Home, "Open"}, {Qt::Key_PageDown, "Quit"},
    };
    for (const auto& [key, expected] : steps) EXPECT_EQ(press(key), expected) << "after key " << key;
    // Return runs Quit's action on a later turn of the loop, hence the spin.
    press(Qt::Key_Return);
    ASSERT_TRUE(test::spinUntil([&] { return !chosen.empty(); }));
    EXPECT_EQ(chosen, std::vector<std::string>{"Quit"});
}

// forMenu returns the same QtMenu each time for a menu and a different one for another menu. A
// status item exposes its menu's QMenu. When the menu goes, its QtMenu and QMenu are deleted with
// it.
TEST_F(QtMenuTest, OneQtMenuPerMenuLivingAsLongAsTheMenu) {
    auto other = std::make_shared<KVXMenu>();
    QtMenu* qt = QtMenu::forMenu(menu);
    EXPECT_EQ(QtMenu::forMenu(menu), qt);
    EXPECT_NE(QtMenu::forMenu(other), qt);
    EXPECT_EQ(QtMenu::forMenu(nullptr), nullptr);

    // A status item's Qt menu is its menu's.
    OffscreenStatusBar bar;
    auto item = bar.statusItemWithVariableLength();
    auto* statusItem = static_cast<QtStatusItem*>(item.get());
    // A status item without a menu has no Qt menu.
    EXPECT_EQ(statusItem->qtMenu(), nullptr);
    statusItem->setMenu(menu);
    EXPECT_EQ(statusItem->qtMenu(), qt->qMenu());

    QPointer<QMenu> q = qt->qMenu();
    QPointer<QtMenu> guard = qt;
    // Once the status item lets go and the fixture's pointer is reset, nothing in this test holds
    // the menu. The QPointers then show that the QtMenu and its QMenu were deleted with it.
    statusItem->setMenu(nullptr);
    menu.reset();
    EXPECT_TRUE(q.isNull());
    EXPECT_TRUE(guard.isNull());
    // The other menu's QtMenu is unaffected by that deletion.
    EXPECT_NE(QtMenu::forMenu(other), nullptr);
}

}  // namespace
