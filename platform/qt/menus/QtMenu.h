#pragma once

// The Qt menu of one KVXMenu: titled entries become actions, separators
// separators, view rows widget actions whose widgets draw the row's view.
// The QMenu follows the changes of the KVXMenu once per turn of the event
// loop (and at once when it is about to show), in place, shown or not:
// titles, enabled states, tool tips and the width change on the actions; a
// new structure keeps the actions (and row widgets) of the entries that stay,
// adds those of new entries at their places and removes the rest, so that an
// open menu grows, shrinks and keeps its live rows without closing or
// freezing. Emptying a shown popup would unmap it on a real X server, lose
// the keyboard focus and make Qt close every popup: the new actions are in
// place before the old ones go. The QtMenu shows alternates while their
// modifiers are held and reports opening and closing to the KVXMenu.
//
// An open menu never narrows: figures that shrink and grow again from tick
// to tick would make it jump, so it keeps the widest width it had since it
// opened, and takes its natural width again at the next opening.
//
// A KVXMenu has one QtMenu at most, reached through forMenu(). It lives as
// long as the KVXMenu keeps the change handler forMenu() gave it: it is
// destroyed, with its QMenu, when the KVXMenu dies or takes another handler.

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <vector>

class QAction;
class QMenu;

namespace vantrel {

class KVXMenu;
class KVXMenuItem;
enum class KVXMenuChange;

class QtMenu : public QObject {
    Q_OBJECT
public:
    // The QtMenu of the menu, made on first use; null without a menu or
    // without a widget application.
    static QtMenu* forMenu(const std::shared_ptr<KVXMenu>& menu);

    ~QtMenu() override;
    QtMenu(const QtMenu&) = delete;
    QtMenu& operator=(const QtMenu&) = delete;

    QMenu* qMenu() const { return qmenu_; }
    KVXMenu& menu() const { return menu_; }

    // The action of the entry, or null (hidden entries, entries added since
    // the last rebuild).
    QAction* actionForItem(const KVXMenuItem* item) const;

    // Shows each alternate instead of the entry before it while its
    // modifiers are among the held ones (Shift, Control, Alt for Option).
    void applyKeyboardModifiers(Qt::KeyboardModifiers modifiers);
    // Makes the QMenu show the entries as they are now, if they changed.
    void rebuildIfNeeded();
    // Whether a structure change waits to be built.
    bool hasPendingRebuild() const { return structureDirty_; }
    // How often the QMenu took a new structure (for tests).
    int rebuildCount() const { return rebuildCount_; }

    // The KVXMenuItem modifier mask of Qt's modifiers.
    static std::uint32_t menuItemModifiers(Qt::KeyboardModifiers modifiers);
    // Per entry, whether an open menu shows it with the modifiers held: no
    // hidden entry; an alternate only while all its modifiers are held, and
    // then instead of the entry before it (of several alternates of one
    // entry, the one with the most modifiers).
    static std::vector<bool> shownEntries(const std::vector<std::shared_ptr<KVXMenuItem>>& items,
                                          std::uint32_t heldModifiers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Moves the highlight for an arrow key, Home, End, Page Up or Down among
    // the entries that can be chosen; false for other keys.
    bool moveActiveEntry(int key);

private:
    explicit QtMenu(KVXMenu& menu);
    void menuChanged(KVXMenuChange change);
    void queueUpdate();
    void rebuild();
    // A new action for the entry, a child of the QMenu but not in it yet.
    QAction* makeAction(const std::shared_ptr<KVXMenuItem>& item);
    void updateAppearance();
    void updateMinimumWidth();
    // Notes the shown QMenu's width as the widest of this opening when it is.
    void keepWidestWidth();
    void rowResized(QAction* action);
    void showEntriesForHeldModifiers();
    void aboutToShow();
    void aboutToHide();
    void choose(const std::shared_ptr<KVXMenuItem>& item);

    KVXMenu& menu_;
    QMenu* qmenu_;
    // Parallel to the entries at the last rebuild; null for hidden ones.
    std::vector<std::shared_ptr<KVXMenuItem>> builtItems_;
    std::vector<QPointer<QAction>> actions_;
    std::uint32_t heldModifiers_ = 0;
    bool structureDirty_ = true;
    bool appearanceDirty_ = false;
    bool updateQueued_ = false;
    int rebuildCount_ = 0;
    // The widest width the QMenu had since it opened; 0 while it is hidden.
    int widestOpenWidth_ = 0;
};

}  // namespace vantrel
