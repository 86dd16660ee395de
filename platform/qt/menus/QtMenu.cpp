#include "platform/qt/menus/QtMenu.h"

#include <QActionEvent>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QWidgetAction>
#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>

#include "menubar/KVXMenu.h"
#include "menubar/KVXView.h"
#include "platform/qt/menus/QtMenuRowWidget.h"

namespace vantrel {

namespace {

constexpr std::uint32_t kModifierMask = KVXMenuItem::Shift | KVXMenuItem::Control | KVXMenuItem::Option;

// The QtMenu of every living KVXMenu that has one. Never destroyed, so that
// menus dying late in the process's exit still find it.
std::unordered_map<const KVXMenu*, QtMenu*>& registry() {
    static auto* menus = new std::unordered_map<const KVXMenu*, QtMenu*>;
    return *menus;
}

// Held by the KVXMenu's change handler: when the KVXMenu drops the handler
// (it dies or takes another one), the QtMenu goes with it.
struct QtMenuOwner {
    const KVXMenu* menu = nullptr;
    QtMenu* qtMenu = nullptr;
    QtMenuOwner() = default;
    QtMenuOwner(const QtMenuOwner&) = delete;
    QtMenuOwner& operator=(const QtMenuOwner&) = delete;
    ~QtMenuOwner() {
        registry().erase(menu);
        delete qtMenu;
    }
};

// The modifier a key stands for, if it is a modifier key.
Qt::KeyboardModifier modifierOfKey(int key) {
    switch (key) {
        case Qt::Key_Shift:
            return Qt::ShiftModifier;
        case Qt::Key_Control:
            return Qt::ControlModifier;
        case Qt::Key_Alt:
            return Qt::AltModifier;
        case Qt::Key_Meta:
            return Qt::MetaModifier;
        case Qt::Key_AltGr:
            return Qt::GroupSwitchModifier;
        default:
            return Qt::NoModifier;
    }
}

// '&' marks a mnemonic in action texts; titles show it as it stands.
QString actionText(const std::string& title) {
    return QString::fromStdString(title).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

QtMenu* QtMenu::forMenu(const std::shared_ptr<KVXMenu>& menu) {
    if (!menu) return nullptr;
    if (auto found = registry().find(menu.get()); found != registry().end()) return found->second;
    // Widgets need the widget application.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    auto owner = std::make_shared<QtMenuOwner>();
    owner->menu = menu.get();
    owner->qtMenu = new QtMenu(*menu);
    QtMenu* qtMenu = owner->qtMenu;
    // Taking the handler drops an earlier one (and with it an earlier QtMenu
    // of this menu, which the registry did not know any more).
    menu->setChangeHandler([owner](KVXMenuChange change) { owner->qtMenu->menuChanged(change); });
    registry()[menu.get()] = qtMenu;
    return qtMenu;
}

QtMenu::QtMenu(KVXMenu& menu) : menu_(menu), qmenu_(new QMenu) {
    qmenu_->setToolTipsVisible(true);
    qmenu_->setTitle(QString::fromStdString(menu_.title()));
    qmenu_->installEventFilter(this);
    connect(qmenu_, &QMenu::aboutToShow, this, &QtMenu::aboutToShow);
    connect(qmenu_, &QMenu::aboutToHide, this, &QtMenu::aboutToHide);
    rebuild();
}

QtMenu::~QtMenu() {
    // The KVXMenu may be half destroyed by now: nothing reaches it any more,
    // not even the closing of a menu that is still open.
    qmenu_->removeEventFilter(this);
    qmenu_->disconnect(this);
    // Widgets are not destroyed after the application object; a menu that
    // outlives it is left to the process's end.
    if (QCoreApplication::instance()) delete qmenu_;
}

std::uint32_t QtMenu::menuItemModifiers(Qt::KeyboardModifiers modifiers) {
    std::uint32_t mask = KVXMenuItem::None;
    if (modifiers & Qt::ShiftModifier) mask |= KVXMenuItem::Shift;
    if (modifiers & Qt::ControlModifier) mask |= KVXMenuItem::Control;
    if (modifiers & Qt::AltModifier) mask |= KVXMenuItem::Option;
    return mask;
}

std::vector<bool> QtMenu::shownEntries(const std::vector<std::shared_ptr<KVXMenuItem>>& items,
                                       std::uint32_t heldModifiers) {
    std::vector<bool> shown(items.size(), false);
    std::size_t start = 0;
    while (start < items.size()) {
        // A group: an entry and the alternates that follow it (a leading
        // alternate has no entry to replace).
        std::size_t end = start + 1;
        while (end < items.size() && items[end]->isAlternate()) ++end;
        std::size_t chosen = end;
        int chosenBits = 0;
        for (std::size_t i = start; i < end; ++i) {
            const KVXMenuItem& item = *items[i];
            const std::uint32_t mask = item.keyEquivalentModifierMask() & kModifierMask;
            if (!item.isAlternate() || item.isHidden() || mask == 0 || (heldModifiers & mask) != mask) continue;
            if (std::popcount(mask) > chosenBits) {
                chosen = i;
                chosenBits = std::popcount(mask);
            }
        }
        if (chosen != end)
            shown[chosen] = true;
        else if (!items[start]->isAlternate() && !items[start]->isHidden())
            shown[start] = true;
        start = end;
    }
    return shown;
}

QAction* QtMenu::actionForItem(const KVXMenuItem* item) const {
    for (std::size_t i = 0; i < builtItems_.size(); ++i)
        if (builtItems_[i].get() == item) return actions_[i];
    return nullptr;
}

void QtMenu::menuChanged(KVXMenuChange change) {
    (change == KVXMenuChange::Structure ? structureDirty_ : appearanceDirty_) = true;
    queueUpdate();
}

void QtMenu::queueUpdate() {
    if (updateQueued_) return;
    updateQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            updateQueued_ = false;
            rebuildIfNeeded();
        },
        Qt::QueuedConnection);
}

void QtMenu::rebuildIfNeeded() {
    if (structureDirty_)
        rebuild();
    else if (appearanceDirty_)
        updateAppearance();
}

QAction* QtMenu::makeAction(const std::shared_ptr<KVXMenuItem>& item) {
    if (item->isSeparatorItem()) {
        auto* separator = new QAction(qmenu_);
        separator->setSeparator(true);
        return separator;
    }
    if (item->view()) {
        auto* widgetAction = new QWidgetAction(qmenu_);
        auto* row = new QtMenuRowWidget(item->view());
        widgetAction->setDefaultWidget(row);
        connect(row, &QtMenuRowWidget::viewResized, this, [this, widgetAction] { rowResized(widgetAction); });
        return widgetAction;
    }
    auto* action = new QAction(actionText(item->title()), qmenu_);
    std::weak_ptr<KVXMenuItem> chosen = item;
    connect(action, &QAction::triggered, this, [this, chosen] {
        if (auto entry = chosen.lock()) choose(entry);
    });
    return action;
}

void QtMenu::rebuild() {
    structureDirty_ = false;
    appearanceDirty_ = false;
    ++rebuildCount_;
    const std::vector<std::shared_ptr<KVXMenuItem>> items = menu_.itemArray();
    // Each entry keeps the action it had (a view row keeps its widget even
    // when a new entry holds the same view); new entries get new actions.
    std::vector<QPointer<QAction>> actions(items.size());
    std::vector<bool> kept(builtItems_.size(), false);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::shared_ptr<KVXMenuItem>& item = items[i];
        if (item->isHidden()) continue;
        for (std::size_t j = 0; j < builtItems_.size(); ++j) {
            if (kept[j] || !actions_[j]) continue;
            const bool same = builtItems_[j] == item || (item->view() && builtItems_[j]->view() == item->view() &&
                                                         qobject_cast<QWidgetAction*>(actions_[j].data()));
            if (!same) continue;
            kept[j] = true;
            actions[i] = actions_[j];
            break;
        }
        if (!actions[i]) actions[i] = makeAction(item);
    }
    // The QMenu takes the new order in place: what goes goes first, then the
    // new actions are put at their places (kept ones move only when the
    // order changed). A shown menu is never emptied, which would unmap it
    // on a real X server and make Qt close every popup: when every action
    // goes, the last one stays until the new ones are in.
    QList<QAction*> wanted;
    for (const QPointer<QAction>& action : actions)
        if (action) wanted.append(action.data());
    QAction* lastToGo = nullptr;
    const QList<QAction*> before = qmenu_->actions();
    for (QAction* action : before) {
        if (wanted.contains(action)) continue;
        if (!lastToGo && qmenu_->actions().size() == 1 && !wanted.isEmpty()) {
            lastToGo = action;
            continue;
        }
        qmenu_->removeAction(action);
        // Deleted once the event that brought the change is over: the menu
        // may be handling it for this very action.
        action->deleteLater();
    }
    for (qsizetype k = 0; k < wanted.size(); ++k) {
        const QList<QAction*> current = qmenu_->actions();
        if (k < current.size() && current[k] == wanted[k]) continue;
        qmenu_->insertAction(k < current.size() ? current[k] : nullptr, wanted[k]);
    }
    if (lastToGo) {
        qmenu_->removeAction(lastToGo);
        lastToGo->deleteLater();
    }
    builtItems_ = items;
    actions_ = std::move(actions);
    updateAppearance();
}

void QtMenu::updateAppearance() {
    appearanceDirty_ = false;
    // Qt's setters ignore values the action already has, so an unchanged
    // entry is left alone.
    for (std::size_t i = 0; i < builtItems_.size(); ++i) {
        QAction* action = actions_[i];
        const KVXMenuItem& item = *builtItems_[i];
        if (!action || item.isSeparatorItem()) continue;
        const QString toolTip = QString::fromStdString(item.toolTip());
        if (auto* widgetAction = qobject_cast<QWidgetAction*>(action)) {
            if (QWidget* row = widgetAction->defaultWidget(); row && row->toolTip() != toolTip)
                row->setToolTip(toolTip);
        } else {
            action->setText(actionText(item.title()));
            action->setToolTip(toolTip);
        }
        action->setEnabled(item.isEnabled());
    }
    updateMinimumWidth();
    showEntriesForHeldModifiers();
}

void QtMenu::updateMinimumWidth() {
    const int natural = static_cast<int>(std::ceil(std::max(0.0, menu_.width())));
    // A shown menu grows in place and never narrows while open.
    const int width = qmenu_->isVisible() ? std::max(natural, widestOpenWidth_) : natural;
    if (width != qmenu_->minimumWidth()) qmenu_->setMinimumWidth(width);
}

void QtMenu::keepWidestWidth() {
    if (!qmenu_->isVisible() || qmenu_->width() <= widestOpenWidth_) return;
    widestOpenWidth_ = qmenu_->width();
    // The QMenu sizes itself from its rows at every change; the minimum holds
    // it at this width when they become narrower.
    updateMinimumWidth();
}

void QtMenu::rowResized(QAction* action) {
    updateMinimumWidth();
    // The menu measures its rows again and, while shown, takes its new size
    // in place.
    QActionEvent changed(QEvent::ActionChanged, action);
    QCoreApplication::sendEvent(qmenu_, &changed);
}

void QtMenu::applyKeyboardModifiers(Qt::KeyboardModifiers modifiers) {
    heldModifiers_ = menuItemModifiers(modifiers);
    if (structureDirty_ || appearanceDirty_)
        rebuildIfNeeded();
    else
        showEntriesForHeldModifiers();
}

void QtMenu::showEntriesForHeldModifiers() {
    const std::vector<bool> shown = shownEntries(builtItems_, heldModifiers_);
    for (std::size_t i = 0; i < actions_.size(); ++i)
        if (actions_[i]) actions_[i]->setVisible(shown[i]);
}

void QtMenu::choose(const std::shared_ptr<KVXMenuItem>& item) {
    // The action runs once the menu has closed and its event handling is
    // over, so that it may rebuild or drop the menu. The application is the
    // receiver (an action cannot destroy it); the call is dropped if this
    // menu or the entry is gone by then.
    QPointer<QtMenu> self(this);
    std::weak_ptr<KVXMenuItem> entry = item;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, entry] {
            if (!self) return;
            std::shared_ptr<KVXMenuItem> chosen = entry.lock();
            if (!chosen || !chosen->isEnabled()) return;
            // A copy, in case the action replaces or drops its own entry.
            const std::function<void()> action = chosen->action();
            action();
        },
        Qt::QueuedConnection);
}

void QtMenu::aboutToShow() {
    // The menu opens with the rows made current by those who hear of it.
    menu_.menuWillOpen();
    applyKeyboardModifiers(QGuiApplication::queryKeyboardModifiers());
}

void QtMenu::aboutToHide() {
    // The next opening starts from the rows' own width.
    widestOpenWidth_ = 0;
    updateMinimumWidth();
    menu_.menuDidClose();
}

bool QtMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qmenu_ && (event->type() == QEvent::Show || event->type() == QEvent::Resize)) keepWidestWidth();
    if (watched == qmenu_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Platforms differ in whether a modifier key's own event counts the
        // key among the held modifiers; it is held after a press and not
        // after a release.
        if (const Qt::KeyboardModifier own = modifierOfKey(key->key()); own != Qt::NoModifier) {
            Qt::KeyboardModifiers held = key->modifiers();
            held.setFlag(own, event->type() == QEvent::KeyPress);
            applyKeyboardModifiers(held);
            // Alt shows the alternate entries; QMenu would take it for menu
            // bar navigation and close the menu (every style that navigates
            // menu bars with Alt does).
            if (own == Qt::AltModifier) return true;
        }
        if (event->type() == QEvent::KeyPress && moveActiveEntry(key->key())) return true;
    }
    return QObject::eventFilter(watched, event);
}

bool QtMenu::moveActiveEntry(int key) {
    if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Home && key != Qt::Key_End &&
        key != Qt::Key_PageUp && key != Qt::Key_PageDown)
        return false;
    // The live rows (widgets of their own) show figures and cannot be
    // chosen: QMenu would step through them, highlighting nothing the user
    // sees. Only entries that can be chosen take the highlight.
    std::vector<QAction*> entries;
    for (QAction* action : qmenu_->actions())
        if (action->isVisible() && action->isEnabled() && !action->isSeparator() &&
            !qobject_cast<QWidgetAction*>(action))
            entries.push_back(action);
    if (entries.empty()) return true;
    const auto at = std::find(entries.begin(), entries.end(), qmenu_->activeAction());
    QAction* next = nullptr;
    switch (key) {
        case Qt::Key_Down:
            next = at == entries.end() || at + 1 == entries.end() ? entries.front() : *(at + 1);
            break;
        case Qt::Key_Up:
            next = at == entries.end() || at == entries.begin() ? entries.back() : *(at - 1);
            break;
        case Qt::Key_Home:
        case Qt::Key_PageUp:
            next = entries.front();
            break;
        default:
            next = entries.back();
            break;
    }
    qmenu_->setActiveAction(next);
    return true;
}

}  // namespace vantrel
