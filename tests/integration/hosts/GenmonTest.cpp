// The strips in a real XFCE panel through its generic monitor plugin
// (genmon) running `vantrel-strip ProcessorTopic` every second: Xvfb with
// openbox, a session bus of the session's own (xfconfd is activated on it),
// one panel at the top with a dark background holding the genmon plugin and
// the systray plugin (the desktop's StatusNotifierWatcher, where the agent's
// items go without a host), and the agent in auto mode with its processor
// item. The panel must show the strip's pixels one to one, in light text on
// the dark panel; a real click must open the item's menu and keep it open
// while its rows move; with the genmon plugin taken out of the panel the
// agent must go to the panel's tray at once, and with it put back, come back.
// The panel is saved to screenshots/xfce.png in the build folder, and with
// VANTREL_UPDATE_SCREENSHOTS set to docs/screenshots/xfce.png.

#include <gtest/gtest.h>

#include <QColor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "tests/integration/AgentProcess.h"
#include "tests/integration/XDisplaySession.h"
#include "tests/integration/hosts/DesktopThemes.h"
#include "tests/integration/hosts/StripPicture.h"
#include "tests/support/BusyProcessor.h"
#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

const QStringList kTools = {
    "Xvfb",      "openbox", "xfce4-panel", "xfconf-query", "dbus-daemon",
    "dbus-send", "xdotool", "xwininfo",    "import",       "dbus-update-activation-environment"};
// The panel's plugins, by their number in the panel's channel.
constexpr int kGenmonPlugin = 1;
constexpr int kSystrayPlugin = 2;
constexpr int kPanelSize = 30;
// How far a shown pixel may be from the image's, per channel.

// Whether the panel's plugin of that name is installed.
bool panelPluginInstalled(const QString& name) {
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty()) dataDirs = "/usr/local/share:/usr/share";
    for (const QString& folder : dataDirs.split(':', Qt::SkipEmptyParts))
        if (QFileInfo::exists(folder + "/xfce4/panel/plugins/" + name + ".desktop")) return true;
    return false;
}

// The channel file of a panel at the top, the screen's width, with a dark
// background of its own (or else the GTK theme's) and the plugins given.
QByteArray panelChannel(const std::vector<int>& plugins, bool ownBackground = true) {
    QByteArray ids;
    for (int id : plugins) ids += "        <value type=\"int\" value=\"" + QByteArray::number(id) + "\"/>\n";
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value=")" +
           QByteArray::number(kPanelSize) + R"("/>
      <property name="background-style" type="uint" value=")" +
           QByteArray(ownBackground ? "1" : "0") + R"("/>
      <property name="background-rgba" type="array">
        <value type="double" value="0.12"/>
        <value type="double" value="0.12"/>
        <value type="double" value="0.14"/>
        <value type="double" value="1"/>
      </property>
      <property name="plugin-ids" type="array">
)" + ids + R"(      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-)" +
           QByteArray::number(kGenmonPlugin) + R"(" type="string" value="genmon"/>
    <property name="plugin-)" +
           QByteArray::number(kSystrayPlugin) + R"(" type="string" value="systray"/>
  </property>
</channel>
)";
}

class GenmonTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtTestApplication();
#ifndef VANTREL_STRIP_EXECUTABLE
        GTEST_SKIP() << "the build has no vantrel-strip target";
#else
        if (const QStringList missing = test::XDisplaySession::missingTools(kTools); !missing.isEmpty())
            GTEST_SKIP() << "needs " << missing.join(", ").toStdString()
                         << " (scripts/install-deps --desktops installs xfce4-panel and xfconf)";
        for (const char* plugin : {"genmon", "systray"})
            if (!panelPluginInstalled(plugin))
                GTEST_SKIP() << "needs the panel's " << plugin
                             << " plugin (scripts/install-deps --desktops installs xfce4-genmon-plugin)";
        if (test::machineIdentifier().empty()) GTEST_SKIP() << "no /etc/machine-id";

        ASSERT_TRUE(session.startServer("1024x768x24"));
        ASSERT_TRUE(session.startWindowManager());
        ASSERT_TRUE(session.startSessionBus());
        bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(session.busAddress(), kBusName));
        ASSERT_TRUE(bus->isConnected());
        ASSERT_TRUE(configurePanel());
#endif
    }

    void TearDown() override {
        if (HasFailure() && !lastScreenshot.isNull()) {
            QDir().mkpath(VANTREL_BUILD_DIR "/screenshots");
            const QString file = VANTREL_BUILD_DIR "/screenshots/xfce-failure.png";
            if (lastScreenshot.save(file)) std::cerr << "the last screenshot: " << file.toStdString() << "\n";
        }
        if (HasFailure()) {
            QFile log(QString::fromStdString(session.runtime().path()) + "/xfce4-panel.log");
            if (log.open(QIODevice::ReadOnly))
                std::cerr << "the panel's output, last part:\n" << log.readAll().right(3000).toStdString() << "\n";
        }
        // The panel goes first, so its plugin wrappers see it go.
        if (panel) test::XDisplaySession::stop(*panel);
        bus.reset();
        QDBusConnection::disconnectFromBus(kBusName);
    }

#ifdef VANTREL_STRIP_EXECUTABLE
    // The panel's settings in the session's configuration folder: the
    // channel, which the bus-activated settings daemon reads from there, and
    // the genmon plugin's command.
    bool configurePanel() {
        const std::string config = session.config().path();
        session.config().write("xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml",
                               panelChannel({kGenmonPlugin, kSystrayPlugin}).toStdString());
        session.config().write("xfce4/panel/genmon-" + std::to_string(kGenmonPlugin) + ".rc",
                               "Command='" VANTREL_STRIP_EXECUTABLE
                               "' ProcessorTopic\nUseLabel=0\nText=\n"
                               "UpdatePeriod=1000\nFont=(default)\n");
        return session
            .run("dbus-update-activation-environment",
                 {"XDG_CONFIG_HOME=" + QString::fromStdString(config),
                  "XDG_RUNTIME_DIR=" + QString::fromStdString(session.runtime().path()),
                  "XDG_DATA_HOME=" + QString::fromStdString(session.data().path()), "DISPLAY=" + session.display()})
            .has_value();
    }
#endif

    QProcess& startPanel() {
        panel = &session.start("sh",
                               {"-c", "exec xfce4-panel --disable-wm-check >>\"$0\" 2>&1",
                                QString::fromStdString(session.runtime().path()) + "/xfce4-panel.log"},
                               session.environment());
        EXPECT_TRUE(panel->waitForStarted(10000));
        return *panel;
    }
    // Ends the panel and waits for its plugin wrappers to go with it.
    void stopPanel() {
        const QStringList wrappers = pluginWrappers();
        EXPECT_FALSE(wrappers.isEmpty()) << "the panel runs no plugin";
        test::XDisplaySession::stop(*panel);
        EXPECT_TRUE(test::spinUntil(
            [&] {
                return std::none_of(wrappers.begin(), wrappers.end(),
                                    [](const QString& pid) { return QFileInfo::exists("/proc/" + pid); });
            },
            15s))
            << "the plugins outlived the panel";
    }
    // The panel's plugins, the next time it starts.
    bool setPanelPlugins(const std::vector<int>& plugins) {
        QStringList arguments = {"-c", "xfce4-panel", "-p", "/panels/panel-1/plugin-ids", "--force-array"};
        for (int id : plugins)
            arguments << "-t"
                      << "int"
                      << "-s" << QString::number(id);
        return session.run("xfconf-query", arguments).has_value();
    }

    // The running panel's plugin wrapper processes (their PIDs).
    QStringList pluginWrappers() const {
        QStringList wrappers;
        if (!panel || panel->state() != QProcess::Running) return wrappers;
        const QString parent = QString::number(panel->processId());
        for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
            QFile stat("/proc/" + pid + "/stat");
            if (!stat.open(QIODevice::ReadOnly)) continue;
            const QByteArray text = stat.readAll();
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields[1] == parent.toLatin1()) wrappers << pid;
        }
        return wrappers;
    }

    QProcess& startAgent() {
        test::storeHostSettings(session.config(), R"(
<key>ProcessorTopic-IsActive</key><true/>
<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXGraphMenuBarCell:1N</string></array>
<key>ProcessorTopic-ShowCPUGraphs</key><array><true/></array>)");
        QProcess& agent = session.start(VANTREL_MENU_EXECUTABLE, {"--status-bar", "auto"}, session.agentEnvironment(),
                                        QProcess::ForwardedErrorChannel);
        EXPECT_TRUE(agent.waitForStarted(10000));
        return agent;
    }

    QString runtimeFolder() const { return QString::fromStdString(session.runtime().path()) + "/vantrel"; }

    // The genmon hosts announced, and the PIDs they name.
    QStringList genmonHosts() const {
        QStringList pids;
        for (const QString& name : QDir(runtimeFolder() + "/hosts").entryList({"genmon.*"}, QDir::Files))
            pids << name.section('.', 1);
        return pids;
    }

    // The processor strip's image files (the current one and the one before).
    std::vector<QString> processorStrips() const {
        QDir strips(runtimeFolder() + "/strips");
        std::vector<QString> files;
        for (const QString& name : strips.entryList({"strip-*-ProcessorTopic-*.png"}, QDir::Files, QDir::Name))
            files.push_back(strips.filePath(name));
        return files;
    }

    // The items registered with the panel's StatusNotifierWatcher; none while
    // there is no watcher.
    std::optional<QStringList> trayItems() const {
        QDBusMessage call = QDBusMessage::createMethodCall("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                                           "org.freedesktop.DBus.Properties", "Get");
        call << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("RegisteredStatusNotifierItems");
        const QDBusMessage reply = bus->call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        return reply.arguments().front().value<QDBusVariant>().variant().toStringList();
    }

    // The panel's window on the screen.
    QRect panelFrame() const {
        for (const QString& window : session.visibleWindowsOf(*panel)) {
            const test::WindowInfo info = session.windowInfo(window);
            if (info.geometry.top() == 0 && info.geometry.height() >= kPanelSize - 2) return info.geometry;
        }
        return {};
    }

    struct ShownStrip {
        QImage panel;  // the screenshot, cropped to the panel
        QRect place;   // where it shows the strip, in the panel
        QImage image;  // the strip's image
    };
    // The processor strip in a screenshot of the panel, if one of its images
    // shows there one to one.
    std::optional<ShownStrip> shownStrip() {
        const QRect frame = panelFrame();
        if (frame.isEmpty()) return std::nullopt;
        lastScreenshot = session.screenshot();
        if (lastScreenshot.isNull()) return std::nullopt;
        ShownStrip shown;
        shown.panel = lastScreenshot.copy(frame).convertToFormat(QImage::Format_RGB32);
        const QRgb background = commonestColour(shown.panel);
        for (const QString& file : processorStrips()) {
            shown.image = QImage(file);
            if (shown.image.isNull()) continue;  // replaced while read
            const std::vector<QRect> places = ExpectedStrip(shown.image, background).placesIn(shown.panel);
            if (places.size() != 1) continue;
            shown.place = places.front();
            return shown;
        }
        return std::nullopt;
    }

    static constexpr const char* kBusName = "xfce-session-bus";
    test::XDisplaySession session;
    QProcess* panel = nullptr;
    std::unique_ptr<QDBusConnection> bus;
    QImage lastScreenshot;
};

}  // namespace

TEST_F(GenmonTest, StripsShowAtTrueSizeOpenTheirMenusAndHandOverToTheTray) {
    startPanel();
    // The first run of the command announces its panel process, the genmon
    // plugin's wrapper, in folders private to the user.
    ASSERT_TRUE(test::spinUntil([&] { return genmonHosts().size() == 1; }, 25s)) << "no genmon host file";
    const QString wrapper = genmonHosts().front();
    QFile commandLine("/proc/" + wrapper + "/cmdline");
    ASSERT_TRUE(commandLine.open(QIODevice::ReadOnly)) << "the host file names no living process";
    EXPECT_TRUE(commandLine.readAll().contains("libgenmon.so")) << "the host is not the genmon plugin's process";
    const QFile::Permissions othersAccess =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    for (const QString& folder : {runtimeFolder(), runtimeFolder() + "/hosts"})
        EXPECT_FALSE(QFileInfo(folder).permissions() & othersAccess) << folder.toStdString() << " is not private";

    QProcess& agent = startAgent();
    ASSERT_TRUE(test::spinUntil([&] { return !processorStrips().empty(); }, 25s))
        << "the agent wrote no processor strip for the host";
    ASSERT_TRUE(test::spinUntil([&] { return trayItems().has_value(); }, 25s)) << "the panel's tray is not on the bus";
    EXPECT_EQ(trayItems(), QStringList()) << "the agent kept a tray item beside the genmon host";

    // The panel shows the strip's pixels one to one: the whole image at its
    // size in pixels (a device pixel ratio of 1 here), once.
    std::optional<ShownStrip> shown;
    ASSERT_TRUE(test::spinUntil([&] { return (shown = shownStrip()).has_value(); }, 30s))
        << "the panel shows no processor strip at its true size (or in a colour it does not stand out from)";
    // On the dark panel the strip comes in light text (the command tells the
    // agent the panel's colours, and the next image has them).
    const QRgb background = commonestColour(shown->panel);
    EXPECT_LT(luminance(background), 0.3) << "the panel is not dark";
    double inkLuminance = 0;
    EXPECT_TRUE(test::spinUntil(
        [&] {
            if (auto now = shownStrip()) shown = now;
            const ExpectedStrip expected(shown->image, background);
            inkLuminance = 0;
            for (const auto& [point, colour] : expected.ink)
                inkLuminance += luminance(shown->panel.pixel(shown->place.topLeft() + point)) / expected.ink.size();
            return inkLuminance > luminance(background) + 0.4;
        },
        10s))
        << "the strip's text is not lighter than the panel: " << inkLuminance << " against " << luminance(background);

    // Its ink spans as much of the panel as of the image.
    const ExpectedStrip expected(shown->image, background);
    ASSERT_FALSE(expected.ink.empty());
    QRect imageInk;
    for (const auto& [point, colour] : expected.ink) imageInk |= QRect(point, QSize(1, 1));
    const QRect around = shown->place.adjusted(-4, -4, 4, 4) & shown->panel.rect();
    const QRect panelInk = inkBounds(shown->panel.copy(around), background);
    EXPECT_NEAR(panelInk.width(), imageInk.width(), 2) << "the strip is not shown at its true width";
    EXPECT_NEAR(panelInk.height(), imageInk.height(), 2) << "the strip is not shown at its true height";

    QDir().mkpath(VANTREL_BUILD_DIR "/screenshots");
    EXPECT_TRUE(shown->panel.save(VANTREL_BUILD_DIR "/screenshots/xfce.png", "PNG"));
    if (qEnvironmentVariableIsSet("VANTREL_UPDATE_SCREENSHOTS")) {
        QDir().mkpath(VANTREL_SOURCE_DIR "/docs/screenshots");
        EXPECT_TRUE(shown->panel.save(VANTREL_SOURCE_DIR "/docs/screenshots/xfce.png", "PNG"));
    }

    // A real click runs the plugin's click command: the item's menu opens at
    // the pointer, stays while the rows refresh, and they show live values.
    const QPoint strip = panelFrame().topLeft() + shown->place.center();
    ASSERT_TRUE(session.click(strip));
    QString menu = session.waitForOnlyWindowOf(agent);
    ASSERT_FALSE(menu.isEmpty()) << "the click opened no menu";
    // (The plugin tells no place: the menu opens at the pointer, kept off
    // the panel the way menus keep off the screen's reserved edges.)
    const QRect frame = session.windowInfo(menu).geometry;
    const int panelBottom = panelFrame().bottom() + 1;
    EXPECT_TRUE(std::abs(frame.left() - strip.x()) <= 2 && frame.top() >= strip.y() - 2 &&
                frame.top() <= std::max(strip.y(), panelBottom) + 2)
        << "the menu opens at " << frame.x() << "," << frame.y() << ", not at the pointer " << strip.x() << ","
        << strip.y() << " (the panel ends at " << panelBottom << ")";
    spinFor(3s);
    ASSERT_TRUE(session.windowInfo(menu).viewable) << "the menu closed itself";
    const QImage before = session.screenshot(menu);
    ASSERT_FALSE(before.isNull());
    {
        BusyProcessor busy;
        spinFor(2500ms);
    }
    const QImage after = session.screenshot(menu);
    ASSERT_FALSE(after.isNull());
    EXPECT_NE(before, after) << "the open menu's rows did not change";
    EXPECT_TRUE(session.windowInfo(menu).viewable);
    ASSERT_TRUE(session.run("xdotool", {"key", "Escape"}));
    ASSERT_TRUE(test::spinUntil([&] { return !session.windowInfo(menu).viewable; }, 10s)) << "the menu stayed open";
    // The pointer off the plugin, which draws itself highlighted under it.
    ASSERT_TRUE(session.run("xdotool", {"mousemove", "512", "500"}));

    // The genmon plugin taken out of the panel (the panel started again
    // without it): its host is gone, and once the panel's tray is back the
    // agent's item is in it.
    stopPanel();
    ASSERT_TRUE(setPanelPlugins({kSystrayPlugin}));
    startPanel();
    ASSERT_TRUE(test::spinUntil([&] { return trayItems().has_value(); }, 25s)) << "the panel's tray did not come back";
    // The hand-over is checked, not its speed: a loaded machine running the
    // tests in parallel under the sanitizers takes seconds for what a desktop
    // does at once.
    EXPECT_TRUE(test::spinUntil([&] { return !trayItems().value_or(QStringList()).isEmpty(); }, 10s))
        << "the agent did not register its item with the tray";
    EXPECT_TRUE(genmonHosts().isEmpty() || !QFileInfo::exists("/proc/" + genmonHosts().front()))
        << "a genmon host lives without the plugin";

    // Put back: the new plugin process announces itself, the item leaves the
    // tray, and the strip shows in the panel again.
    stopPanel();
    ASSERT_TRUE(setPanelPlugins({kGenmonPlugin, kSystrayPlugin}));
    startPanel();
    ASSERT_TRUE(test::spinUntil(
        [&] {
            const QStringList hosts = genmonHosts();
            return std::any_of(hosts.begin(), hosts.end(),
                               [](const QString& pid) { return QFileInfo::exists("/proc/" + pid); });
        },
        25s))
        << "the genmon plugin put back announced no host";
    // The panel starts its plugins one by one, so its tray may come back
    // before or after the host.
    ASSERT_TRUE(test::spinUntil([&] { return trayItems().has_value(); }, 25s)) << "the panel's tray did not come back";
    EXPECT_TRUE(test::spinUntil([&] { return trayItems() == QStringList(); }, 10s))
        << "the agent's item stayed in the tray beside the genmon host";
    EXPECT_TRUE(test::spinUntil([&] { return shownStrip().has_value(); }, 30s))
        << "the strip did not come back to the panel";
    EXPECT_EQ(agent.state(), QProcess::Running);
}

#ifdef VANTREL_STRIP_EXECUTABLE
TEST_F(GenmonTest, AddToXfcePanelShowsTheStripsInOrderReadableUnderADarkGtkTheme) {
    if (!QFile::exists(QStringLiteral("/usr/share/themes/Greybird-dark/gtk-3.0")))
        GTEST_SKIP() << "needs the Greybird-dark GTK theme (greybird-gtk-theme; scripts/install-deps --desktops)";
    // A panel holding only the tray, in the colours of the dark GTK theme
    // chosen in the appearance settings.
    session.config().write("xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml",
                           panelChannel({kSystrayPlugin}, false).toStdString());
    test::chooseXfceGtkTheme(session.config(), "Greybird-dark");
    QFile::remove(QString::fromStdString(session.config().path()) + "/xfce4/panel/genmon-1.rc");
    startPanel();
    ASSERT_TRUE(test::spinUntil([&] { return trayItems().has_value(); }, 25s)) << "the panel's tray did not start";

    // Two text strips, memory before processor.
    test::storeHostSettings(session.config(), R"(
<key>ProcessorTopic-IsActive</key><true/>
<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXNumericMenuBarCell:T</string></array>
<key>MemoryTopic-IsActive</key><true/>
<key>MemoryTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXNumericMenuBarCell:T</string></array>
<key>MenuBarLayoutTopic-BarItemOrder</key><array><string>MemoryTopic</string><string>ProcessorTopic</string></array>)");
    QProcess& agent = session.start(VANTREL_MENU_EXECUTABLE, {"--status-bar", "auto"}, session.agentEnvironment(),
                                    QProcess::ForwardedErrorChannel);
    ASSERT_TRUE(agent.waitForStarted(10000));
    ASSERT_TRUE(test::spinUntil([&] { return trayItems().value_or(QStringList()).size() == 2; }, 25s))
        << "the agent's items did not go to the tray";

    // The user's GTK style sheet lives in a dotfiles folder, linked in.
    const QString config = QString::fromStdString(session.config().path());
    const std::string keptStyle = session.config().write("dotfiles/gtk.css", "/* the user's own */\n");
    ASSERT_TRUE(QDir().mkpath(config + "/gtk-3.0"));
    ASSERT_TRUE(QFile::link(QString::fromStdString(keptStyle), config + "/gtk-3.0/gtk.css"));

    // The set-up command adds a plugin per item, in order, and restarts the panel.
    const auto addToPanel = [&] {
        QProcess setUp;
        setUp.setProcessEnvironment(session.environment());
        setUp.start(VANTREL_STRIP_EXECUTABLE, {"--add-to-xfce-panel"});
        EXPECT_TRUE(setUp.waitForFinished(30000));
        EXPECT_EQ(setUp.exitCode(), 0) << setUp.readAllStandardError().toStdString();
        return QString::fromUtf8(setUp.readAllStandardOutput());
    };
    const QString said = addToPanel();
    EXPECT_TRUE(said.contains("MemoryTopic: added") && said.contains("ProcessorTopic: added")) << said.toStdString();
    EXPECT_LT(said.indexOf("MemoryTopic"), said.indexOf("ProcessorTopic")) << said.toStdString();

    // The strips show in the panel, memory first, and the tray empties.
    const auto stripPlace = [&](const char* topic, const QImage& panelImage) -> std::optional<QRect> {
        QDir strips(runtimeFolder() + "/strips");
        const QRgb background = commonestColour(panelImage);
        for (const QString& name : strips.entryList({QStringLiteral("strip-*-%1-*.png").arg(topic)}, QDir::Files)) {
            const QImage image(strips.filePath(name));
            if (image.isNull()) continue;
            const std::vector<QRect> places = ExpectedStrip(image, background).placesIn(panelImage);
            if (places.size() == 1) return places.front();
        }
        return std::nullopt;
    };
    QImage panelImage;
    std::optional<QRect> memory, processor;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            // The restarted panel is a process of its own: its place is the
            // screen's top rows.
            lastScreenshot = session.screenshot();
            if (lastScreenshot.isNull()) return false;
            panelImage =
                lastScreenshot.copy(0, 0, lastScreenshot.width(), kPanelSize).convertToFormat(QImage::Format_RGB32);
            memory = stripPlace("MemoryTopic", panelImage);
            processor = stripPlace("ProcessorTopic", panelImage);
            return memory && processor;
        },
        40s))
        << "the panel does not show both strips at their true size";
    EXPECT_LT(memory->left(), processor->left()) << "the strips are not in the stored order";
    EXPECT_TRUE(test::spinUntil([&] { return trayItems() == QStringList(); }, 10s)) << "the tray kept the items";

    // The panel is dark and the strips' text reads on it.
    const QRgb background = commonestColour(panelImage);
    EXPECT_LT(luminance(background), 0.3) << "the dark GTK theme's panel is not dark";
    for (const QRect& place : {*memory, *processor}) {
        const InkContrast measured = inkContrast(panelImage, place);
        EXPECT_GE(measured.ratio, 4.5) << "ink " << QColor(measured.ink).name().toStdString() << " on "
                                       << QColor(measured.background).name().toStdString();
    }
    // Under the pointer a strip keeps the panel's background (the plugin's
    // button draws none, by the rule the set-up added to the GTK style sheet).
    // The rule went into the linked style sheet, after the user's own rules;
    // the link stays.
    EXPECT_TRUE(QFileInfo(config + "/gtk-3.0/gtk.css").isSymLink());
    QFile style(QString::fromStdString(keptStyle));
    ASSERT_TRUE(style.open(QIODevice::ReadOnly));
    const QByteArray styleText = style.readAll();
    EXPECT_TRUE(styleText.startsWith("/* the user's own */") && styleText.contains("genmon_imagebutton"))
        << styleText.toStdString();
    ASSERT_TRUE(session.run(
        "xdotool", {"mousemove", QString::number(memory->center().x()), QString::number(memory->center().y())}));
    test::spinFor(1500ms);
    const QImage hovered = session.screenshot().copy(0, 0, panelImage.width(), kPanelSize);
    ASSERT_FALSE(hovered.isNull());
    const QRect aroundMemory = memory->adjusted(-3, 0, 3, 0) & hovered.rect();
    EXPECT_TRUE(near(commonestColour(hovered.copy(aroundMemory)), background))
        << "the strip under the pointer has a background of its own: "
        << QColor(commonestColour(hovered.copy(aroundMemory))).name().toStdString() << " on "
        << QColor(background).name().toStdString();
    EXPECT_GE(inkContrast(hovered, *memory).ratio, 4.5);
    ASSERT_TRUE(session.run("xdotool", {"mousemove", "512", "500"}));

    QDir().mkpath(VANTREL_BUILD_DIR "/screenshots");
    const QImage shown =
        panelImage.copy(0, 0, std::min(panelImage.width(), processor->right() + 40), panelImage.height());
    EXPECT_TRUE(shown.save(VANTREL_BUILD_DIR "/screenshots/xfce-dark.png", "PNG"));
    if (qEnvironmentVariableIsSet("VANTREL_UPDATE_SCREENSHOTS")) {
        EXPECT_TRUE(shown.save(VANTREL_SOURCE_DIR "/docs/screenshots/xfce-dark.png", "PNG"));
    }

    // Run again, it adds nothing.
    const QString again = addToPanel();
    EXPECT_TRUE(again.contains("MemoryTopic: already in the panel") && again.contains("Nothing to add"))
        << again.toStdString();
}
#endif
