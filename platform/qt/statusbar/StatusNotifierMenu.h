#pragma once

// The bus menu (com.canonical.dbusmenu) of one tray item: a single entry,
// "Open Menu", that opens the item's own menu. Trays that show an item's bus
// menu themselves list it (GNOME's AppIndicator extension shows no item
// without a bus menu at all); the item's real menu is a QMenu of live rows
// the bus menu cannot carry, so the entry opens that one, where the tray last
// said the icon is (the entry's click carries no position).
// The layout never changes.

#include <QDBusArgument>
#include <QDBusContext>
#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <functional>

namespace vantrel {

// (ia{sv}): an entry's id and properties.
struct DBusMenuItem {
    int id = 0;
    QVariantMap properties;
};
using DBusMenuItemList = QList<DBusMenuItem>;

// (ias): an entry's id and the names of properties it lost.
struct DBusMenuItemKeys {
    int id = 0;
    QStringList names;
};
using DBusMenuItemKeysList = QList<DBusMenuItemKeys>;

// (ia{sv}av): an entry with its children, each child a variant holding the
// same structure.
struct DBusMenuLayout {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayout> children;
};

// (isvu): one event of EventGroup.
struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using DBusMenuEventList = QList<DBusMenuEvent>;

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItem& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemKeys& keys);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemKeys& keys);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayout& layout);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayout& layout);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event);

class StatusNotifierMenu : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    static constexpr const char* kInterface = "com.canonical.dbusmenu";
    static constexpr const char* kObjectPath = "/MenuBar";
    static constexpr int kRootId = 0;
    static constexpr int kOpenMenuId = 1;
    static constexpr const char* kOpenMenuLabel = "Open Menu";

    // Registers the D-Bus types above with Qt (once per process).
    static void registerTypes();

    explicit StatusNotifierMenu(QObject* parent = nullptr);

    // How long after a click on the entry the item's menu opens: trays close
    // their own menu first (GNOME's slides it away for 150 ms or so).
    static constexpr std::chrono::milliseconds kOpenDelay{400};

    // Called (from the event loop, kOpenDelay after the click) when the entry
    // is clicked.
    void setOpenHandler(std::function<void()> handler) { openHandler_ = std::move(handler); }
    // Called (from the event loop, at once) when the tray shows the bus menu
    // itself (the event "opened" of the root).
    void setShownHandler(std::function<void()> handler) { shownHandler_ = std::move(handler); }

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

    // The layout below `parentId` down to `recursionDepth` levels (-1: all),
    // each entry with the named properties (all of them for none).
    static DBusMenuLayout layoutOf(int parentId, int recursionDepth, const QStringList& propertyNames);
    static bool isKnownId(int id) { return id == kRootId || id == kOpenMenuId; }

    // The bus finds the types of these members by the names written here, so
    // they are spelled out in full (no aliases).
public slots:
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames, vantrel::DBusMenuLayout& layout);
    QList<vantrel::DBusMenuItem> GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames);
    QDBusVariant GetProperty(int id, const QString& name);
    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
    QList<int> EventGroup(const QList<vantrel::DBusMenuEvent>& events);
    bool AboutToShow(int id);
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

signals:
    void ItemsPropertiesUpdated(const QList<vantrel::DBusMenuItem>& updatedProperties,
                                const QList<vantrel::DBusMenuItemKeys>& removedProperties);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    static QVariantMap propertiesOf(int id, const QStringList& names);
    // Opens the menu for a click on the entry; false for an unknown id.
    bool handleEvent(int id, const QString& eventId);

    std::function<void()> openHandler_;
    std::function<void()> shownHandler_;
};

}  // namespace vantrel

Q_DECLARE_METATYPE(vantrel::DBusMenuItem)
Q_DECLARE_METATYPE(vantrel::DBusMenuItemKeys)
Q_DECLARE_METATYPE(vantrel::DBusMenuLayout)
Q_DECLARE_METATYPE(vantrel::DBusMenuEvent)
