#include "platform/qt/statusbar/TrayStatusItem.h"

#include <fmt/format.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QMenu>
#include <QPainter>
#include <QSaveFile>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <utility>

#include "foundation/KVXLog.h"
#include "menubar/KVXMenuBarView.h"
#include "platform/qt/drawing/QPainterCanvas.h"
#include "platform/qt/drawing/QtImageOfSize.h"
#include "platform/qt/drawing/StoredPngEncoder.h"
#include "platform/qt/statusbar/MenuPlacement.h"
#include "platform/qt/statusbar/StatusNotifierItemAdaptor.h"
#include "platform/qt/statusbar/StatusNotifierMenu.h"
#include "platform/qt/statusbar/StripColors.h"
#include "platform/qt/statusbar/TrayIcon.h"
#include "platform/qt/statusbar/TrayIconFolder.h"
#include "platform/qt/statusbar/TrayStatusBar.h"

namespace vantrel {

namespace {

int nextItemNumber() {
    static std::atomic<int> counter{0};
    return ++counter;
}

// A text from the bus as it appears in a log line.
std::string shown(const QString& text) { return KVXLog::excerpt(text.toStdString()); }

}  // namespace

TrayStatusItem::TrayStatusItem(double thickness, std::shared_ptr<TrayIconFolder> iconFolder, Registration registration)
    : number_(nextItemNumber()),
      thickness_(thickness),
      registration_(registration),
      connectionName_(QStringLiteral("vantrel-tray-item-%1").arg(number_)),
      busName_(QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(number_)),
      connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_)),
      iconFolder_(std::move(iconFolder)) {
    adaptor_ = new StatusNotifierItemAdaptor(this);
    updateId();
    adaptor_->setActivateHandler([this](int x, int y) { activate(x, y); });
    adaptor_->setContextMenuHandler([this](int x, int y) { activate(x, y); });
    adaptor_->setIconSource([this] { return currentPixmaps(); }, [this] { return currentIconFile(); });
    age_.start();
    allItems().push_back(this);
    updateAllTitles();  // the items before it are no longer alone
    busMenu_ = new StatusNotifierMenu(this);
    if (registration_ == Registration::ObjectPath) busMenu_->setShownHandler([this] { replaceHostMenu(); });
    // The bus menu's entry carries no position: the menu opens where the
    // tray last said the icon is.
    busMenu_->setOpenHandler([this] { activateAtKnownPlace(); });
    // The icon is drawn in the strip colours: a new colour is a new icon.
    colorsObserver_ = StripColors::shared().addObserver([this] { contentChanged(); });
    if (!connection_.isConnected()) {
        KVXLog::write(fmt::format("TrayStatusItem: cannot connect to the session bus: {}.\n",
                                  shown(connection_.lastError().message())));
        return;
    }
    if (!connection_.registerObject(QString::fromLatin1(StatusNotifierItemAdaptor::kObjectPath), this,
                                    QDBusConnection::ExportAdaptors)) {
        KVXLog::write("TrayStatusItem: cannot export the status notifier item object.\n");
        return;
    }
    busMenuExported_ = connection_.registerObject(QString::fromLatin1(StatusNotifierMenu::kObjectPath), busMenu_,
                                                  QDBusConnection::ExportAllContents);
    if (!busMenuExported_) KVXLog::write("TrayStatusItem: cannot export the item's bus menu.\n");
    if (!connection_.registerService(busName_)) {
        KVXLog::write(fmt::format("TrayStatusItem: cannot own the bus name {}: {}.\n", busName_.toStdString(),
                                  shown(connection_.lastError().message())));
        connection_.unregisterObject(QString::fromLatin1(StatusNotifierItemAdaptor::kObjectPath));
        if (busMenuExported_) connection_.unregisterObject(QString::fromLatin1(StatusNotifierMenu::kObjectPath));
        busMenuExported_ = false;
        return;
    }
    onBus_ = true;

    // Follows the watcher: it may start after the item, or restart.
    serviceWatcher_ = new QDBusServiceWatcher(QString::fromLatin1(kWatcherService), connection_,
                                              QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(serviceWatcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                if (newOwner.isEmpty())
                    watcherVanished();
                else
                    watcherAppeared();
            });
    QDBusMessage ask =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << QString::fromLatin1(kWatcherService);
    auto* pending = new QDBusPendingCallWatcher(connection_.asyncCall(ask), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        QDBusPendingReply<bool> reply = *call;
        // A change of owner seen meanwhile has already been handled.
        if (reply.isValid() && reply.value() && !watcherPresent_) watcherAppeared();
    });
}

TrayStatusItem::~TrayStatusItem() {
    auto& pending = itemsToPublish();
    pending.erase(std::remove(pending.begin(), pending.end(), this), pending.end());
    auto& items = allItems();
    items.erase(std::remove(items.begin(), items.end(), this), items.end());
    updateAllTitles();  // the items after it move up
    QObject::disconnect(menuClosing_);
    StripColors::shared().removeObserver(colorsObserver_);
    if (onBus_) connection_.unregisterObject(QString::fromLatin1(StatusNotifierItemAdaptor::kObjectPath));
    if (busMenuExported_) connection_.unregisterObject(QString::fromLatin1(StatusNotifierMenu::kObjectPath));
    // The service watcher holds the connection too; the connection closes
    // when its last holder is gone.
    delete serviceWatcher_;
    serviceWatcher_ = nullptr;
    releaseBusName();
    if (iconFolder_)
        for (int slot : {0, 1}) iconFolder_->removeFile(TrayIconFolder::iconFileName(number_, slot));
}

void TrayStatusItem::releaseBusName() {
    QDBusConnection connection = std::exchange(connection_, QDBusConnection(QString()));
    auto release = [connection, busName = busName_, connectionName = connectionName_, onBus = onBus_]() mutable {
        if (onBus) connection.unregisterService(busName);
        connection = QDBusConnection(QString());
        if (QCoreApplication::instance()) QDBusConnection::disconnectFromBus(connectionName);
    };
    // A watcher follows the name only from when it takes the registration:
    // were the name dropped while the call is on its way, the watcher would
    // list the item for good. So the name stays until the watcher answers
    // (or the call times out).
    if (onBus_ && registrationCall_ && !registrationCall_->isFinished() && QCoreApplication::instance()) {
        auto* answer = new QDBusPendingCallWatcher(*registrationCall_, QCoreApplication::instance());
        connect(answer, &QDBusPendingCallWatcher::finished, answer,
                [release](QDBusPendingCallWatcher* finished) mutable {
                    finished->deleteLater();
                    release();
                });
        return;
    }
    release();
}

void TrayStatusItem::setAutosaveName(const std::string& name) {
    QtStatusItem::setAutosaveName(name);
    updateId();
}

void TrayStatusItem::updateId() {
    const std::string name = autosaveName();
    adaptor_->setId(name.empty() ? QStringLiteral("vantrel-%1").arg(number_) : QString::fromStdString(name));
}

QString TrayStatusItem::titleFor(std::size_t position, std::size_t count, const std::string& label) {
    QString title = QString::fromLatin1(StatusNotifierItemAdaptor::kTitle);
    if (count > 1) {
        const int width = static_cast<int>(QString::number(count).size());
        title += QLatin1Char(' ') + QStringLiteral("%1").arg(position + 1, width, 10, QLatin1Char('0'));
    }
    if (!label.empty()) title += QStringLiteral(": ") + QString::fromStdString(label);
    return title;
}

void TrayStatusItem::updateTitle() {
    const auto& items = allItems();
    const auto place = std::find(items.begin(), items.end(), this);
    if (place == items.end()) return;
    const std::string label = content() ? content()->summary().label : std::string();
    adaptor_->setTitle(titleFor(static_cast<std::size_t>(place - items.begin()), items.size(), label));
}

void TrayStatusItem::updateAllTitles() {
    for (TrayStatusItem* item : allItems()) item->updateTitle();
}

std::vector<TrayStatusItem*>& TrayStatusItem::itemsToPublish() {
    static std::vector<TrayStatusItem*> items;
    return items;
}

void TrayStatusItem::contentChanged() {
    // Several changes in one turn of the event loop make one new image, and
    // the items changed in one turn (all items of a tick) publish together.
    if (publishScheduled_) return;
    publishScheduled_ = true;
    auto& items = itemsToPublish();
    if (items.empty()) QTimer::singleShot(0, QCoreApplication::instance(), &TrayStatusItem::publishChangedItems);
    items.push_back(this);
}

void TrayStatusItem::publishChangedItems() {
    std::vector<TrayStatusItem*> items;
    items.swap(itemsToPublish());
    for (TrayStatusItem* item : items) item->publish();
}

QImage TrayStatusItem::renderSquare(double devicePixelRatio) const {
    // An item that names itself gets the icon of its name and value; other
    // contents show their compact form.
    if (content()) {
        const KVXItemSummary summary = content()->summary();
        if (!summary.label.empty())
            return TrayIcon::render(summary, thickness_, devicePixelRatio, StripColors::shared().text(), menuOpen_);
    }
    QImage image = makeImageOfSize(thickness_, thickness_, devicePixelRatio);
    if (image.isNull()) return {};
    QPainter painter(&image);
    QPainterCanvas canvas(painter, thickness_, StripColors::shared().scheme());
    if (content())
        content()->drawCompactForm(canvas, thickness_);
    else
        KVXMenuBarView::drawTextInSquare(canvas, title(), thickness_, KVXColor::systemColor(KVXSystemColor::Text));
    painter.end();
    return image;
}

void TrayStatusItem::publish() {
    publishScheduled_ = false;
    if (!(length() > 0) || !std::isfinite(length())) return;  // nothing to show: the last image stays
    adaptor_->setToolTipText(content() ? QString::fromStdString(content()->valuesText()) : QString());
    updateTitle();  // the short name comes with the first sample
    const QImage image = renderSquare(TrayStatusBar::imageDevicePixelRatio());
    if (image.isNull()) return;
    // Most ticks change nothing visible (a memory figure that stays, a graph
    // at rest): the host is told only of real changes.
    if (published_ && image == lastImage_) return;
    lastImage_ = image;
    ++imageGeneration_;
    published_ = true;
    adaptor_->announceNewIcon();
    registerWithWatcher();
}

StatusNotifierPixmapList TrayStatusItem::currentPixmaps() {
    if (!published_) return {};
    if (pixmapGeneration_ != imageGeneration_) {
        pixmaps_ = {statusNotifierPixmapFromImage(straightImage())};
        pixmapGeneration_ = imageGeneration_;
    }
    return pixmaps_;
}

const QImage& TrayStatusItem::straightImage() {
    if (straightGeneration_ != imageGeneration_) {
        straight_ = lastImage_.convertToFormat(QImage::Format_ARGB32);
        straightGeneration_ = imageGeneration_;
    }
    return straight_;
}

QString TrayStatusItem::currentIconFile() {
    if (!published_ || !iconFolder_) return {};
    if (fileGeneration_ == imageGeneration_) return iconFile_;
    // Two names per item, taken in turn: the file a host was told of before
    // stays whole while the next one is written, and the name changes with
    // every image for hosts that cache icons by name.
    const int slot = fileSlot_ ^ 1;
    QString error;
    const QString path =
        iconFolder_->writeFile(TrayIconFolder::iconFileName(number_, slot), encodeStoredPng(straightImage()), &error);
    if (path.isEmpty()) {
        if (!iconFileFailureLogged_) {
            KVXLog::write(fmt::format(
                "TrayStatusItem: cannot write the icon file {}: {}.\n",
                (iconFolder_->path() + QLatin1Char('/') + TrayIconFolder::iconFileName(number_, slot)).toStdString(),
                error.toStdString()));
            iconFileFailureLogged_ = true;
        }
        return {};
    }
    fileSlot_ = slot;
    iconFile_ = path;
    fileGeneration_ = imageGeneration_;
    return iconFile_;
}

void TrayStatusItem::watcherAppeared() {
    watcherPresent_ = true;
    registered_ = false;  // a new or restarted watcher knows nothing of the item
    registerWithWatcher();
}

void TrayStatusItem::watcherVanished() {
    watcherPresent_ = false;
    registered_ = false;
}

std::vector<TrayStatusItem*>& TrayStatusItem::allItems() {
    static std::vector<TrayStatusItem*> items;
    return items;
}

void TrayStatusItem::registerWithWatcher() {
    // An item registers once it has an image to show, in its turn.
    if (!readyToRegister() || registered_) return;
    registerInTurn();
}

void TrayStatusItem::registerInTurn() {
    std::vector<TrayStatusItem*> order = allItems();
    for (const TrayStatusItem* item : order)
        if (item->registrationCall_ && !item->registrationCall_->isFinished()) return;  // the answer comes first
    if (!order.empty() && order.front()->registration_ == Registration::ObjectPath)
        std::reverse(order.begin(), order.end());
    for (TrayStatusItem* item : order) {
        if (item->registered_ || !item->onBus_) continue;
        if (item->readyToRegister()) {
            item->sendRegistration();
            return;
        }
        // An item not ready yet keeps its place for a while; one that never
        // gets an image lets the others pass.
        const qint64 waited = item->age_.elapsed();
        if (waited < kOrderWaitMilliseconds) {
            QTimer::singleShot(static_cast<int>(kOrderWaitMilliseconds - waited) + 10, QCoreApplication::instance(),
                               &TrayStatusItem::registerInTurn);
            return;
        }
    }
}

void TrayStatusItem::sendRegistration() {
    registered_ = true;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath), QString::fromLatin1(kWatcherInterface),
        QStringLiteral("RegisterStatusNotifierItem"));
    call << (registration_ == Registration::ObjectPath ? QString::fromLatin1(StatusNotifierItemAdaptor::kObjectPath)
                                                       : busName_);
    call.setAutoStartService(false);
    registrationCall_ = connection_.asyncCall(call);
    auto* pending = new QDBusPendingCallWatcher(*registrationCall_, this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        // (A later registration, after the watcher restarted, may be the one held.)
        if (registrationCall_ && registrationCall_->isFinished()) registrationCall_.reset();
        if (finished->isError())
            KVXLog::write(fmt::format("TrayStatusItem: the status notifier watcher refused the item: {}.\n",
                                      shown(finished->error().message())));
        // The next item's turn.
        QTimer::singleShot(0, QCoreApplication::instance(), &TrayStatusItem::registerInTurn);
    });
}

void TrayStatusItem::replaceHostMenu() {
    // The shell closes a menu whose button hides; the item shows again a
    // moment later, and its own menu opens once the shell has let go of the
    // pointer. The shell tells no position; in an X11 session the pointer is
    // on the icon the user just clicked, which becomes its known place.
    const std::optional<QPoint> click = MenuPlacement::livePointer();
    if (click && MenuPlacement::isUsable(*click, MenuPlacement::currentScreens())) lastActivation_ = *click;
    adaptor_->setStatus(QStringLiteral("Passive"));
    QTimer::singleShot(120, this, [this] { adaptor_->setStatus(QStringLiteral("Active")); });
    QTimer::singleShot(250, this, [this] { activateAtKnownPlace(); });
}

void TrayStatusItem::activate(int x, int y) {
    // Trays that know no position send (0, 0) or a point on no screen: the
    // menu then opens at the icon's last known place, which such a point
    // does not replace.
    const QPoint point(x, y);
    hostPoint_ = point;
    if (MenuPlacement::isUsable(point, MenuPlacement::currentScreens())) lastActivation_ = point;
    if (content()) content()->mouseDown();
    hostPoint_.reset();  // for this click only
}

void TrayStatusItem::activateAtKnownPlace() {
    hostPoint_.reset();
    if (content()) content()->mouseDown();
}

void TrayStatusItem::popUpMenu() {
    QMenu* menu = qtMenu();
    if (!menu || menu->isVisible()) return;
    // At the point the tray gave with this click, else at the icon's last
    // known place, else centred under the panel: never at the pointer, which
    // under Xwayland is wherever it last crossed an X window.
    const auto anchorAt = [](const std::optional<QPoint>& point) {
        return point ? std::optional(MenuAnchor{*point, QStringLiteral("pointer")}) : std::nullopt;
    };
    const QPoint at =
        MenuPlacement::topLeft(anchorAt(std::exchange(hostPoint_, std::nullopt)), anchorAt(lastActivation_),
                               menu->sizeHint(), MenuPlacement::currentScreens());
    if (content()) content()->menuWillOpen();
    menuOpen_ = true;
    contentChanged();
    QObject::disconnect(menuClosing_);
    menuClosing_ = connect(
        menu, &QMenu::aboutToHide, this,
        [this] {
            QObject::disconnect(menuClosing_);
            menuOpen_ = false;
            contentChanged();
            if (content()) content()->menuDidClose();
        },
        Qt::SingleShotConnection);
    menu->popup(at);
}

void TrayStatusItem::cancelMenuTracking() {
    QMenu* menu = qtMenu();
    if (menu && menu->isVisible()) menu->hide();
}

std::optional<KVXRect> TrayStatusItem::screenFrame() const {
    if (!lastActivation_) return std::nullopt;
    return KVXRect(lastActivation_->x(), lastActivation_->y(), thickness_, thickness_);
}

}  // namespace vantrel
