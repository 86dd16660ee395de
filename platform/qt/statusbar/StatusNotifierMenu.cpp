/*
 * Serves a fixed two-entry com.canonical.dbusmenu tree: a root whose only child is one entry that
 * opens the item's own menu. Hosts read the layout and properties through GetLayout,
 * GetGroupProperties and GetProperty, which all build their answers from propertiesOf. Events go
 * through handleEvent, which runs the item's handlers on a timer rather than at once. Calls from
 * D-Bus that name an unknown id get an InvalidArgs error reply, and registerTypes must run before
 * the first call arrives.
 */
#include "platform/qt/statusbar/StatusNotifierMenu.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QTimer>
#include <mutex>

namespace vantrel {

// Marshalled as (ia{sv}): the id and its property map.
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItem& item) {
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItem& item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

// Marshalled as (ias): the id and the names of the properties removed from it.
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemKeys& keys) {
    argument.beginStructure();
    argument << keys.id << keys.names;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemKeys& keys) {
    argument.beginStructure();
    argument >> keys.id >> keys.names;
    argument.endStructure();
    return argument;
}

// Marshalled as (ia{sv}av): each child is wrapped in a variant, and the child carries its own
// children in turn.
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayout& layout) {
    argument.beginStructure();
    argument << layout.id << layout.properties;
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const DBusMenuLayout& child : layout.children) argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayout& layout) {
    argument.beginStructure();
    argument >> layout.id >> layout.properties;
    layout.children.clear();
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        // A child is a variant holding the structure, which arrives undecoded.
        const QVariant value = child.variant();
        // A child that is not a structure is skipped rather than decoded.
        if (value.canConvert<QDBusArgument>()) {
            DBusMenuLayout decoded;
            value.value<QDBusArgument>() >> decoded;
            layout.children.push_back(decoded);
        }
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

// Marshalled as (isvu): id, event name, data and timestamp.
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event) {
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event) {
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

void StatusNotifierMenu::registerTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The bus looks the members' argument types up by name: every one is
        // registered before the first call comes.
        qRegisterMetaType<QDBusVariant>();
        qDBusRegisterMetaType<DBusMenuItem>();
        qDBusRegisterMetaType<DBusMenuItemList>();
        qDBusRegisterMetaType<DBusMenuItemKeys>();
        qDBusRegisterMetaType<DBusMenuItemKeysList>();
        qDBusRegisterMetaType<DBusMenuLayout>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<DBusMenuEventList>();
    });
}

StatusNotifierMenu::StatusNotifierMenu(QObject* parent) : QObject(parent) { registerTypes(); }

// Unknown ids get an empty map. An empty names list means every property; otherwise only the asked
// names that exist are kept, so asking for "label" and "icon-name" on the entry yields only
// "label".
QVariantMap StatusNotifierMenu::propertiesOf(int id, const QStringList& names) {
    QVariantMap all;
    if (id == kRootId) {
        all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    } else if (id == kOpenMenuId) {
        all.insert(QStringLiteral("label"), QString::fromLatin1(kOpenMenuLabel));
        all.insert(QStringLiteral("enabled"), true);
        all.insert(QStringLiteral("visible"), true);
    }
    if (names.isEmpty()) return all;
    QVariantMap asked;
    for (const QString& name : names)
        if (all.contains(name)) asked.insert(name, all.value(name));
    return asked;
}

// A depth of 0 gives the root without children; any other depth, including -1 for all levels, adds
// the single entry. The entry is not the root, so the recursion stops there.
DBusMenuLayout StatusNotifierMenu::layoutOf(int parentId, int recursionDepth, const QStringList& propertyNames) {
    DBusMenuLayout layout;
    layout.id = parentId;
    layout.properties = propertiesOf(parentId, propertyNames);
    if (parentId == kRootId && recursionDepth != 0)
        layout.children.push_back(layoutOf(kOpenMenuId, recursionDepth - 1, propertyNames));
    return layout;
}

// The revision stays at 1 because the layout never changes; an unknown parent gets revision 0 and
// an empty layout.
uint StatusNotifierMenu::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                                   DBusMenuLayout& layout) {
    if (!isKnownId(parentId)) {
        if (calledFromDBus()) sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No menu entry %1").arg(parentId));
        return 0;
    }
    layout = layoutOf(parentId, recursionDepth, propertyNames);
    return 1;  // the layout's revision: it never changes
}

// Unknown ids are dropped silently rather than reported.
DBusMenuItemList StatusNotifierMenu::GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames) {
    DBusMenuItemList items;
    for (int id : ids)
        if (isKnownId(id)) items.push_back({id, propertiesOf(id, propertyNames)});
    return items;
}

// Asks for every property, then checks the one named; a missing one yields an error reply and an
// empty string.
QDBusVariant StatusNotifierMenu::GetProperty(int id, const QString& name) {
    const QVariantMap properties = propertiesOf(id, {});
    if (!properties.contains(name)) {
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs,
                           QStringLiteral("No property %1 of menu entry %2").arg(name).arg(id));
        return QDBusVariant(QVariant(QString()));
    }
    return QDBusVariant(properties.value(name));
}

// False only for an unknown id, so an event that changes nothing still counts as handled.
bool StatusNotifierMenu::handleEvent(int id, const QString& eventId) {
    if (!isKnownId(id)) return false;
    // The tray showing the bus menu is told to the item (which may close
    // the tray's menu and open its own). A click on the entry opens the
    // item's menu once the tray has closed its own: a menu that pops up
    // while the tray's still holds the pointer gets no grab, and either
    // closes at once or never closes. Hovering and closing change nothing.
    if (id == kRootId && eventId == QLatin1String("opened") && shownHandler_)
        QTimer::singleShot(0, this, [this] {
            if (shownHandler_) shownHandler_();
        });
    // The delay lets the tray's menu finish closing before the item's menu opens.
    if (id == kOpenMenuId && eventId == QLatin1String("clicked") && openHandler_)
        QTimer::singleShot(kOpenDelay, this, [this] {
            // The handler is checked again because it may have been cleared while the timer
            // waited.
            if (openHandler_) openHandler_();
        });
    return true;
}

// The data and timestamp are not used.
void StatusNotifierMenu::Event(int id, const QString& eventId, const QDBusVariant&, uint) {
    if (!handleEvent(id, eventId) && calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No menu entry %1").arg(id));
}

// Returns the ids not handled. The call fails as a whole only when every event is unknown: with
// three events and one unknown id, that id is returned and no error is sent.
QList<int> StatusNotifierMenu::EventGroup(const DBusMenuEventList& events) {
    QList<int> unknown;
    for (const DBusMenuEvent& event : events)
        if (!handleEvent(event.id, event.eventId)) unknown.push_back(event.id);
    if (!events.isEmpty() && unknown.size() == events.size() && calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No menu entry of the events"));
    return unknown;
}

bool StatusNotifierMenu::AboutToShow(int id) {
    if (!isKnownId(id) && calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No menu entry %1").arg(id));
    return false;  // nothing to update: the layout is fixed
}

// No entry ever needs an update, so the list of updated ids is always empty; only unknown ids are
// reported in idErrors.
QList<int> StatusNotifierMenu::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
    idErrors.clear();
    for (int id : ids)
        if (!isKnownId(id)) idErrors.push_back(id);
    return {};
}

}  // namespace vantrel
