/*
 * Implements the test tray watcher. The constructor opens a separately named session-bus
 * connection, subscribes to the item signals from any sender, and then exports this object as
 * org.kde.StatusNotifierWatcher. The destructor undoes those steps before closing that connection.
 * RegisterStatusNotifierItem records every call, keeps each new item once and watches the bus name
 * it lives on, so that itemVanished can drop it. Every query to an item goes through callObject,
 * which runs a local event loop until the answer or a deadline and sets lastError_. The property
 * readers decode the raw QDBusArgument structures by hand and return empty values on any mismatch.
 */
#include "tests/platform/qt/StatusNotifierWatcherHost.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>
#include <QtGlobal>

namespace vantrel::test {

namespace {

constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
// Time the bus gets beyond a call's timeout to deliver its timeout error.
constexpr std::chrono::milliseconds kCallGrace(1000);

// Counts up from 1, so each host gets its own connection name; connectToBus would hand back the
// already open connection if a name were reused.
int hostNumber() {
    static int counter = 0;
    return ++counter;
}

}  // namespace

StatusNotifierWatcherHost::StatusNotifierWatcherHost()
    : connectionName_(QStringLiteral("status-notifier-watcher-host-%1").arg(hostNumber())),
      connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_)) {
    // Without a bus, itemWatcher_ stays null and serving_ stays false, so isServing() reports the
    // failure.
    if (!connection_.isConnected()) return;
    // Only unregistrations are needed: they tell itemVanished that a watched name has lost its
    // owner.
    itemWatcher_ = new QDBusServiceWatcher(this);
    itemWatcher_->setConnection(connection_);
    itemWatcher_->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(itemWatcher_, &QDBusServiceWatcher::serviceUnregistered, this,
            [this](const QString& service) { itemVanished(service); });
    // Empty service and path match these signals from every sender and object; the slots then
    // count them per sender's unique name.
    connection_.connect(QString(), QString(), QLatin1String(kItemInterface), QStringLiteral("NewIcon"), this,
                        SLOT(newIcon(QDBusMessage)));
    connection_.connect(QString(), QString(), QLatin1String(kItemInterface), QStringLiteral("NewToolTip"), this,
                        SLOT(newToolTip(QDBusMessage)));
    connection_.connect(QString(), QString(), QLatin1String(kItemInterface), QStringLiteral("NewTitle"), this,
                        SLOT(newTitle(QDBusMessage)));
    // The && means the name is requested only after the export succeeded; serving_ is false if
    // either step fails, for example when another connection already owns the watcher name.
    serving_ =
        connection_.registerObject(QLatin1String(kWatcherPath), this,
                                   QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals |
                                       QDBusConnection::ExportScriptableProperties) &&
        connection_.registerService(QLatin1String(kWatcherService));
}

StatusNotifierWatcherHost::~StatusNotifierWatcherHost() {
    if (connection_.isConnected()) {
        connection_.unregisterService(QLatin1String(kWatcherService));
        connection_.unregisterObject(QLatin1String(kWatcherPath));
        connection_.disconnect(QString(), QString(), QLatin1String(kItemInterface), QStringLiteral("NewIcon"), this,
                               SLOT(newIcon(QDBusMessage)));
        connection_.disconnect(QString(), QString(), QLatin1String(kItemInterface), QStringLiteral("NewToolTip"), this,
                               SLOT(newToolTip(QDBusMessage)));
        connection_.disconnect(QString(), QString(), QLatin1String(kItemInterface), QStringLiteral("NewTitle"), this,
                               SLOT(newTitle(QDBusMessage)));
    }
    // Deleted here, while the connection it watches is still open, rather than later with this
    // object's other children.
    delete itemWatcher_;
    // Dropping this object's handle first leaves disconnectFromBus to close the named connection
    // itself.
    connection_ = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(connectionName_);
}

void StatusNotifierWatcherHost::RegisterStatusNotifierItem(const QString& service) {
    // QDBusContext exposes the incoming call, whose service is the caller's unique name.
    const QString sender = message().service();
    registrations_.push_back({sender, service});
    // The handler runs before the duplicate check, so it sees repeated registrations too.
    if (registrationHandler_) registrationHandler_(service);
    // A path names an object of the caller; a bus name is the item itself.
    const QString item = service.startsWith(QLatin1Char('/')) ? sender + service : service;
    // A repeated registration stays in registrations_ but adds no second watch and emits no
    // signal.
    if (items_.contains(item)) return;
    items_.append(item);
    // For a path, the caller's connection is watched, since the object goes away with it.
    itemWatcher_->addWatchedService(service.startsWith(QLatin1Char('/')) ? sender : service);
    emit StatusNotifierItemRegistered(item);
}

void StatusNotifierWatcherHost::itemVanished(const QString& service) {
    itemWatcher_->removeWatchedService(service);
    // Walks backwards so removeAt never shifts an entry that has not been visited yet.
    for (qsizetype i = items_.size() - 1; i >= 0; --i) {
        const QString item = items_[i];
        // The '/' makes ":1.42" remove ":1.42/StatusNotifierItem" but not
        // ":1.420/StatusNotifierItem".
        if (item == service || item.startsWith(service + QLatin1Char('/'))) {
            items_.removeAt(i);
            emit StatusNotifierItemUnregistered(item);
        }
    }
}

// A sender never seen reads as 0 through value's default.
void StatusNotifierWatcherHost::newIcon(const QDBusMessage& message) { ++newIcons_[message.service()]; }

void StatusNotifierWatcherHost::newToolTip(const QDBusMessage& message) { ++newToolTips_[message.service()]; }

void StatusNotifierWatcherHost::newTitle(const QDBusMessage& message) { ++newTitles_[message.service()]; }

QDBusMessage StatusNotifierWatcherHost::callItem(const QString& service, const QString& interface,
                                                 const QString& method, const QVariantList& arguments) {
    return callObject(service, QLatin1String(kItemPath), interface, method, arguments);
}

QDBusMessage StatusNotifierWatcherHost::callObject(const QString& service, const QString& path,
                                                   const QString& interface, const QString& method,
                                                   const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    // The item may be served by this very thread: the event loop keeps running
    // while the call waits. Not QDBusConnection::call with BlockWithGui: Qt 6.4
    // looks for the answer there and only then starts listening for it, without
    // a lock, so an answer that the bus thread takes in between is never seen
    // and the call waits for ever (no timeout is left to end it). A pending
    // call watcher starts listening under the lock. Its signal also comes after
    // the item's signals sent before the answer, which the callers rely on.
    QDBusPendingCallWatcher watcher(connection_.asyncCall(call, static_cast<int>(callTimeout_.count())));
    // The flag tells a real answer apart from the fallback timer ending the loop.
    QEventLoop loop;
    bool answered = false;
    connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, [&] {
        answered = true;
        loop.quit();
    });
    // The bus ends an unanswered call after the timeout; this ends the wait
    // even if that error never arrives.
    QTimer::singleShot(callTimeout_ + kCallGrace, &loop, &QEventLoop::quit);
    // Input events are held back, but every other event, including D-Bus calls to items served on
    // this thread, keeps being handled.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // With the default timeout the made-up error reads "within 6000 ms" (5000 plus the 1000 ms
    // grace). Callers then treat it like any other failed call.
    const QDBusMessage reply =
        answered ? watcher.reply()
                 : QDBusMessage::createError(QDBusError::Timeout, QStringLiteral("no answer to %1 from %2 within %3 ms")
                                                                      .arg(method, service)
                                                                      .arg((callTimeout_ + kCallGrace).count()));
    // Overwritten on every call, so a success clears the previous failure.
    lastError_ = reply.type() == QDBusMessage::ErrorMessage
                     ? QStringLiteral("%1: %2 %3").arg(method, reply.errorName(), reply.errorMessage())
                     : QString();
    return reply;
}

QVariant StatusNotifierWatcherHost::itemProperty(const QString& service, const QString& name, QString* error) {
    const QDBusMessage reply = callItem(service, QLatin1String(kPropertiesInterface), QStringLiteral("Get"),
                                        {QLatin1String(kItemInterface), name});
    // Properties.Get answers with exactly one variant; any other answer counts as a failure.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
        !reply.arguments()[0].canConvert<QDBusVariant>()) {
        if (error) *error = reply.errorName() + QLatin1Char(' ') + reply.errorMessage();
        return {};
    }
    return reply.arguments()[0].value<QDBusVariant>().variant();
}

// GetAll's a{sv} arrives as an unconverted QDBusArgument and is streamed into the map. A failed
// call also returns an empty map.
QVariantMap StatusNotifierWatcherHost::allItemProperties(const QString& service) {
    const QDBusMessage reply = callItem(service, QLatin1String(kPropertiesInterface), QStringLiteral("GetAll"),
                                        {QLatin1String(kItemInterface)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return {};
    const QVariant answer = reply.arguments()[0];
    if (answer.metaType() != QMetaType::fromType<QDBusArgument>()) return {};
    QVariantMap properties;
    answer.value<QDBusArgument>() >> properties;
    return properties;
}

QImage StatusNotifierWatcherHost::iconPixmap(const QString& service) {
    return iconPixmapImage(itemProperty(service, QStringLiteral("IconPixmap")));
}

QImage StatusNotifierWatcherHost::iconPixmapImage(const QVariant& value) {
    if (value.metaType() != QMetaType::fromType<QDBusArgument>()) return {};
    const QDBusArgument argument = value.value<QDBusArgument>();
    // The signature is checked before reading, so a value of another shape is never half-read.
    if (argument.currentSignature() != QLatin1String("a(iiay)")) return {};
    int width = 0;
    int height = 0;
    QByteArray bytes;
    argument.beginArray();
    const bool empty = argument.atEnd();
    if (!empty) {
        argument.beginStructure();
        argument >> width >> height >> bytes;
        argument.endStructure();
    }
    // The array is closed even when it is empty, which keeps the argument's begin and end calls
    // balanced. Any images after the first are left unread.
    argument.endArray();
    if (empty) return {};
    // The product is taken in qsizetype, so even 32767 × 32767 × 4 does not overflow int. A 2 × 3
    // image, for example, needs exactly 24 bytes.
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767 ||
        bytes.size() != static_cast<qsizetype>(width) * height * 4)
        return {};
    QImage image(width, height, QImage::Format_ARGB32);
    const auto* in = reinterpret_cast<const uchar*>(bytes.constData());
    for (int y = 0; y < height; ++y) {
        // Each pixel's bytes are A, R, G, B. qRgba takes red, green, blue, then alpha, so in[0]
        // goes last.
        for (int x = 0; x < width; ++x, in += 4) image.setPixel(x, y, qRgba(in[1], in[2], in[3], in[0]));
    }
    return image;
}

QString StatusNotifierWatcherHost::iconName(const QString& service) {
    return itemProperty(service, QStringLiteral("IconName")).toString();
}

StatusNotifierWatcherHost::ToolTip StatusNotifierWatcherHost::toolTip(const QString& service) {
    ToolTip toolTip;
    const QVariant value = itemProperty(service, QStringLiteral("ToolTip"));
    // images stays -1 when the property cannot be read or has another shape; otherwise it is the
    // number of array entries.
    if (value.metaType() != QMetaType::fromType<QDBusArgument>()) return toolTip;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("(sa(iiay)ss)")) return toolTip;
    int images = 0;
    argument.beginStructure();
    argument >> toolTip.iconName;
    argument.beginArray();
    // Each image must be streamed through to reach the title and description after the array; only
    // the count is kept.
    while (!argument.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray bytes;
        argument.beginStructure();
        argument >> width >> height >> bytes;
        argument.endStructure();
        ++images;
    }
    argument.endArray();
    argument >> toolTip.title >> toolTip.description;
    argument.endStructure();
    toolTip.images = images;
    return toolTip;
}

QDBusMessage StatusNotifierWatcherHost::callMenu(const QString& service, const QString& method,
                                                 const QVariantList& arguments) {
    QString error;
    const QVariant path = itemProperty(service, QStringLiteral("Menu"), &error);
    // When Get succeeded but Menu is not an object path, this error comes back while lastError_
    // stays empty.
    if (path.metaType() != QMetaType::fromType<QDBusObjectPath>())
        return QDBusMessage::createError(QDBusError::InvalidArgs, QStringLiteral("no Menu path: ") + error);
    return callObject(service, path.value<QDBusObjectPath>().path(), QStringLiteral("com.canonical.dbusmenu"), method,
                      arguments);
}

namespace {

// Decodes one (ia{sv}av) entry with its children, each in a variant.
bool decodeMenuEntry(const QDBusArgument& argument, StatusNotifierWatcherHost::MenuEntry& entry) {
    // A signature mismatch returns false without reading anything. A bad child, at any depth, is
    // skipped and marks the whole entry malformed. Decoding still runs to the end so the enclosing
    // array stays balanced.
    if (argument.currentSignature() != QLatin1String("(ia{sv}av)")) return false;
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.beginArray();
    bool wellFormed = true;
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        const QVariant inner = child.variant();
        StatusNotifierWatcherHost::MenuEntry decoded;
        if (inner.metaType() != QMetaType::fromType<QDBusArgument>() ||
            !decodeMenuEntry(inner.value<QDBusArgument>(), decoded)) {
            wellFormed = false;
            continue;
        }
        entry.children.push_back(decoded);
    }
    argument.endArray();
    argument.endStructure();
    return wellFormed;
}

}  // namespace

std::optional<StatusNotifierWatcherHost::MenuEntry> StatusNotifierWatcherHost::menuLayout(const QString& service) {
    // The arguments are the root entry 0, depth -1 and an empty property list, which ask for the
    // full tree with every property. The reply carries a revision followed by the layout.
    const QDBusMessage reply = callMenu(service, QStringLiteral("GetLayout"), {0, -1, QStringList()});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) return std::nullopt;
    const QVariant layout = reply.arguments()[1];
    if (layout.metaType() != QMetaType::fromType<QDBusArgument>()) return std::nullopt;
    MenuEntry root;
    if (!decodeMenuEntry(layout.value<QDBusArgument>(), root)) return std::nullopt;
    return root;
}

bool StatusNotifierWatcherHost::activate(const QString& service, int x, int y) {
    // Only the reply type counts; the details of a failure are in lastError().
    return callItem(service, QLatin1String(kItemInterface), QStringLiteral("Activate"), {x, y}).type() ==
           QDBusMessage::ReplyMessage;
}

bool StatusNotifierWatcherHost::contextMenu(const QString& service, int x, int y) {
    return callItem(service, QLatin1String(kItemInterface), QStringLiteral("ContextMenu"), {x, y}).type() ==
           QDBusMessage::ReplyMessage;
}

// Asks the bus daemon for the owner. The result is empty when there is no bus interface or the
// name has no owner, because then the reply is invalid.
QString StatusNotifierWatcherHost::ownerOf(const QString& name) {
    QDBusConnectionInterface* bus = connection_.interface();
    if (!bus) return {};
    const QDBusReply<QString> owner = bus->serviceOwner(name);
    return owner.isValid() ? owner.value() : QString();
}

}  // namespace vantrel::test
