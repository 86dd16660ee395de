#pragma once

// Stands in for the desktop's tray on the test's private session bus: a
// minimal org.kde.StatusNotifierWatcher on a bus connection of its own (so a
// test can start it after the items, or stop and restart it), which records
// every item registration and the items' NewIcon, NewToolTip and NewTitle signals,
// forgets items whose bus name goes away, and reads and clicks items (and
// their bus menus) the way a tray host does.
//
// The items usually live in the same process on the same thread, so every
// call to an item runs the event loop while it waits for the answer; a call
// that gets none ends after the call timeout (5 s unless set) as a failure.

#include <QDBusConnection>
#include <QDBusContext>
#include <QImage>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QDBusMessage;
class QDBusServiceWatcher;

namespace vantrel::test {

class StatusNotifierWatcherHost : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredStatusNotifierItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    struct Registration {
        QString sender;   // unique bus name of the caller
        QString service;  // the argument: a bus name or an object path
    };
    // The ToolTip property, (sa(iiay)ss).
    struct ToolTip {
        QString iconName;
        int images = -1;  // the number of images; -1 when the property could not be read
        QString title;
        QString description;
    };
    // An entry of a bus menu's layout, (ia{sv}av).
    struct MenuEntry {
        int id = -1;
        QVariantMap properties;
        std::vector<MenuEntry> children;
    };

    // Connects and takes the name org.kde.StatusNotifierWatcher.
    StatusNotifierWatcherHost();
    // Gives up the name and closes the connection.
    ~StatusNotifierWatcherHost() override;
    StatusNotifierWatcherHost(const StatusNotifierWatcherHost&) = delete;
    StatusNotifierWatcherHost& operator=(const StatusNotifierWatcherHost&) = delete;

    // Whether the host owns the watcher name.
    bool isServing() const { return serving_; }
    // Every RegisterStatusNotifierItem call, in order.
    const std::vector<Registration>& registrations() const { return registrations_; }
    // The items now registered (bus names, or sender + object path).
    QStringList registeredStatusNotifierItems() const { return items_; }
    bool isStatusNotifierHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    // NewIcon, NewToolTip and NewTitle signals received from the connection with this unique name.
    int newIconCount(const QString& sender) const { return newIcons_.value(sender, 0); }
    int newToolTipCount(const QString& sender) const { return newToolTips_.value(sender, 0); }
    int newTitleCount(const QString& sender) const { return newTitles_.value(sender, 0); }

    // An item's property of the org.kde.StatusNotifierItem interface; an
    // invalid variant (and the error text in `error`) when the call fails.
    QVariant itemProperty(const QString& service, const QString& name, QString* error = nullptr);
    QVariantMap allItemProperties(const QString& service);
    // The first image of IconPixmap, decoded from A, R, G, B bytes; a null
    // image when there is none or it is malformed.
    QImage iconPixmap(const QString& service);
    // The same of an IconPixmap value (a(iiay)) read by any caller.
    static QImage iconPixmapImage(const QVariant& value);
    QString iconName(const QString& service);
    ToolTip toolTip(const QString& service);
    // Calls a method of the item's bus menu (com.canonical.dbusmenu at the
    // path its Menu property names).
    QDBusMessage callMenu(const QString& service, const QString& method, const QVariantList& arguments);
    // The whole layout of the item's bus menu (GetLayout(0, -1, [])); none
    // when the call fails or the answer is malformed.
    std::optional<MenuEntry> menuLayout(const QString& service);
    // Calls Activate(x, y) or ContextMenu(x, y); false when the call fails.
    bool activate(const QString& service, int x, int y);
    bool contextMenu(const QString& service, int x, int y);

    // The unique name owning `name` on the bus; empty when none.
    QString ownerOf(const QString& name);

    // Runs at the start of every RegisterStatusNotifierItem call, before the
    // host starts following the item's bus name (as a busy tray may be
    // still handling the call when the item goes away).
    void setRegistrationHandler(std::function<void(const QString& service)> handler) {
        registrationHandler_ = std::move(handler);
    }

    // How long a call to an item waits for its answer.
    void setCallTimeout(std::chrono::milliseconds timeout) { callTimeout_ = timeout; }
    // Why the last call to an item failed (method, error name and text);
    // empty when it succeeded.
    const QString& lastError() const { return lastError_; }

public slots:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& service);

signals:
    Q_SCRIPTABLE void StatusNotifierItemRegistered(const QString& item);
    Q_SCRIPTABLE void StatusNotifierItemUnregistered(const QString& item);

private slots:
    void newIcon(const QDBusMessage& message);
    void newToolTip(const QDBusMessage& message);
    void newTitle(const QDBusMessage& message);

private:
    QDBusMessage callItem(const QString& service, const QString& interface, const QString& method,
                          const QVariantList& arguments);
    QDBusMessage callObject(const QString& service, const QString& path, const QString& interface,
                            const QString& method, const QVariantList& arguments);
    void itemVanished(const QString& service);

    QString connectionName_;
    QDBusConnection connection_;
    QDBusServiceWatcher* itemWatcher_ = nullptr;  // owned by this object
    bool serving_ = false;
    std::vector<Registration> registrations_;
    QStringList items_;
    QMap<QString, int> newIcons_;
    QMap<QString, int> newToolTips_;
    QMap<QString, int> newTitles_;
    std::function<void(const QString&)> registrationHandler_;
    std::chrono::milliseconds callTimeout_{5000};
    QString lastError_;
};

}  // namespace vantrel::test
