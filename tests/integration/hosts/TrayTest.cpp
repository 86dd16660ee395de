// The agent's items in real trays on a private X display: XFCE's panel
// systray and GNOME Shell's AppIndicator extension, each with its own session
// bus. Trays squeeze every icon into a square, so an item shows its compact
// form at the bar's thickness: the test finds it in a screenshot of the panel
// at that size, in light text on the dark panel, clicks it as a user does and
// sees the item's own menu open and stay open while its rows refresh. The
// item's one bus-menu entry opens that menu too. In LXQt's stock dark theme
// several items show their names readably, in the stored order at every
// start, with their values in their tool tips, and a run of vantrel-strip
// from a terminal leaves them in the tray.
//
// With VANTREL_UPDATE_SCREENSHOTS set, the panels are also saved to
// docs/screenshots/tray-xfce.png, tray-gnome.png and tray-lxqt-dark.png for
// the README.

#include <gtest/gtest.h>

#include <QColor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <cstdlib>
#include <QProcessEnvironment>
#include <QRect>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "tests/integration/AgentProcess.h"
#include "tests/integration/XDisplaySession.h"
#include "tests/integration/hosts/DesktopThemes.h"
#include "tests/integration/hosts/StripPicture.h"
#include "tests/platform/qt/StatusNotifierWatcherHost.h"
#include "tests/support/BusyProcessor.h"
#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

constexpr int kThickness = 22;  // the tray bar's thickness: the icon's side
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kAppIndicatorExtension = "ubuntu-appindicators@ubuntu.com";

// The processor item with a label and a graph: its compact form is the graph,
// a square frame in the text colour.
constexpr const char* kProcessorStrip = R"(
<key>ProcessorTopic-IsActive</key><true/>
<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXGraphMenuBarCell:1N</string></array>)";

double lightness(QRgb pixel) { return QColor(pixel).lightnessF(); }

// The bounding box of the pixels of `area` that are lighter than `ground` by
// more than `margin` (0 to 1).
QRect lighterThan(const QImage& image, const QRect& area, double ground, double margin) {
    QRect box;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (lightness(image.pixel(x, y)) > ground + margin) box |= QRect(x, y, 1, 1);
    return box;
}

// The bounding box of the pixels that differ between two images of one size.
QRect changed(const QImage& before, const QImage& after, const QRect& area) {
    QRect box;
    const QRect inside = area.intersected(before.rect()).intersected(after.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y)) box |= QRect(x, y, 1, 1);
    return box;
}

// The desktop's session bus, as the test process sees it.
class SessionBus {
public:
    explicit SessionBus(const QString& address)
        : name_(QStringLiteral("tray-test-session")), connection_(QDBusConnection::connectToBus(address, name_)) {}
    ~SessionBus() {
        connection_ = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(name_);
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool isConnected() const { return connection_.isConnected(); }
    bool hasOwner(const QString& name) {
        const QDBusMessage reply = call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"), {name});
        return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
    }
    QVariant property(const QString& service, const QString& path, const QString& interface, const QString& name) {
        const QDBusMessage reply = call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        return reply.arguments()[0].value<QDBusVariant>().variant();
    }
    // The items the desktop's watcher holds: "service" or "service/path" each.
    QStringList registeredItems() {
        return property(QString::fromLatin1(kWatcher), QStringLiteral("/StatusNotifierWatcher"),
                        QString::fromLatin1(kWatcher), QStringLiteral("RegisteredStatusNotifierItems"))
            .toStringList();
    }
    QVariant itemProperty(const QString& item, const QString& name) {
        // Watchers name an item registered by path "SERVICE/PATH" (KDE's) or
        // "SERVICE@/PATH" (GNOME's).
        const qsizetype slash = item.indexOf(QLatin1Char('/'));
        QString service = slash < 0 ? item : item.left(slash);
        if (service.endsWith(QLatin1Char('@'))) service.chop(1);
        const QString path = slash < 0 ? QStringLiteral("/StatusNotifierItem") : item.mid(slash);
        return property(service, path, QStringLiteral("org.kde.StatusNotifierItem"), name);
    }
    // The item's first IconPixmap image; null when there is none.
    QImage iconPixmap(const QString& item) {
        return StatusNotifierWatcherHost::iconPixmapImage(itemProperty(item, QStringLiteral("IconPixmap")));
    }

private:
    QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                      const QVariantList& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        message.setAutoStartService(false);
        return connection_.call(message, QDBus::Block, 5000);  // answered by other processes
    }

    QString name_;
    QDBusConnection connection_;
};

// The lit pixels of the icon as published: opaque and light.
QRect litPixels(const QImage& icon) {
    QRect box;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            if (qAlpha(icon.pixel(x, y)) > 128 && lightness(icon.pixel(x, y)) > 0.5) box |= QRect(x, y, 1, 1);
    return box;
}

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtTestApplication();
        if (test::machineIdentifier().empty()) GTEST_SKIP() << "no /etc/machine-id";
    }

    void skipWithout(const QStringList& tools, const char* packages) {
        if (const QStringList missing = test::XDisplaySession::missingTools(tools); !missing.isEmpty())
            GTEST_SKIP() << "needs " << missing.join(", ").toStdString() << " (" << packages
                         << "; scripts/install-deps --desktops)";
    }

    // The agent with the processor item on the display, for the named desktop.
    QProcess& startAgent(const char* desktop) {
        test::storeHostSettings(session.config(), kProcessorStrip);
        QProcessEnvironment environment = session.agentEnvironment();
        environment.insert("XDG_CURRENT_DESKTOP", desktop);
        QProcess& agent = session.start(VANTREL_MENU_EXECUTABLE, {}, environment, QProcess::ForwardedErrorChannel);
        EXPECT_TRUE(agent.waitForStarted(10000));
        return agent;
    }

    // The one item the desktop's watcher holds, once it holds one.
    QString waitForItem(SessionBus& bus) {
        QString item;
        test::spinUntil(
            [&] {
                const QStringList items = bus.registeredItems();
                if (items.size() == 1) item = items.front();
                return !item.isEmpty();
            },
            25s);
        return item;
    }

    // The agent's one mapped window (its open menu), once there is one.
    QString waitForMenu(const QProcess& agent) { return session.waitForOnlyWindowOf(agent); }

    // The open menu stays mapped three seconds, and its rows change (a
    // processor works meanwhile; any of the looks taken differs from the first).
    void expectMenuStaysOpenWithLiveRows(const QString& menu) {
        const QImage first = session.screenshot(menu);
        ASSERT_FALSE(first.isNull());
        bool rowsChanged = false;
        {
            BusyProcessor busy;
            const QDeadlineTimer threeSeconds(3s);
            while (!threeSeconds.hasExpired()) {
                spinFor(500ms);
                const QImage now = session.screenshot(menu);
                rowsChanged = rowsChanged || (!now.isNull() && now != first);
            }
        }
        EXPECT_TRUE(session.windowInfo(menu).viewable) << "the menu closed itself";
        EXPECT_TRUE(rowsChanged) << "the open menu's rows did not change";
    }

    // Saves the panel for the README, once the icon has drawn itself again
    // without the highlight of the menu just closed.
    void savePanelScreenshot(const QRect& panel, const char* name) {
        if (qEnvironmentVariableIsEmpty("VANTREL_UPDATE_SCREENSHOTS")) return;
        spinFor(2s);
        const QString folder = QStringLiteral(VANTREL_SOURCE_DIR "/docs/screenshots");
        QDir().mkpath(folder);
        EXPECT_TRUE(session.screenshot().copy(panel).save(folder + QLatin1Char('/') + QLatin1String(name), "PNG"))
            << name;
    }

    // Clicks the icon and finds the bus menu the tray draws for it: what
    // changes in `area` of the screen. Empty when nothing showed.
    QRect showBusMenu(const QPoint& icon, int button, const QRect& area) {
        const QImage before = session.screenshot();
        if (before.isNull() || !session.click(icon, button)) return {};
        // Once it has settled: the same in two looks in a row (trays fade
        // or slide their menus in).
        QRect menu;
        QRect previous;
        const bool settled = test::spinUntil(
            [&] {
                const QImage now = session.screenshot();
                if (now.isNull()) return false;
                previous = std::exchange(menu, changed(before, now, area));
                return menu.height() >= 15 && menu == previous;
            },
            10s);
        return settled ? menu : QRect();
    }

    // Closes the menu with Escape, or else with a click beside it (where the
    // window manager gives the menu no keyboard focus).
    void closeMenu(const QString& menu) {
        session.run("xdotool", {"key", "Escape"});
        if (test::spinUntil([&] { return !session.windowInfo(menu).viewable; }, 2s)) return;
        const QRect frame = session.windowInfo(menu).geometry;
        session.click(QPoint(std::max(5, frame.left() - 40), frame.bottom() + 40));
        EXPECT_TRUE(test::spinUntil([&] { return !session.windowInfo(menu).viewable; }, 5s)) << "the menu stays open";
    }

    test::XDisplaySession session;
};

TEST_F(TrayTest, XfceSystrayShowsTheSquareIconAndItsClickOpensTheItemsMenu) {
    skipWithout({"Xvfb", "openbox", "dbus-daemon", "xfce4-panel", "xdotool", "xwininfo", "xprop", "import"},
                "xvfb, openbox, dbus, xfce4-panel, xdotool, x11-utils, imagemagick");
    if (!QFile::exists(QStringLiteral("/usr/share/themes/Greybird-dark/gtk-3.0")))
        GTEST_SKIP() << "needs the Greybird-dark GTK theme (greybird-gtk-theme; scripts/install-deps --desktops)";
    ASSERT_TRUE(session.startServer(QStringLiteral("320x240x24")));
    ASSERT_TRUE(session.startWindowManager());
    ASSERT_TRUE(session.startSessionBus());

    // One panel along the top, 30 pixels high, with the systray at its
    // icons' own size, dark through the desktop's dark GTK theme, which the
    // agent reads as well.
    session.config().write("xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray">
      <property name="icon-size" type="int" value="22"/>
    </property>
  </property>
</channel>
)");
    // A dark GTK theme chosen the normal way: the appearance settings
    // (xsettings Net/ThemeName), which GTK programs read from settings.ini
    // where no settings daemon runs.
    test::chooseXfceGtkTheme(session.config(), "Greybird-dark");

    QProcessEnvironment environment = session.environment();
    environment.insert("XDG_CURRENT_DESKTOP", "XFCE");
    QProcess& panel = session.start("xfce4-panel", {}, environment, QProcess::MergedChannels);
    SessionBus bus(session.busAddress());
    ASSERT_TRUE(bus.isConnected());
    ASSERT_TRUE(test::spinUntil([&] { return bus.hasOwner(kWatcher); }, 25s))
        << "the panel's systray did not start: " << panel.readAll().toStdString();

    QProcess& agent = startAgent("XFCE");
    const QString item = waitForItem(bus);
    ASSERT_FALSE(item.isEmpty()) << "the item did not register with the systray";

    // The published icon: a square of the bar's thickness, with an icon file.
    const QImage icon = bus.iconPixmap(item);
    ASSERT_EQ(icon.size(), QSize(kThickness, kThickness));
    EXPECT_TRUE(QFile::exists(bus.itemProperty(item, "IconName").toString()));
    const QRect published = litPixels(icon);
    ASSERT_GE(published.width(), kThickness / 2) << "the icon shows nearly nothing";

    // The panel shows it at its own size, lighter than the dark panel.
    const QRect panelArea(0, 0, 320, 30);
    QImage screen;
    QRect shown;
    double ground = 1;
    const bool appeared = test::spinUntil(
        [&] {
            screen = session.screenshot();
            if (screen.isNull()) return false;
            ground = lightness(screen.pixel(310, 15));
            shown = lighterThan(screen, panelArea, ground, 0.3);
            return shown.width() >= published.width() - 2;
        },
        15s);
    ASSERT_TRUE(appeared) << "no icon in the panel ("
                          << (screen.save(VANTREL_BUILD_DIR "/tray-xfce-failure.png") ? VANTREL_BUILD_DIR
                                  "/tray-xfce-failure.png"
                                                                                      : "no screenshot")
                          << ")";
    EXPECT_LT(ground, 0.5) << "the panel is not dark";
    EXPECT_NEAR(shown.width(), published.width(), 2);
    EXPECT_NEAR(shown.height(), published.height(), 2);
    // Name and level stand out from the panel by a ratio fit for graphics.
    EXPECT_GE(inkContrast(screen, shown.adjusted(-1, -1, 1, 1)).ratio, 3.0);

    // A click opens the item's menu at the icon, where the tray says it is,
    // and it stays open with live rows.
    ASSERT_TRUE(session.click(shown.center()));
    const QString menu = waitForMenu(agent);
    ASSERT_FALSE(menu.isEmpty()) << "a click on the icon opened no menu";
    const QRect atIcon = session.windowInfo(menu).geometry;
    EXPECT_LE(std::abs(atIcon.left() - shown.left()), 40) << "menu at x " << atIcon.left();
    EXPECT_GE(atIcon.top(), shown.top());
    EXPECT_LE(atIcon.top(), shown.bottom() + 40) << "menu at y " << atIcon.top();
    expectMenuStaysOpenWithLiveRows(menu);
    closeMenu(menu);

    // The right button shows the bus menu (drawn by the panel's plugin
    // process); its entry, which carries no position, opens the same menu
    // where the last click placed it, not where the pointer clicked the entry.
    const QRect busMenu = showBusMenu(shown.center(), 3, QRect(0, 31, 320, 120));
    ASSERT_FALSE(busMenu.isEmpty()) << "the right button showed no bus menu";
    ASSERT_TRUE(session.click(busMenu.center()));
    const QString reopened = waitForMenu(agent);
    ASSERT_FALSE(reopened.isEmpty()) << "the bus menu's entry opened no menu";
    EXPECT_TRUE(session.windowInfo(reopened).viewable);
    EXPECT_EQ(session.windowInfo(reopened).geometry.topLeft(), atIcon.topLeft());
    closeMenu(reopened);
    savePanelScreenshot(panelArea, "tray-xfce.png");  // the graph has a history now
    savePanelScreenshot(QRect(0, 0, 160, 30), "tray-xfce-dark.png");
}

TEST_F(TrayTest, GnomeAppIndicatorShowsTheSquareIconAndOneClickOpensTheItemsMenu) {
    skipWithout({"Xvfb", "dbus-daemon", "gnome-shell", "gsettings", "xdotool", "xwininfo", "xprop", "import"},
                "xvfb, dbus, gnome-shell, xdotool, x11-utils, imagemagick");
    if (!QFile::exists(QStringLiteral("/usr/share/gnome-shell/extensions/") + kAppIndicatorExtension))
        GTEST_SKIP() << "needs GNOME Shell's AppIndicator extension (gnome-shell-extension-appindicator; "
                        "scripts/install-deps --desktops)";
    ASSERT_TRUE(session.startServer(QStringLiteral("1280x720x24"), {"+extension", "GLX"}));
    ASSERT_TRUE(session.startSessionBus());
    // The shell wants a system bus: one of the session's own.
    const QString systemBus = QString::fromStdString(session.runtime().path()) + "/system_bus_socket";
    QProcess& systemDaemon = session.start("dbus-daemon", {"--session", "--nofork", "--address=unix:path=" + systemBus},
                                           session.environment());
    ASSERT_TRUE(systemDaemon.waitForStarted(10000));
    ASSERT_TRUE(test::spinUntil([&] { return QFile::exists(systemBus); }, 10s));

    for (const QStringList& setting :
         {QStringList{"org.gnome.shell", "disable-user-extensions", "false"},
          QStringList{"org.gnome.shell", "enabled-extensions", QStringLiteral("['%1']").arg(kAppIndicatorExtension)},
          QStringList{"org.gnome.shell", "welcome-dialog-last-shown-version", "'99'"}})
        ASSERT_TRUE(session.run("gsettings", QStringList{"set"} + setting)) << setting.join(' ').toStdString();

    QProcessEnvironment environment = session.environment();
    environment.insert("XDG_CURRENT_DESKTOP", "GNOME");
    environment.insert("XDG_SESSION_TYPE", "x11");
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + systemBus);
    environment.insert("LIBGL_ALWAYS_SOFTWARE", "1");
    QProcess& shell =
        session.start("gnome-shell", {"--x11", "--replace", "--sm-disable"}, environment, QProcess::MergedChannels);
    SessionBus bus(session.busAddress());
    ASSERT_TRUE(bus.isConnected());
    ASSERT_TRUE(test::spinUntil([&] { return bus.hasOwner(kWatcher); }, 40s))
        << "the shell's AppIndicator extension did not start: " << shell.readAll().right(2000).toStdString();
    spinFor(3s);  // the overview shown at start-up
    session.run("xdotool", {"key", "Escape"});
    spinFor(1s);

    const QRect topBar(0, 0, 1280, 30);
    const QImage without = session.screenshot();
    ASSERT_FALSE(without.isNull());

    QProcess& agent = startAgent("GNOME");
    const QString item = waitForItem(bus);
    ASSERT_FALSE(item.isEmpty()) << "the item did not register with the extension";
    const QImage icon = bus.iconPixmap(item);
    EXPECT_EQ(icon.size(), QSize(kThickness, kThickness));
    EXPECT_EQ(bus.itemProperty(item, "IconName").toString(), "") << "the extension reads images only";

    // The extension shows the item in the top bar, square (at its own icon
    // size), light on the dark bar.
    QImage screen;
    QRect shown;
    const bool appeared = test::spinUntil(
        [&] {
            screen = session.screenshot();
            if (screen.isNull()) return false;
            shown = changed(without, screen, QRect(800, 0, 440, 30));  // right of the clock, left of the system menu
            return shown.width() >= 10 && shown.height() >= 10;
        },
        20s);
    ASSERT_TRUE(appeared) << "the extension shows no item";
    EXPECT_NEAR(shown.width(), shown.height(), 2);
    const double ground = lightness(screen.pixel(900, 15));
    EXPECT_LT(ground, 0.5) << "the top bar is not dark";
    EXPECT_FALSE(lighterThan(screen, shown, ground, 0.3).isEmpty()) << "the icon is not lighter than the bar";

    // One click opens the item's own menu, as in other trays: the shell's
    // bus menu that the click opens first gives way to it.
    ASSERT_TRUE(session.click(shown.center()));
    const QString menu = waitForMenu(agent);
    ASSERT_FALSE(menu.isEmpty()) << "one click opened no menu";
    // At the icon, though the shell tells no position: in an X11 session the
    // click's pointer is the icon's place.
    const QRect menuFrame = session.windowInfo(menu).geometry;
    EXPECT_LE(std::abs(menuFrame.top() - shown.bottom()), 40) << menuFrame.top() << " below " << shown.bottom();
    EXPECT_TRUE(menuFrame.left() <= shown.center().x() + 2 && shown.center().x() - 2 <= menuFrame.right())
        << "the menu spans " << menuFrame.left() << ".." << menuFrame.right() << ", the icon is at "
        << shown.center().x();
    expectMenuStaysOpenWithLiveRows(menu);
    closeMenu(menu);
    savePanelScreenshot(topBar, "tray-gnome.png");
}

TEST_F(TrayTest, LxqtDarkAndLightThemesShowReadableIconsInTheStoredOrderWithValuesInTheirToolTips) {
    skipWithout({"Xvfb", "openbox", "dbus-daemon", "lxqt-panel", "import"},
                "xvfb, openbox, dbus, lxqt-panel, imagemagick");
    ASSERT_TRUE(session.startServer(QStringLiteral("480x120x24")));
    ASSERT_TRUE(session.startWindowManager());
    ASSERT_TRUE(session.startSessionBus());
    SessionBus bus(session.busAddress());
    ASSERT_TRUE(bus.isConnected());

    // Three items in an order that is neither the window's nor the
    // alphabet's; the disk item shows a graph only.
    test::storeHostSettings(session.config(), R"(
<key>ProcessorTopic-IsActive</key><true/>
<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXGraphMenuBarCell:1N</string></array>
<key>MemoryTopic-IsActive</key><true/>
<key>MemoryTopic-MenuBarConfiguration</key><array><string>KVXGraphMenuBarCell:1N</string></array>
<key>DiskTopic-IsActive</key><true/>
<key>DiskTopic-MenuBarConfiguration</key><array><string>KVXGraphMenuBarCell:1N</string></array>
<key>MenuBarLayoutTopic-BarItemOrder</key><array><string>MemoryTopic</string><string>DiskTopic</string><string>ProcessorTopic</string></array>)");
    const QStringList storedOrder = {"KVXMemoryMonitorItem", "KVXDiskMonitorItem", "KVXCPUMonitorItem"};
    const auto registeredIds = [&] {
        QStringList ids;
        for (const QString& item : bus.registeredItems()) ids << bus.itemProperty(item, "Id").toString();
        return ids;
    };

    // The stock dark theme, then the stock light one, each with a panel
    // along the top holding the tray only. Without a compositor the themes'
    // translucent backgrounds show black, so each panel gets an opaque
    // colour of its theme's lightness.
    const struct {
        const char* theme;
        const char* background;
        bool dark;
    } themes[] = {{"dark", "#262626", true}, {"light", "#ebebeb", false}};
    for (const auto& theme : themes) {
        SCOPED_TRACE(theme.theme);
        session.config().write("lxqt/lxqt.conf", std::string("[General]\ntheme=") + theme.theme + "\n");
        session.config().write("lxqt/panel.conf",
                               std::string("[General]\n__userfile__=true\n[panel1]\nplugins=statusnotifier\n"
                                           "position=Top\npanelSize=30\niconSize=22\nwidth=100\nwidthPercent=true\n"
                                           "alignment=-1\nbackground-color=") +
                                   theme.background + "\n[statusnotifier]\ntype=statusnotifier\n");
        QProcessEnvironment environment = session.environment();
        environment.insert("XDG_CURRENT_DESKTOP", "LXQt");
        environment.insert("QT_QPA_PLATFORM", "xcb");  // the panel is a Qt program too
        QProcess& panel = session.start("lxqt-panel", {}, environment, QProcess::MergedChannels);
        ASSERT_TRUE(test::spinUntil([&] { return bus.hasOwner(kWatcher); }, 25s)) << "the panel's tray did not start";

        QProcessEnvironment agentEnvironment = session.agentEnvironment();
        agentEnvironment.insert("XDG_CURRENT_DESKTOP", "LXQt");
        QProcess& agent = session.start(VANTREL_MENU_EXECUTABLE, {}, agentEnvironment, QProcess::ForwardedErrorChannel);
        ASSERT_TRUE(agent.waitForStarted(10000));
        ASSERT_TRUE(test::spinUntil([&] { return bus.registeredItems().size() == 3; }, 25s))
            << "the items did not all register";
        // The tray lists items in the order they registered: at each start
        // the stored one.
        EXPECT_EQ(registeredIds(), storedOrder);

        // The graph-only disk item's tool tip says its rates.
        const QString disk = bus.registeredItems().value(1);
        QString values;
        EXPECT_TRUE(test::spinUntil(
            [&] {
                values = bus.itemProperty(disk, "IconAccessibleDesc").toString();
                return values.startsWith("Disk: ");
            },
            10s))
            << values.toStdString();
        EXPECT_TRUE(values.contains("/s read, ") && values.endsWith("/s written")) << values.toStdString();

        // The icons' names and levels stand out from the panel.
        const QRect panelArea(0, 0, 480, 30);
        QImage screen;
        QRect icons;
        ASSERT_TRUE(test::spinUntil(
            [&] {
                screen = session.screenshot();
                if (screen.isNull()) return false;
                icons = inkBounds(screen.copy(panelArea), commonestColour(screen.copy(panelArea)));
                return icons.width() >= 3 * kThickness - 4;
            },
            20s))
            << "the panel does not show three icons: " << icons.width() << " pixels wide ("
            << (screen.save(VANTREL_BUILD_DIR "/tray-lxqt-failure.png") ? VANTREL_BUILD_DIR "/tray-lxqt-failure.png"
                                                                        : "no screenshot")
            << ")";
        const QRgb ground = commonestColour(screen.copy(panelArea));
        EXPECT_EQ(lightness(ground) < 0.5, theme.dark) << "the panel's lightness is not its theme's";
        EXPECT_GE(inkContrast(screen, icons.adjusted(-1, -1, 1, 1)).ratio, 3.0)
            << "the icons do not stand out from the panel";
        if (theme.dark && !qEnvironmentVariableIsEmpty("VANTREL_UPDATE_SCREENSHOTS")) {
            EXPECT_TRUE(
                screen.copy(QRect(0, 0, 160, 30)).save(VANTREL_SOURCE_DIR "/docs/screenshots/tray-lxqt-dark.png"));
        }

#ifdef VANTREL_STRIP_EXECUTABLE
        if (theme.dark) {
            // vantrel-strip run from a terminal (here: a shell) prints the
            // strip's text and leaves the agent in the tray.
            QProcess terminal;
            terminal.setProcessEnvironment(session.agentEnvironment());
            terminal.start("sh", {"-c", VANTREL_STRIP_EXECUTABLE " ProcessorTopic; sleep 3"});
            ASSERT_TRUE(terminal.waitForFinished(15000));
            EXPECT_TRUE(terminal.readAllStandardOutput().contains("Vantrel")) << "it printed nothing";
            EXPECT_TRUE(QDir(QString::fromStdString(session.runtime().path()) + "/vantrel/hosts")
                            .entryList({"genmon.*"}, QDir::Files)
                            .isEmpty())
                << "the shell was announced as a genmon host";
            spinFor(2s);
            EXPECT_EQ(registeredIds(), storedOrder) << "the tray changed";
        }
#endif
        test::XDisplaySession::stop(agent);
        test::XDisplaySession::stop(panel);
        ASSERT_TRUE(test::spinUntil([&] { return !bus.hasOwner(kWatcher); }, 15s));
    }
}

}  // namespace
