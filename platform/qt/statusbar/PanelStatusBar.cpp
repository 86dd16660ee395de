/*
 * Gives callers status items that survive changes of backend. Each PanelStatusItem keeps its
 * settings in its base and mirrors them into a backend item made by showIn(). The bar picks a mode
 * from the forced mode, registered strip hosts, the tray watcher's presence and the backend
 * factories it was given. switchTo() drops every backend item and the backend, builds the new one
 * and shows every item again. Host and watcher changes are gathered into one reconsider on the
 * next turn of the event loop. On the session bus, StripService calls back into the bar to list
 * strips, open and close menus, pass keys and pointer events, and set panel colors, space and
 * strip places.
 */
#include "platform/qt/statusbar/PanelStatusBar.h"

#include <fmt/format.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "foundation/KVXLog.h"
#include "platform/qt/statusbar/AppletStatusBar.h"
#include "platform/qt/statusbar/HostDrawnMenu.h"
#include "platform/qt/statusbar/StripColors.h"
#include "platform/qt/statusbar/StripHostRegistry.h"
#include "platform/qt/statusbar/StripService.h"
#include "platform/qt/statusbar/TrayIconFolder.h"
#include "platform/qt/statusbar/TrayStatusItem.h"

namespace vantrel {

namespace {

// One table serves both directions of the mode and name conversion.
constexpr std::pair<StatusBarMode, const char*> kModeNames[] = {
    {StatusBarMode::Auto, "auto"}, {StatusBarMode::Applet, "applet"},       {StatusBarMode::Window, "window"},
    {StatusBarMode::Tray, "tray"}, {StatusBarMode::Offscreen, "offscreen"},
};

}  // namespace

// Exact, case-sensitive match; an unknown name gives no mode.
std::optional<StatusBarMode> statusBarModeFromName(std::string_view name) {
    for (const auto& [mode, text] : kModeNames)
        if (name == text) return mode;
    return std::nullopt;
}

const char* statusBarModeName(StatusBarMode mode) {
    for (const auto& [each, text] : kModeNames)
        if (each == mode) return text;
    // A mode missing from the table reads as "auto".
    return "auto";
}

// The item.

PanelStatusItem::PanelStatusItem(PanelStatusBar& bar) : bar_(bar) {}

PanelStatusItem::~PanelStatusItem() {
    // The backend's item goes first: it may still tell the content its menu closed.
    shown_.reset();
    // The bar's list holds raw pointers, so the item unregisters itself here; the bar must outlive
    // its items.
    bar_.itemRemoved(*this);
}

void PanelStatusItem::setLength(double length) {
    // Each setter stores the value in the base first, so a later showIn() copies the current value
    // into a new backend item, and then forwards it to the present one.
    QtStatusItem::setLength(length);
    if (shown_) shown_->setLength(length);
}

void PanelStatusItem::setContent(KVXStatusItemContent* content) {
    QtStatusItem::setContent(content);
    if (shown_) shown_->setContent(content);
}

void PanelStatusItem::setMenu(std::shared_ptr<KVXMenu> menu) {
    QtStatusItem::setMenu(menu);
    if (shown_) shown_->setMenu(std::move(menu));
}

void PanelStatusItem::setTitle(const std::string& title) {
    QtStatusItem::setTitle(title);
    if (shown_) shown_->setTitle(title);
}

void PanelStatusItem::setAutosaveName(const std::string& name) {
    QtStatusItem::setAutosaveName(name);
    if (shown_) shown_->setAutosaveName(name);
}

void PanelStatusItem::setRemovalAllowed(bool allowed) {
    QtStatusItem::setRemovalAllowed(allowed);
    if (shown_) shown_->setRemovalAllowed(allowed);
}

void PanelStatusItem::popUpMenu() {
    // Without a backend item there is no menu to open or cancel.
    if (shown_) shown_->popUpMenu();
}

void PanelStatusItem::cancelMenuTracking() {
    if (shown_) shown_->cancelMenuTracking();
}

std::optional<KVXRect> PanelStatusItem::screenFrame() const { return shown_ ? shown_->screenFrame() : std::nullopt; }

void PanelStatusItem::contentChanged() {
    if (shown_) shown_->setNeedsDisplay();
}

void PanelStatusItem::showIn(KVXStatusBar* backend) {
    // Cancelling before the reset lets the content hear the menu closed while the old backend item
    // still exists.
    if (shown_) shown_->cancelMenuTracking();
    shown_.reset();
    // Strips narrowed for a panel short of room are drawn as configured
    // elsewhere (the new backend fits them again if it must).
    if (content()) content()->setForm({});
    // With no backend the item stays unshown but keeps its settings for the next showIn().
    if (!backend) return;
    shown_ = backend->statusItemWithVariableLength();
    if (!shown_) return;
    // The names first: backends publish the item under them.
    shown_->setAutosaveName(autosaveName());
    shown_->setRemovalAllowed(removalAllowed());
    shown_->setTitle(title());
    shown_->setMenu(menu());
    shown_->setLength(length());
    shown_->setContent(content());
    // The handler captures this; it is safe only because shown_ is reset in the destructor before
    // the item goes.
    shown_->setVisibilityHandler([this](bool visible) { setVisible(visible); });
}

// The bar.

PanelStatusBar::PanelStatusBar(StatusBarMode mode, Backends backends) : mode_(mode), backends_(std::move(backends)) {
    // The offscreen bar is the last resort of switchTo(), so it must exist.
    if (!backends_.offscreen) throw std::logic_error("PanelStatusBar: no offscreen status bar given");
    // The given setting is only a floor: followHostsThatShowMenus() may turn host-drawn menus on
    // when a host asks.
    hostsShowMenus_ = backends_.hostDrawsMenus;
    if (hostsShowMenus_) makeHostDrawnMenu();
    if (!backends_.hostsFolder.isEmpty()) {
        hosts_ = new StripHostRegistry(backends_.hostsFolder, this);
        connect(hosts_, &StripHostRegistry::hostsChanged, this, [this] {
            // The menu mode is brought up to date before the backend is reconsidered.
            followHostsThatShowMenus();
            scheduleReconsider();
        });
    }
    // The watcher's presence and the bus object are set up before the first choice, so choose()
    // already sees them.
    followTrayWatcher();
    if (backends_.serveOnBus) serveOnBus();
    followHostsThatShowMenus();
    switchTo(choose());
}

PanelStatusBar::~PanelStatusBar() {
    // The items belong to their callers; they only drop their backend items here.
    for (PanelStatusItem* item : items_) item->showIn(nullptr);
    // Host colors were pushed into the shared StripColors in applet mode; they are cleared so they
    // do not outlast the applet.
    if (current_ == StatusBarMode::Applet) StripColors::shared().setHostColors(std::nullopt, std::nullopt);
    backend_.reset();
    if (adaptor_) QDBusConnection::sessionBus().unregisterObject(QString::fromLatin1(StripService::kObjectPath));
}

std::unique_ptr<KVXStatusItem> PanelStatusBar::statusItemWithVariableLength() {
    auto item = std::make_unique<PanelStatusItem>(*this);
    // The caller owns the item; the bar keeps a raw pointer until the item's destructor removes
    // it.
    items_.push_back(item.get());
    item->showIn(backend());
    return item;
}

void PanelStatusBar::itemRemoved(PanelStatusItem& item) {
    items_.erase(std::remove(items_.begin(), items_.end(), &item), items_.end());
}

std::optional<KVXPoint> PanelStatusBar::mouseLocation() const {
    KVXStatusBar* bar = backend();
    return bar ? bar->mouseLocation() : std::nullopt;
}

AppletStatusBar* PanelStatusBar::appletBar() const {
    // The cast relies on applet mode always being backed by an AppletStatusBar, as switchTo()
    // makes it.
    return current_ == StatusBarMode::Applet ? static_cast<AppletStatusBar*>(backend_.get()) : nullptr;
}

void PanelStatusBar::followTrayWatcher() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    const QString watcher = QString::fromLatin1(TrayStatusItem::kWatcherService);
    trayWatcher_ = new QDBusServiceWatcher(watcher, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(trayWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                // An empty new owner means the tray watcher left the bus.
                watcherPresent_ = !newOwner.isEmpty();
                scheduleReconsider();
            });
    // Asked once, before the event loop runs, so the first choice is right.
    const auto reply = bus.interface()->isServiceRegistered(watcher);
    // A failed query counts as no watcher.
    watcherPresent_ = reply.isValid() && reply.value();
}

void PanelStatusBar::serveOnBus() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    adaptor_ = new StripService(this);
    adaptor_->setStripsSource([this] {
        // Strip records come only from the applet backend; other modes list none.
        StripRecordList records;
        if (AppletStatusBar* applet = appletBar())
            for (const StripEntry& entry : applet->strips())
                records.append({entry.topic, entry.title, entry.path, entry.width, entry.height, entry.scale});
        return records;
    });
    adaptor_->setPopUpHandler([this](const QString& topic, int x, int y, const QString& edge) {
        return popUpMenuForTopic(topic, x, y, edge);
    });
    adaptor_->setCloseHandler([this] { return closeMenu(); });
    adaptor_->setMenuKeyHandler([this](int key) { return giveMenuKey(key); });
    adaptor_->setMenuPointerHandler(
        [this](QPoint at, MenuPointerKind kind) { return hostDrawn_ && hostDrawn_->pointer(at, kind); });
    if (hostDrawn_) connect(hostDrawn_, &HostDrawnMenu::imageChanged, adaptor_, &StripService::announceMenuImage);
    adaptor_->setColorsHandler(
        [this](std::optional<QColor> text, std::optional<QColor> background) { setHostPanelColors(text, background); });
    adaptor_->setSpaceHandler([this](const PanelSpace& space) {
        setHostPanelSpace({double(space.length), double(space.thickness), space.vertical}, space.spacing);
    });
    adaptor_->setPlaceHandler([this](const QString& topic, const StripPlace& place) {
        return setStripPlace(topic, QRect(place.x, place.y, place.width, place.height), place.edge);
    });
    adaptor_->setToolTipSource([this](const QString& topic) -> std::optional<QString> {
        // In applet mode the applet answers; otherwise the item's values text, empty when it has
        // no content, and no answer for an unknown topic.
        if (AppletStatusBar* applet = appletBar()) return applet->toolTipForTopic(topic);
        for (PanelStatusItem* item : items_)
            if (stripTopicForAutosaveName(item->autosaveName()) == topic)
                return item->content() ? QString::fromStdString(item->content()->valuesText()) : QString();
        return std::nullopt;
    });
    if (!bus.registerObject(QString::fromLatin1(StripService::kObjectPath), adaptor_,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)) {
        KVXLog::write("PanelStatusBar: cannot export the strips object on the session bus.\n");
        // Without the exported object, adaptor_ is null and every later bus announcement is
        // skipped.
        delete adaptor_;
        adaptor_ = nullptr;
    }
}

StatusBarMode PanelStatusBar::choose() const {
    switch (mode_) {
        case StatusBarMode::Auto:
            // Auto prefers registered hosts, then a tray watcher with a tray factory, then a
            // window factory, then offscreen; a forced mode is returned as it stands and
            // switchTo() falls back if it cannot be made.
            if (hosts_ && hosts_->hasHosts()) return StatusBarMode::Applet;
            if (watcherPresent_ && backends_.tray) return StatusBarMode::Tray;
            if (backends_.window) return StatusBarMode::Window;
            return StatusBarMode::Offscreen;
        default:
            return mode_;
    }
}

void PanelStatusBar::scheduleReconsider() {
    // Hosts and watchers are heard from the event loop; the switch happens
    // on the next turn, outside any call of a backend.
    if (reconsiderScheduled_) return;
    // Several notifications in one turn give a single reconsider.
    reconsiderScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        reconsiderScheduled_ = false;
        reconsider();
    });
}

void PanelStatusBar::reconsider() {
    const StatusBarMode wanted = choose();
    // After a fallback current_ is Offscreen, so a wanted mode that could not be made is tried
    // again at every reconsider.
    if (wanted != current_) switchTo(wanted);
}

void PanelStatusBar::switchTo(StatusBarMode wanted) {
    // The old backend's items go first, then the backend.
    for (PanelStatusItem* item : items_) item->showIn(nullptr);
    if (current_ == StatusBarMode::Applet) StripColors::shared().setHostColors(std::nullopt, std::nullopt);
    backend_.reset();
    // offscreenInUse_ is set again below only when no other backend was made.
    offscreenInUse_ = nullptr;

    auto make = [](const std::function<std::unique_ptr<KVXStatusBar>()>& factory) {
        // An empty factory means that backend is not available here.
        return factory ? factory() : nullptr;
    };
    StatusBarMode made = wanted;
    switch (wanted) {
        case StatusBarMode::Applet: {
            auto applet = std::make_unique<AppletStatusBar>(backends_.stripsFolder, kThickness);
            applet->setHostDrawsMenus(hostsShowMenus_);
            // Forced applet mode writes for hosts that have not announced themselves.
            applet->setWriting(true);
            // An opening or closing menu changes the strip's highlight, so
            // its image.
            connect(applet.get(), &AppletStatusBar::stripsChanged, this, [this] {
                if (adaptor_) adaptor_->announceChange();
                // announceOpenMenu() compares with the topic last announced, so repeated strip
                // changes announce a menu only when it changes.
                announceOpenMenu();
            });
            // The host's last reported space and colors are applied, so a new applet starts as the
            // previous one ended.
            applet->setPanelSpace(hostSpace_, hostSpacing_);
            backend_ = std::move(applet);
            StripColors::shared().setHostColors(hostText_, hostBackground_);
            break;
        }
        case StatusBarMode::Tray:
            backend_ = make(backends_.tray);
            break;
        case StatusBarMode::Window:
            backend_ = make(backends_.window);
            break;
        default:
            break;
    }
    // Only a mode other than offscreen that could not be made is logged.
    if (!backend_ && wanted != StatusBarMode::Offscreen) {
        KVXLog::write(
            fmt::format("PanelStatusBar: the {} status bar cannot be shown here; the strips are drawn offscreen.\n",
                        statusBarModeName(wanted)));
        made = StatusBarMode::Offscreen;
    }
    if (!backend_) offscreenInUse_ = backends_.offscreen.get();
    current_ = made;
    // Items are shown again only after current_ is final, so the backend items see the new mode.
    for (PanelStatusItem* item : items_) item->showIn(backend());
    if (adaptor_) adaptor_->announceChange();
    emit backendChanged(current_);
}

PanelStatusItem* PanelStatusBar::itemForTopic(const QString& topic) const {
    for (PanelStatusItem* item : items_)
        if (stripTopicForAutosaveName(item->autosaveName()) == topic) return item;
    return nullptr;
}

QString PanelStatusBar::openMenuTopic() const {
    // The overflow menu comes first, then the first item whose content shows a menu.
    if (AppletStatusBar* applet = appletBar(); applet && applet->isShowingOverflowMenu())
        return QString::fromLatin1(AppletStatusBar::kOverflowTopic);
    for (PanelStatusItem* item : items_)
        if (item->content() && item->content()->isShowingMenu()) return stripTopicForAutosaveName(item->autosaveName());
    return {};
}

bool PanelStatusBar::closeMenu() {
    bool closed = false;
    // Every open menu is closed, the overflow one included; true if any was.
    if (AppletStatusBar* applet = appletBar()) closed = applet->closeOverflowMenu();
    for (PanelStatusItem* item : items_) {
        KVXStatusItemContent* content = item->content();
        if (!content || !content->isShowingMenu()) continue;
        item->cancelMenuTracking();
        // A menu that never showed (or was hidden behind the item's back)
        // leaves the strip highlighted: it is told the menu closed.
        if (content->isShowingMenu()) content->menuDidClose();
        closed = true;
    }
    return closed;
}

bool PanelStatusBar::popUpMenuForTopic(const QString& topic, int x, int y, const QString& edge) {
    const bool overflow = topic == QLatin1String(AppletStatusBar::kOverflowTopic);
    // The overflow topic needs an applet that is folding strips; any other topic needs an item.
    if (overflow ? !(appletBar() && appletBar()->isFolding()) : !itemForTopic(topic)) return false;
    const QString open = openMenuTopic();
    if (open.isEmpty()) return openMenuForTopic(topic, x, y, edge);
    closeMenu();
    // A second request for the open menu only closes it.
    if (open == topic) return true;  // a second click on the strip closes its menu
    // Another menu opens on the next turn, once the old one has closed, and only if no menu opened
    // in between; topic and edge are copied into the lambda.
    QTimer::singleShot(0, this, [this, topic, x, y, edge] {
        if (openMenuTopic().isEmpty()) openMenuForTopic(topic, x, y, edge);
    });
    return true;
}

bool PanelStatusBar::openMenuForTopic(const QString& topic, int x, int y, const QString& edge) {
    if (topic == QLatin1String(AppletStatusBar::kOverflowTopic))
        if (AppletStatusBar* applet = appletBar()) return applet->popUpOverflowMenu(MenuAnchor{QPoint(x, y), edge});
    PanelStatusItem* item = itemForTopic(topic);
    if (!item) return false;
    // The anchor is set before mouseDown so that the menu opens there; the cast relies on the
    // applet backend making AppletStatusItem objects.
    if (current_ == StatusBarMode::Applet)
        if (auto* shown = static_cast<AppletStatusItem*>(item->shown()))
            shown->setMenuAnchor(MenuAnchor{QPoint(x, y), edge});
    // The menu opens as it does on a click on the strip.
    if (item->content()) item->content()->mouseDown();
    return true;
}

void PanelStatusBar::announceOpenMenu() {
    const QString open = openMenuTopic();
    if (open == announcedMenu_) return;
    announcedMenu_ = open;
    // With no menu open, the image line goes too, so the menu file lists no stale image.
    if (open.isEmpty()) menuImageLine_.clear();
    writeMenuFile();
    if (adaptor_) adaptor_->announceOpenMenu(open);
    if (hostDrawn_) {
        AppletStatusBar* applet = appletBar();
        // Only the applet's QMenu can be drawn for hosts; in any other case null ends the menu
        // followed before.
        hostDrawn_->follow(applet && !open.isEmpty() ? applet->openMenu() : nullptr, open);
    }
}

void PanelStatusBar::makeHostDrawnMenu() {
    if (hostDrawn_) return;
    // Made at most once and kept even when hosts stop asking for images.
    hostDrawn_ = new HostDrawnMenu(backends_.stripsFolder, this);
    // Exactly one of this line and serveOnBus() connects the signal: in the constructor the menu
    // is made before the bus object, later it is made after.
    if (adaptor_) connect(hostDrawn_, &HostDrawnMenu::imageChanged, adaptor_, &StripService::announceMenuImage);
    connect(
        hostDrawn_, &HostDrawnMenu::imageChanged, this,
        [this](const QString& topic, const QString& path, int width, int height, double scale) {
            // A tab-separated line: "image", the topic, the path, width, height and scale; an
            // empty path clears it.
            menuImageLine_ =
                path.isEmpty()
                    ? QString()
                    : QStringList{QStringLiteral("image"), topic, path, QString::number(width), QString::number(height),
                                  QString::number(scale)}
                          .join(QLatin1Char('\t'));
            writeMenuFile();
        });
}

void PanelStatusBar::followHostsThatShowMenus() {
    bool wanted = backends_.hostDrawsMenus;
    if (hosts_)
        for (const std::string& host : hosts_->hosts())
            if (host.rfind(kHostKindShowingMenus, 0) == 0 && host.size() > std::strlen(kHostKindShowingMenus) &&
                host[std::strlen(kHostKindShowingMenus)] == '.')
                wanted = true;
    // wanted starts from the backends' setting, so host-drawn menus configured there never turn
    // off.
    if (wanted == hostsShowMenus_) return;
    hostsShowMenus_ = wanted;
    if (wanted) makeHostDrawnMenu();
    // The menu open now stays as it is; the next one opens the new way.
    if (AppletStatusBar* applet = appletBar()) applet->setHostDrawsMenus(wanted);
}

void PanelStatusBar::writeMenuFile() {
    AppletStatusBar* applet = appletBar();
    // The file is written only by an applet that is writing, and only with a strips folder.
    if (!applet || !applet->isWriting() || !backends_.stripsFolder) return;
    // The first line names the open menu's topic, empty when none is open; the image line, if any,
    // follows.
    QString text = QStringLiteral("menu\t") + announcedMenu_ + QLatin1Char('\n');
    if (!menuImageLine_.isEmpty()) text += menuImageLine_ + QLatin1Char('\n');
    backends_.stripsFolder->writeFile(QStringLiteral("menu"), text.toUtf8());
}

bool PanelStatusBar::giveMenuKey(int key) {
    AppletStatusBar* applet = appletBar();
    QMenu* menu = applet ? applet->openMenu() : nullptr;
    if (!menu) return false;
    // An open submenu that is the active popup gets the key instead, so arrow keys move inside it.
    if (auto* submenu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) menu = submenu;
    // The integer is taken directly as a Qt key code; a press and a release are sent without
    // modifiers.
    const auto qtKey = static_cast<Qt::Key>(key);
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier);
    QCoreApplication::sendEvent(menu, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier);
    QCoreApplication::sendEvent(menu, &release);
    // Redrawn at once rather than at the next poll.
    if (hostDrawn_) hostDrawn_->drawNow();
    return true;
}

void PanelStatusBar::setHostPanelSpace(const KVXPanelSpace& space, double spacing) {
    // Kept in every mode, so a later switch to applet mode applies it.
    hostSpace_ = space;
    hostSpacing_ = spacing;
    if (AppletStatusBar* applet = appletBar()) applet->setPanelSpace(space, spacing);
}

bool PanelStatusBar::setStripPlace(const QString& topic, const QRect& rect, const QString& edge) {
    // A place for the overflow strip is accepted in applet mode but not stored.
    if (topic == QLatin1String(AppletStatusBar::kOverflowTopic)) return appletBar() != nullptr;
    for (PanelStatusItem* item : items_) {
        if (stripTopicForAutosaveName(item->autosaveName()) != topic) continue;
        if (appletBar())
            if (auto* shown = static_cast<AppletStatusItem*>(item->shown()))
                shown->setScreenPlace(StripScreenPlace{rect, edge});
        // A matching topic is accepted in every mode; the place is stored only in applet mode.
        return true;
    }
    return false;
}

void PanelStatusBar::setHostPanelColors(std::optional<QColor> text, std::optional<QColor> background) {
    hostText_ = std::move(text);
    hostBackground_ = std::move(background);
    // Colors are kept in every mode but shown only in applet mode; switchTo() applies them later.
    if (current_ == StatusBarMode::Applet) StripColors::shared().setHostColors(hostText_, hostBackground_);
}

}  // namespace vantrel
