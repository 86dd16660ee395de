// The stand-in tray's calls to items: an item that never answers makes a call
// fail with its reason once the call timeout has passed, instead of keeping
// the test waiting; the next answered call succeeds again.

#include "tests/platform/qt/StatusNotifierWatcherHost.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "tests/platform/qt/QtTestApplication.h"

using vantrel::test::StatusNotifierWatcherHost;

namespace {

// An item at /StatusNotifierItem on a connection of its own that answers
// every property read with the same icon name and every other call with an
// empty reply, or, while silent, answers nothing at all.
class SilentableItem : public QDBusVirtualObject {
public:
    static constexpr const char* kIconName = "silentable-item-icon";

    SilentableItem()
        : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("silentable-item"))) {
        registered_ = connection_.registerVirtualObject(QStringLiteral("/StatusNotifierItem"), this);
    }
    ~SilentableItem() override {
        connection_.unregisterObject(QStringLiteral("/StatusNotifierItem"));
        connection_ = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(QStringLiteral("silentable-item"));
    }
    SilentableItem(const SilentableItem&) = delete;
    SilentableItem& operator=(const SilentableItem&) = delete;

    bool isRegistered() const { return registered_; }
    QString service() const { return connection_.baseService(); }
    void setSilent(bool silent) { silent_ = silent; }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (silent_) return true;
        if (message.member() == QLatin1String("Get"))
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QString::fromLatin1(kIconName)))));
        else
            connection.send(message.createReply());
        return true;
    }

private:
    QDBusConnection connection_;
    bool registered_ = false;
    std::atomic<bool> silent_{false};
};

}  // namespace

TEST(StatusNotifierWatcherHostTest, ACallThatGetsNoAnswerFailsWithItsReasonAfterTheTimeout) {
    vantrel::test::qtTestApplication();
    SilentableItem item;
    ASSERT_TRUE(item.isRegistered());
    StatusNotifierWatcherHost host;
    host.setCallTimeout(std::chrono::milliseconds(200));

    struct Case {
        const char* call;
        const char* method;  // the D-Bus method named in the error
        std::function<bool(StatusNotifierWatcherHost&, const QString&)> succeeds;
    };
    const Case cases[] = {
        {"iconName", "Get",
         [](StatusNotifierWatcherHost& h, const QString& s) { return h.iconName(s) == SilentableItem::kIconName; }},
        {"itemProperty", "Get",
         [](StatusNotifierWatcherHost& h, const QString& s) { return h.itemProperty(s, "IconName").isValid(); }},
        {"activate", "Activate", [](StatusNotifierWatcherHost& h, const QString& s) { return h.activate(s, 1, 2); }},
        {"contextMenu", "ContextMenu",
         [](StatusNotifierWatcherHost& h, const QString& s) { return h.contextMenu(s, 1, 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        item.setSilent(true);
        EXPECT_FALSE(c.succeeds(host, item.service()));
        EXPECT_TRUE(host.lastError().startsWith(QLatin1String(c.method) + QLatin1Char(':')))
            << host.lastError().toStdString();

        item.setSilent(false);
        EXPECT_TRUE(c.succeeds(host, item.service())) << host.lastError().toStdString();
        EXPECT_TRUE(host.lastError().isEmpty()) << host.lastError().toStdString();
    }
}
