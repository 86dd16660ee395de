// Plasma 5 with Breeze Dark chosen the usual way: the colour scheme applied
// with plasma-apply-colorscheme (kdeglobals' [General] ColorScheme and its
// colour groups) and the breeze-dark Plasma theme (plasmarc [Theme] name),
// in a private configuration, kded5's StatusNotifierWatcher as the desktop's
// tray. Two panels, each loaded by plasmoidviewer:
// - our applet: the strips' text reads on the dark panel (WCAG ratio at
//   least 4.5);
// - Plasma's own system tray, the agent's items in it: each icon stands out
//   from the panel (ratio at least 3), and the tray shows the items in the
//   stored order, which is neither their names' nor their identifiers'
//   alphabet, and keeps it while their icons change.
// The panels are saved to screenshots/plasma-dark.png and
// tray-plasma-dark.png in the build folder, and with
// VANTREL_UPDATE_SCREENSHOTS set to docs/screenshots/.

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDBusArgument>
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
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "tests/integration/AgentProcess.h"
#include "tests/integration/XDisplaySession.h"
#include "tests/integration/hosts/PlasmaSession.h"
#include "tests/integration/hosts/StripPicture.h"
#include "tests/platform/qt/StatusNotifierWatcherHost.h"
#include "tests/support/BusyProcessor.h"
#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

const QString kTrayId = QStringLiteral("org.kde.plasma.systemtray");
const QString kDarkColors = QStringLiteral("/usr/share/color-schemes/BreezeDark.colors");
constexpr int kPanelHeight = 40;
constexpr int kIconSide = 22;  // Plasma's tray icons: its small-medium icon size

QString saved(const QImage& image, const QString& name) {
    QDir().mkpath(VANTREL_BUILD_DIR "/screenshots");
    const QString path = VANTREL_BUILD_DIR "/screenshots/" + name;
    return image.save(path, "PNG") ? path : QStringLiteral("(not saved)");
}

// Saves a panel for the README: always in the build folder, in the sources
// with VANTREL_UPDATE_SCREENSHOTS set.
void savePanel(const QImage& image, const QString& name) {
    EXPECT_NE(saved(image, name), QStringLiteral("(not saved)"));
    if (qEnvironmentVariableIsEmpty("VANTREL_UPDATE_SCREENSHOTS")) return;
    QDir().mkpath(VANTREL_SOURCE_DIR "/docs/screenshots");
    EXPECT_TRUE(image.save(VANTREL_SOURCE_DIR "/docs/screenshots/" + name, "PNG")) << name.toStdString();
}

class PlasmaDarkTest : public test::PlasmaSession {
protected:
    void SetUp() override {
        if (test::XDisplaySession::missingTools({"plasma-apply-colorscheme"}).size() > 0)
            GTEST_SKIP() << "needs plasma-apply-colorscheme (scripts/install-deps --desktops installs Plasma)";
        startDesktop(QStringLiteral("1280x720x24"), kDarkColors, QStringLiteral("plasma-dark-session"));
    }

    // Breeze Dark as the KDE settings choose it: the colour scheme applied
    // by Plasma's own tool, and the dark Plasma theme.
    void useBreezeDark() const {
        session.config().write("plasmarc", "[Theme]\nname=breeze-dark\n");
        QProcess tool;
        tool.setProcessEnvironment(desktopEnvironment());
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start("plasma-apply-colorscheme", {"BreezeDark"});
        ASSERT_TRUE(tool.waitForFinished(30000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAll().toStdString();
        QFile globals(QString::fromStdString(session.config().path()) + "/kdeglobals");
        ASSERT_TRUE(globals.open(QIODevice::ReadOnly)) << "plasma-apply-colorscheme wrote no kdeglobals";
        const QByteArray written = globals.readAll();
        ASSERT_TRUE(written.contains("ColorScheme=BreezeDark") && written.contains("[Colors:Window]"))
            << written.data();
    }

    QProcess& startAgent(const std::string& settings, const QString& statusBar) {
        test::storeHostSettings(session.config(), settings);
        QProcessEnvironment environment = session.agentEnvironment();
        environment.insert("XDG_CURRENT_DESKTOP", "KDE");
        QProcess& agent = session.start(VANTREL_MENU_EXECUTABLE, {"--status-bar", statusBar}, environment,
                                        QProcess::ForwardedErrorChannel);
        EXPECT_TRUE(agent.waitForStarted(10000));
        return agent;
    }

    // A panel at the top edge holding one applet.
    QProcess& startPanel(const QString& applet, int width) {
        return session.start("plasmoidviewer",
                             {"-c", "org.kde.panel", "-a", applet, "-f", "horizontal", "-l", "topedge", "-s",
                              QStringLiteral("%1x%2").arg(width).arg(kPanelHeight)},
                             desktopEnvironment(), QProcess::MergedChannels);
    }

    // The panel's window, once mapped.
    std::optional<QRect> waitForPanelFrame(const QProcess& panel, int width) const {
        std::optional<QRect> frame;
        test::spinUntil(
            [&] {
                for (const QString& window : session.visibleWindowsOf(panel)) {
                    const test::WindowInfo info = session.windowInfo(window);
                    if (info.viewable && info.geometry.size() == QSize(width, kPanelHeight)) frame = info.geometry;
                }
                return frame.has_value();
            },
            40s);
        return frame;
    }

    // The strip images the agent lists in its index, in order.
    std::vector<QImage> indexedStrips() const {
        std::vector<QImage> strips;
        QFile index(runtimeFolder() + "/strips/index");
        if (!index.open(QIODevice::ReadOnly)) return strips;
        for (const QByteArray& line : index.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() < 3) continue;
            const QImage image(QString::fromUtf8(fields[2]));
            if (!image.isNull()) strips.push_back(image.convertToFormat(QImage::Format_ARGB32));
        }
        return strips;
    }

    // The agent's items the watcher holds, each with its bus name.
    QStringList trayItems(const QProcess& agent) const {
        const QDBusMessage reply = call(kWatcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                                        {kWatcher, QStringLiteral("RegisteredStatusNotifierItems")});
        const QString prefix = QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(agent.processId());
        QStringList items;
        if (reply.type() != QDBusMessage::ReplyMessage) return items;
        for (const QString& item : reply.arguments().value(0).value<QDBusVariant>().variant().toStringList())
            if (item.startsWith(prefix)) items << item;
        return items;
    }

    // A property of an item the watcher lists as "SERVICE/PATH".
    QVariant itemProperty(const QString& item, const QString& name) const {
        const qsizetype slash = item.indexOf(QLatin1Char('/'));
        const QDBusMessage reply = call(
            slash < 0 ? item : item.left(slash), slash < 0 ? QStringLiteral("/StatusNotifierItem") : item.mid(slash),
            "org.freedesktop.DBus.Properties", "Get", {QStringLiteral("org.kde.StatusNotifierItem"), name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        return reply.arguments()[0].value<QDBusVariant>().variant();
    }
};

}  // namespace

// Names and figures only, so that the strips' ink is their text colour.
TEST_F(PlasmaDarkTest, AppletStripsTextReadsOnTheDarkPanel) {
    ASSERT_NO_FATAL_FAILURE(useBreezeDark());
    ASSERT_NO_FATAL_FAILURE(installApplet());
    QProcess& agent = startAgent(R"(
<key>ProcessorTopic-IsActive</key><true/>
<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXNumericMenuBarCell:T</string></array>
<key>MemoryTopic-IsActive</key><true/>
<key>MemoryTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXNumericMenuBarCell:T</string></array>)",
                                 QStringLiteral("auto"));
    // Wide enough that plasmoidviewer's own buttons, centred over it, leave
    // the strips at its left end uncovered.
    constexpr int kWidth = 1200;
    QProcess& panel = startPanel(kAppletId, kWidth);
    const std::optional<QRect> frame = waitForPanelFrame(panel, kWidth);
    ASSERT_TRUE(frame.has_value()) << "the panel was not mapped: " << panel.readAll().toStdString();

    // Both strips, each where the panel shows the agent's current image one
    // to one over the panel's colour.
    QImage shot;
    QRgb background = 0;
    QRect strips;
    const bool shown = test::spinUntil(
        [&] {
            shot = session.screenshot().copy(*frame).convertToFormat(QImage::Format_RGB32);
            if (shot.isNull()) return false;
            background = commonestColour(shot);
            const std::vector<QImage> images = indexedStrips();
            if (images.size() != 2) return false;
            strips = QRect();
            for (const QImage& image : images) {
                const std::vector<QRect> places = ExpectedStrip(image, background).placesIn(shot);
                if (places.size() != 1) return false;
                strips |= places.front();
            }
            return true;
        },
        40s);
    ASSERT_TRUE(shown) << "the panel does not show both strips (see "
                       << saved(shot, "plasma-dark-failure.png").toStdString() << ")";
    EXPECT_LT(wcagLuminance(background), 0.1) << "the Breeze Dark panel is not dark";
    const InkContrast measured = inkContrast(shot, strips.adjusted(-1, -1, 1, 1));
    EXPECT_GE(measured.ratio, 4.5) << "text " << QColor(measured.ink).name().toStdString() << " on "
                                   << QColor(measured.background).name().toStdString();
    EXPECT_GT(wcagLuminance(measured.ink), wcagLuminance(background)) << "the text is darker than the dark panel";
    savePanel(shot.copy(0, 0, std::min(shot.width(), strips.right() + 9), shot.height()), "plasma-dark.png");
    EXPECT_EQ(agent.state(), QProcess::Running);
}

// Three items whose stored order (memory, disk, processor) is neither the
// alphabet of their short names (CPU, DISK, MEM) nor that of their
// identifiers, each with a graph whose level changes as the processor works.
TEST_F(PlasmaDarkTest, SystemTrayShowsReadableIconsInTheStoredOrder) {
    ASSERT_NO_FATAL_FAILURE(useBreezeDark());
    ASSERT_NO_FATAL_FAILURE(startDesktopWatcher());
    QProcess& agent = startAgent(R"(
<key>ProcessorTopic-IsActive</key><true/>
<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXGraphMenuBarCell:1N</string></array>
<key>MemoryTopic-IsActive</key><true/>
<key>MemoryTopic-MenuBarConfiguration</key><array><string>KVXGraphMenuBarCell:1N</string></array>
<key>DiskTopic-IsActive</key><true/>
<key>DiskTopic-MenuBarConfiguration</key><array><string>KVXGraphMenuBarCell:1N</string></array>
<key>MenuBarLayoutTopic-BarItemOrder</key><array><string>MemoryTopic</string><string>DiskTopic</string><string>ProcessorTopic</string></array>)",
                                 QStringLiteral("auto"));  // no panel host of ours: the desktop's tray
    const QStringList storedOrder = {"KVXMemoryMonitorItem", "KVXDiskMonitorItem", "KVXCPUMonitorItem"};
    ASSERT_TRUE(test::spinUntil([&] { return trayItems(agent).size() == 3; }, 25s)) << "the items did not all register";

    // Each item's name: the upper half of its icon, which its level leaves
    // alone, once the item has its name (its first sample is taken: its
    // title names it).
    std::map<QString, QImage> names;
    for (const QString& item : trayItems(agent)) {
        ASSERT_TRUE(test::spinUntil([&] { return itemProperty(item, "Title").toString().contains(": "); }, 10s))
            << item.toStdString() << " has no short name: " << itemProperty(item, "Title").toString().toStdString();
        const QImage icon = StatusNotifierWatcherHost::iconPixmapImage(itemProperty(item, "IconPixmap"));
        ASSERT_EQ(icon.size(), QSize(kIconSide, kIconSide)) << item.toStdString();
        names[itemProperty(item, "Id").toString()] = icon.copy(0, 0, kIconSide, kIconSide / 2);
        // Drawn in the dark panel's light text colour (its outline is
        // translucent): the agent read the colour scheme.
        double fill = 0;
        int opaque = 0;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                if (qAlpha(icon.pixel(x, y)) == 255) {
                    fill += wcagLuminance(icon.pixel(x, y));
                    ++opaque;
                }
        ASSERT_GT(opaque, 0) << item.toStdString();
        EXPECT_GT(fill / opaque, 0.5) << item.toStdString() << " is not drawn in a light colour";
    }
    ASSERT_EQ(names.size(), 3u);

    constexpr int kWidth = 1200;  // plasmoidviewer's buttons, centred, leave the tray uncovered
    QProcess& panel = startPanel(kTrayId, kWidth);
    const std::optional<QRect> frame = waitForPanelFrame(panel, kWidth);
    ASSERT_TRUE(frame.has_value()) << "the panel was not mapped: " << panel.readAll().toStdString();

    // Where the tray shows each item's name: its icon's top-left corner.
    QImage shot;
    QRgb background = 0;
    const auto showsEachOnce = [&](std::map<QString, QPoint>& places) {
        shot = session.screenshot().copy(*frame).convertToFormat(QImage::Format_RGB32);
        if (shot.isNull()) return false;
        background = commonestColour(shot);
        places.clear();
        for (const auto& [id, name] : names) {
            const std::vector<QRect> found = ExpectedStrip(name, background).placesIn(shot);
            if (found.size() != 1) return false;
            places[id] = found.front().topLeft();
        }
        return true;
    };
    const auto leftToRight = [](const std::map<QString, QPoint>& places) {
        std::vector<std::pair<int, QString>> byX;
        for (const auto& [id, at] : places) byX.emplace_back(at.x(), id);
        std::sort(byX.begin(), byX.end());
        QStringList ids;
        for (const auto& entry : byX) ids << entry.second;
        return ids;
    };
    std::map<QString, QPoint> places;
    ASSERT_TRUE(test::spinUntil([&] { return showsEachOnce(places); }, 40s))
        << "the tray does not show the three items' names (see "
        << saved(shot, "tray-plasma-dark-failure.png").toStdString() << ")";
    EXPECT_LT(wcagLuminance(background), 0.1) << "the Breeze Dark panel is not dark";

    // Each icon stands out from the panel.
    for (const auto& [id, at] : places)
        EXPECT_GE(inkContrast(shot, QRect(at, QSize(kIconSide, kIconSide)).adjusted(-1, -1, 1, 1)).ratio, 3.0)
            << id.toStdString() << " does not stand out from the panel";

    // The stored order (the tray sorts its items by title), kept while the
    // icons change with the processor's work.
    EXPECT_EQ(leftToRight(places).join(", ").toStdString(), storedOrder.join(", ").toStdString());
    {
        BusyProcessor busy;
        int seen = 0;
        for (int look = 0; look < 8; ++look) {
            spinFor(1s);
            if (!showsEachOnce(places)) continue;  // an icon caught while the tray redraws it
            ++seen;
            EXPECT_EQ(leftToRight(places).join(", ").toStdString(), storedOrder.join(", ").toStdString())
                << "look " << look;
        }
        EXPECT_GE(seen, 4) << "the tray seldom showed the three names";
    }
    QRect icons;
    for (const auto& [id, at] : places) icons |= QRect(at, QSize(kIconSide, kIconSide));
    savePanel(shot.copy(QRect(icons.left() - 40, 0, icons.width() + 80, shot.height()) & shot.rect()),
              "tray-plasma-dark.png");
    EXPECT_EQ(agent.state(), QProcess::Running);
}
