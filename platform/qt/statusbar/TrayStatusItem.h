#pragma once

// One status item of the tray backend: a StatusNotifierItem of its own on the
// session bus, with its own bus connection and bus name, registering with the
// desktop's org.kde.StatusNotifierWatcher whenever one is there.
//
// Trays squeeze every icon into a square, so the item publishes a square
// icon of the bar's thickness: the item's name with its level or value
// (TrayIcon), or the content's compact form for contents without a name
// (IconPixmap, and a PNG file named in IconName, both made only when a host
// reads them), the item's values as its tool tip, and a minimal bus menu
// whose one entry opens the item's own menu (StatusNotifierMenu).

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QPoint>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/statusbar/QtStatusItem.h"
#include "platform/qt/statusbar/StatusNotifierItemAdaptor.h"

class QDBusServiceWatcher;

namespace vantrel {

class StatusNotifierMenu;
class TrayIconFolder;

class TrayStatusItem : public QObject, public QtStatusItem {
    Q_OBJECT

public:
    static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
    static constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";

    // How the item registers with the watcher: by its bus name, or by its
    // object path (the watcher takes the caller's unique name with it).
    // GNOME's AppIndicator extension (the only watcher that wants paths)
    // puts each new item to the left of those before it, and opens the bus
    // menu on a left click: there items register last first, so that they
    // stand in their order, and a click that opens the bus menu hides the
    // item for a moment (which closes the shell's menu) and opens the item's
    // own menu instead.
    enum class Registration { BusName, ObjectPath };
    // How long an item waits at most for the items made before it to
    // register first: items register one after another in the order they
    // were made (the stored order), as trays list them in the order they
    // come.
    static constexpr int kOrderWaitMilliseconds = 3000;

    // The item's Title among `count` items at `position` (from 0) of the
    // stored order, with its short name (may be empty): "Vantrel" alone,
    // else "Vantrel 2: MEM". Plasma's tray sorts the items of a category by
    // title (locale-aware), whatever order they registered in, so the
    // titles sort in the stored order by plain and by locale-aware
    // comparison alike: the position's figures are padded to the widest.
    static QString titleFor(std::size_t position, std::size_t count, const std::string& label);

    // `iconFolder` may be null: the item then publishes no icon file.
    TrayStatusItem(double thickness, std::shared_ptr<TrayIconFolder> iconFolder,
                   Registration registration = Registration::BusName);
    ~TrayStatusItem() override;

    void setAutosaveName(const std::string& name) override;
    void popUpMenu() override;
    void cancelMenuTracking() override;
    // The square icon at the last click's usable point, where one came.
    std::optional<KVXRect> screenFrame() const override;

    // "org.kde.StatusNotifierItem-<pid>-<n>", owned by the item's connection.
    const QString& busName() const { return busName_; }
    // The square icon as the item draws it now: the content's name and level
    // (TrayIcon), else its compact form, else its title, in the strip
    // colours (a null image for an unusable size).
    QImage renderSquare(double devicePixelRatio) const;
    // Whether the item is on the bus (object and name).
    bool isOnBus() const { return onBus_; }

protected:
    void contentChanged() override;

private:
    void publish();
    // The items whose content changed in this turn of the event loop, and
    // the one call that publishes them all.
    static std::vector<TrayStatusItem*>& itemsToPublish();
    static void publishChangedItems();
    // The icon of the last published image, made when a host first asks.
    StatusNotifierPixmapList currentPixmaps();
    QString currentIconFile();
    // The last published image without premultiplied alpha, as both forms want it.
    const QImage& straightImage();
    void watcherAppeared();
    void watcherVanished();
    void registerWithWatcher();
    // Sends the registration of the next item whose turn it is, unless one
    // is still on its way.
    static void registerInTurn();
    static std::vector<TrayStatusItem*>& allItems();
    bool readyToRegister() const { return onBus_ && watcherPresent_ && published_; }
    void sendRegistration();
    // The shell showed the bus menu: hide the item for a moment, then open its menu.
    void replaceHostMenu();
    // Gives up the item's bus name and closes its connection, once the
    // watcher has answered a registration still on its way.
    void releaseBusName();
    // A click the tray sent, at the icon's point on screen.
    void activate(int x, int y);
    // A click without a position (the bus menu's entry): the menu opens at
    // the icon's last known place.
    void activateAtKnownPlace();
    void updateId();
    // The title by the item's place among all items and its short name.
    void updateTitle();
    static void updateAllTitles();

    const int number_;
    const double thickness_;
    const Registration registration_;
    const QString connectionName_;
    const QString busName_;
    QDBusConnection connection_;
    StatusNotifierItemAdaptor* adaptor_ = nullptr;  // owned by this object
    StatusNotifierMenu* busMenu_ = nullptr;         // owned by this object
    bool busMenuExported_ = false;
    int colorsObserver_ = 0;
    QDBusServiceWatcher* serviceWatcher_ = nullptr;  // owned by this object
    std::shared_ptr<TrayIconFolder> iconFolder_;
    int imageGeneration_ = 0;  // counts published images
    int straightGeneration_ = 0;
    QImage straight_;
    int pixmapGeneration_ = 0;
    StatusNotifierPixmapList pixmaps_;
    int fileGeneration_ = 0;
    int fileSlot_ = 1;  // the alternating icon file last written (0 or 1)
    QString iconFile_;
    bool iconFileFailureLogged_ = false;
    bool onBus_ = false;
    bool publishScheduled_ = false;
    bool published_ = false;
    QImage lastImage_;  // the image last published
    bool watcherPresent_ = false;
    bool registered_ = false;
    // The RegisterStatusNotifierItem call not yet answered, if any.
    std::optional<QDBusPendingCall> registrationCall_;
    // The last usable point a click came with (the icon's place), and the
    // point of the click being handled, usable or not.
    std::optional<QPoint> lastActivation_;
    std::optional<QPoint> hostPoint_;
    QElapsedTimer age_;
    bool menuOpen_ = false;
    QMetaObject::Connection menuClosing_;
};

}  // namespace vantrel
