// The strips in a real Plasma 5 panel: the applet package installed into a
// private data folder and loaded by plasmoidviewer as a panel applet (dark
// Breeze theme), kded5's StatusNotifierWatcher as the desktop's tray, and
// the agent with its processor and memory items on the session's own bus.
// The panel must show the strip's own pixels at its true size in the
// panel's light text colour, the pointer resting on a strip must show
// Plasma's tool tip with the item's values, a click on it must open the
// item's live menu next to the panel, the open menu must follow the pointer
// onto the next strip, and the item must move to the tray when the panel
// goes and back into the panel when it returns. The panel's strips are
// saved to screenshots/plasma.png in the build folder, and with
// VANTREL_UPDATE_SCREENSHOTS set to docs/screenshots/plasma.png.

#include <gtest/gtest.h>
#include <signal.h>

#include <QColor>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "tests/integration/AgentProcess.h"
#include "tests/integration/XDisplaySession.h"
#include "tests/integration/hosts/PlasmaSession.h"
#include "tests/integration/hosts/StripPicture.h"
#include "tests/support/BusyProcessor.h"
#include "tests/platform/qt/QtTestApplication.h"

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

const QString kLightColors = QStringLiteral("/usr/share/color-schemes/BreezeLight.colors");
// The panel: wide enough that plasmoidviewer's own buttons, centred over
// it, leave the strips at its left end uncovered.
constexpr int kPanelWidth = 1200;
constexpr int kPanelHeight = 40;

double lightness(QRgb color) { return qGray(color) / 255.0; }

int channelDistance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// One image of a topic's strip as the agent wrote it, at its size in points.
struct StripImage {
    QImage image;  // ARGB32, at the size in points
    QString name;
};

// The images of `topic` in the strips folder (the current one and the one
// before it, which the agent keeps one generation longer).
std::vector<StripImage> stripImages(const QString& folder, const QString& topic) {
    static const QRegularExpression pattern("^strip-[0-9]{2}-([A-Za-z0-9]+)-[0-9]{10}-([0-9]{3})\\.png$");
    std::vector<StripImage> images;
    for (const QString& name : QDir(folder).entryList({"strip-*.png"}, QDir::Files, QDir::Name | QDir::Reversed)) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch() || match.captured(1) != topic) continue;
        QImage image(folder + "/" + name);
        const double ratio = match.captured(2).toInt() / 100.0;
        if (image.isNull() || ratio <= 0) continue;
        image = image.convertToFormat(QImage::Format_ARGB32);
        if (ratio != 1.0)
            image =
                image.scaled((QSizeF(image.size()) / ratio).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        images.push_back({image, name});
    }
    return images;
}

// The strip as the panel should show it: composed over the panel's colour.
QImage composedOver(const QImage& strip, QRgb background) {
    QImage composed(strip.size(), QImage::Format_RGB32);
    composed.fill(background);
    QPainter painter(&composed);
    painter.drawImage(0, 0, strip);
    return composed;
}

// Where `expected` shows inside `panel`: the place with the least mean
// difference per colour channel, when that is at most `tolerance`.
std::optional<QRect> locate(const QImage& panel, const QImage& expected, double tolerance) {
    const int width = expected.width(), height = expected.height();
    if (width == 0 || height == 0 || width > panel.width() || height > panel.height()) return std::nullopt;
    const long long budget = static_cast<long long>(tolerance * 3 * width * height);
    long long best = budget + 1;
    QPoint bestAt;
    for (int top = 0; top + height <= panel.height(); ++top) {
        for (int left = 0; left + width <= panel.width(); ++left) {
            long long sum = 0;
            for (int y = 0; y < height && sum < best; ++y) {
                const auto* shown = reinterpret_cast<const QRgb*>(panel.constScanLine(top + y)) + left;
                const auto* wanted = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
                for (int x = 0; x < width; ++x)
                    sum += std::abs(qRed(shown[x]) - qRed(wanted[x])) + std::abs(qGreen(shown[x]) - qGreen(wanted[x])) +
                           std::abs(qBlue(shown[x]) - qBlue(wanted[x]));
            }
            if (sum < best) {
                best = sum;
                bestAt = QPoint(left, top);
            }
        }
    }
    if (best > budget) return std::nullopt;
    return QRect(bestAt, expected.size());
}

// The smallest rectangle holding the image's pixels that `counts` accepts.
template <typename Predicate>
QRect boundsOf(const QImage& image, const QRect& area, Predicate counts) {
    QRect bounds;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (counts(image.pixel(x, y))) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// The bands of rows holding ink (pixels far from the commonest colour)
// inside a window's frame: the lines of text of a tool tip.
int inkLines(const QImage& window) {
    constexpr int kFrame = 3;
    if (window.width() <= 2 * kFrame || window.height() <= 2 * kFrame) return 0;
    const QImage rgb =
        window.copy(window.rect().adjusted(kFrame, kFrame, -kFrame, -kFrame)).convertToFormat(QImage::Format_RGB32);
    const QRgb background = commonestColour(rgb);
    int lines = 0;
    bool inLine = false;
    for (int y = 0; y < rgb.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < rgb.width() && !ink; ++x) ink = channelDistance(rgb.pixel(x, y), background) > 60;
        if (ink && !inLine) ++lines;
        inLine = ink;
    }
    return lines;
}

// The strip found in a screenshot of the panel.
struct ShownStrip {
    QImage panel;       // the screenshot, cropped to the panel
    QRgb background{};  // the panel's colour
    StripImage strip;   // the image the panel shows
    QRect place;        // where, in the panel's coordinates
};

class PlasmaAppletTest : public test::PlasmaSession {
protected:
    void SetUp() override {
        startDesktop(QStringLiteral("1280x900x24"), kLightColors, QStringLiteral("plasma-session"));
    }

    // Plasma's Breeze Dark theme (its own colours: light text on a dark
    // panel) over the light Breeze colour scheme for applications, in the
    // session's private configuration: the agent's strips can only be light
    // when they take the panel's colours the applet hands over.
    void useDarkPanelTheme() const {
        session.config().write("plasmarc", "[Theme]\nname=breeze-dark\n");
        QFile colors(kLightColors);
        ASSERT_TRUE(colors.open(QIODevice::ReadOnly));
        session.config().write("kdeglobals", colors.readAll().toStdString() + "\n[General]\nColorScheme=BreezeLight\n");
    }

    // The agent with the processor item (a text and a graph in its strip)
    // and the memory item (a text and a figure), choosing how to show them
    // by itself.
    QProcess& startAgent(const std::string& settings = R"(
<key>ProcessorTopic-IsActive</key><true/>
<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXGraphMenuBarCell:1N</string></array>
<key>ProcessorTopic-ShowCPUGraphs</key><array><true/></array>
<key>MemoryTopic-IsActive</key><true/>
<key>MemoryTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXNumericMenuBarCell:P</string></array>)") {
        test::storeHostSettings(session.config(), settings);
        QProcessEnvironment environment = session.agentEnvironment();
        environment.insert("XDG_CURRENT_DESKTOP", "KDE");
        QProcess& agent = session.start(VANTREL_MENU_EXECUTABLE, {"--status-bar", "auto"}, environment,
                                        QProcess::ForwardedErrorChannel);
        EXPECT_TRUE(agent.waitForStarted(10000));
        return agent;
    }

    // The agent's items the desktop's tray holds now.
    QStringList trayItemsOf(const QProcess& agent) const {
        QDBusMessage get = QDBusMessage::createMethodCall(kWatcher, "/StatusNotifierWatcher",
                                                          "org.freedesktop.DBus.Properties", "Get");
        get << kWatcher << QStringLiteral("RegisteredStatusNotifierItems");
        get.setAutoStartService(false);
        const QDBusMessage reply = bus_.call(get, QDBus::Block, 2000);
        const QString prefix = QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(agent.processId());
        QStringList items;
        if (reply.type() != QDBusMessage::ReplyMessage) return items;
        for (const QString& item : reply.arguments().value(0).value<QDBusVariant>().variant().toStringList())
            if (item.startsWith(prefix)) items << item;
        return items;
    }

    // The applet's hosts/plasma.PID files.
    QStringList hostFiles() const { return QDir(runtimeFolder() + "/hosts").entryList({"plasma.*"}, QDir::Files); }

    // The applet alone in a horizontal panel at the top edge.
    QProcess& startPanel() {
        return session.start("plasmoidviewer",
                             {"-c", "org.kde.panel", "-a", kAppletId, "-f", "horizontal", "-l", "topedge", "-s",
                              QStringLiteral("%1x%2").arg(kPanelWidth).arg(kPanelHeight)},
                             desktopEnvironment(), QProcess::MergedChannels);
    }

    // The panel's window, once mapped.
    std::optional<QRect> panelFrame(const QProcess& panel) const {
        for (const QString& window : session.visibleWindowsOf(panel)) {
            const test::WindowInfo info = session.windowInfo(window);
            if (info.viewable && info.geometry.size() == QSize(kPanelWidth, kPanelHeight)) return info.geometry;
        }
        return std::nullopt;
    }

    // The panel's one mapped window besides the panel itself: the tool tip.
    std::optional<QString> toolTipOf(const QProcess& panel, const QRect& frame) const {
        std::optional<QString> found;
        for (const QString& window : session.visibleWindowsOf(panel)) {
            const test::WindowInfo info = session.windowInfo(window);
            if (!info.viewable || info.geometry == frame || info.geometry.width() < 10) continue;
            if (found) return std::nullopt;
            found = window;
        }
        return found;
    }

    // The topic's strip in a screenshot of the panel, if one of its images
    // shows there pixel for pixel at its size in points.
    std::optional<ShownStrip> findStrip(const QRect& frame, const QString& topic) const {
        ShownStrip shown;
        shown.panel = session.screenshot().copy(frame).convertToFormat(QImage::Format_RGB32);
        if (shown.panel.isNull()) return std::nullopt;
        shown.background = commonestColour(shown.panel);
        for (StripImage& strip : stripImages(runtimeFolder() + "/strips", topic)) {
            if (auto place = locate(shown.panel, composedOver(strip.image, shown.background), 3.0)) {
                shown.strip = std::move(strip);
                shown.place = *place;
                return shown;
            }
        }
        return std::nullopt;
    }
};

}  // namespace

TEST_F(PlasmaAppletTest, PanelShowsTheTrueStripsToolTipsAndMenusThatFollowThePointerAndHandsOverToTheTray) {
    ASSERT_NO_FATAL_FAILURE(useDarkPanelTheme());
    ASSERT_NO_FATAL_FAILURE(installApplet());
    ASSERT_NO_FATAL_FAILURE(startDesktopWatcher());
    QProcess& agent = startAgent();
    ASSERT_TRUE(test::spinUntil([&] { return !trayItemsOf(agent).isEmpty(); }, 25s))
        << "without a panel host the agent's item did not go to the desktop's tray";

    // The applet registers as a host: the item leaves the tray for the panel.
    QProcess* panel = &startPanel();
    ASSERT_TRUE(test::spinUntil([&] { return !hostFiles().isEmpty(); }, 25s))
        << "the applet did not start vantrel-strip --attach plasma: " << panel->readAll().toStdString();
    ASSERT_TRUE(test::spinUntil([&] { return trayItemsOf(agent).isEmpty(); }, 10s))
        << "the agent kept its tray item while the applet was there";
    std::optional<QRect> frame;
    ASSERT_TRUE(test::spinUntil([&] { return (frame = panelFrame(*panel)).has_value(); }, 25s))
        << "the panel was not mapped";

    // The strip's own pixels at its size in points, drawn in the panel's
    // light text colour on the dark panel (after a busy while, so its graph
    // shows something).
    {
        BusyProcessor busy;
        spinFor(3s);
    }
    std::optional<ShownStrip> shown;
    ASSERT_TRUE(test::spinUntil([&] { return (shown = findStrip(*frame, "ProcessorTopic")).has_value(); }, 25s))
        << "the panel does not show the processor item's strip";
    std::optional<ShownStrip> memoryShown;
    ASSERT_TRUE(test::spinUntil([&] { return (memoryShown = findStrip(*frame, "MemoryTopic")).has_value(); }, 25s))
        << "the panel does not show the memory item's strip";
    ASSERT_LT(shown->place.right(), memoryShown->place.left()) << "the strips are not in the items' order";
    const QRect drawn = boundsOf(shown->strip.image, shown->strip.image.rect(), [](QRgb p) { return qAlpha(p) >= 64; });
    // Around the strip, short of the next one.
    const QRect around =
        shown->place.adjusted(-6, -6, 6, 6)
            .intersected(QRect(QPoint(0, 0), QPoint(memoryShown->place.left() - 1, shown->panel.height() - 1)));
    const QRect seen =
        boundsOf(shown->panel, around, [&](QRgb p) { return channelDistance(p, shown->background) > 40; });
    ASSERT_FALSE(drawn.isEmpty()) << "the strip " << shown->strip.name.toStdString() << " is blank";
    EXPECT_NEAR(seen.width(), drawn.width(), 2) << shown->strip.name.toStdString();
    EXPECT_NEAR(seen.height(), drawn.height(), 2) << shown->strip.name.toStdString();
    EXPECT_LT(lightness(shown->background), 0.35) << "the Breeze Dark panel is not dark";
    double textLightness = 0;
    int textPixels = 0;
    for (int y = 0; y < shown->strip.image.height(); ++y)
        for (int x = 0; x < shown->strip.image.width(); ++x)
            if (qAlpha(shown->strip.image.pixel(x, y)) >= 192) {
                textLightness += lightness(shown->panel.pixel(shown->place.topLeft() + QPoint(x, y)));
                ++textPixels;
            }
    ASSERT_GT(textPixels, 0);
    EXPECT_GT(textLightness / textPixels, lightness(shown->background) + 0.3)
        << "the strip is not drawn in the dark panel's light text colour";
    const QImage strips =
        shown->panel.copy(0, 0, std::min(shown->panel.width(), memoryShown->place.right() + 9), shown->panel.height());
    QDir().mkpath(VANTREL_BUILD_DIR "/screenshots");
    EXPECT_TRUE(strips.save(VANTREL_BUILD_DIR "/screenshots/plasma.png", "PNG"));
    if (qEnvironmentVariableIsSet("VANTREL_UPDATE_SCREENSHOTS")) {
        QDir().mkpath(VANTREL_SOURCE_DIR "/docs/screenshots");
        EXPECT_TRUE(strips.save(VANTREL_SOURCE_DIR "/docs/screenshots/plasma.png", "PNG"));
    }

    // Resting on a strip shows Plasma's tool tip below it (plasmoidviewer's
    // panel is a little thicker than the applet, which the tool tip hangs
    // from): the item's title over its values (only shown once the
    // values were read from the index); on the next strip, that strip's;
    // leaving the panel takes it away.
    const QRect onScreen = shown->place.translated(frame->topLeft());
    const QRect memoryOnScreen = memoryShown->place.translated(frame->topLeft());
    auto moveTo = [&](const QPoint& at) {
        return session.run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y())}).has_value();
    };
    auto toolTipAt = [&](const QRect& strip, QImage& image) {
        std::optional<QString> window;
        const bool shows = test::spinUntil(
            [&] {
                if (!(window = toolTipOf(*panel, *frame))) return false;
                const QRect tip = session.windowInfo(*window).geometry;
                image = session.screenshot(*window);
                return tip.top() > strip.center().y() && tip.top() <= frame->bottom() + 40 &&
                       tip.left() <= strip.right() && tip.right() >= strip.left() && inkLines(image) >= 2;
            },
            15s);
        if (!shows) image = QImage();
        return shows;
    };
    ASSERT_TRUE(moveTo({640, 700}));
    ASSERT_TRUE(moveTo(onScreen.center()));
    QImage processorTip, memoryTip;
    EXPECT_TRUE(toolTipAt(onScreen, processorTip))
        << "no tool tip with a title and values below the processor strip: " << panel->readAll().toStdString();
    ASSERT_TRUE(moveTo(memoryOnScreen.center()));
    EXPECT_TRUE(test::spinUntil([&] { return toolTipAt(memoryOnScreen, memoryTip) && memoryTip != processorTip; }, 15s))
        << "the memory strip shows no tool tip of its own";
    ASSERT_TRUE(moveTo({640, 700}));
    EXPECT_TRUE(test::spinUntil([&] { return !toolTipOf(*panel, *frame); }, 10s))
        << "the tool tip stayed after the pointer left the panel";

    // A real click on the strip whose tool tip shows opens the item's menu
    // below the panel, at the strip, and takes the tool tip away (it would
    // cover the menu); the menu stays open while its rows show live values.
    ASSERT_TRUE(session.visibleWindowsOf(agent).isEmpty());
    ASSERT_TRUE(moveTo(onScreen.center()));
    EXPECT_TRUE(toolTipAt(onScreen, processorTip)) << "no tool tip when the pointer came back";
    ASSERT_TRUE(session.click(onScreen.center()));
    QString menu = session.waitForOnlyWindowOf(agent);
    ASSERT_FALSE(menu.isEmpty()) << "a click on the strip opened no menu";
    EXPECT_TRUE(test::spinUntil([&] { return !toolTipOf(*panel, *frame); }, 5s))
        << "the tool tip stayed over the open menu";
    const QRect menuFrame = session.windowInfo(menu).geometry;
    EXPECT_NEAR(menuFrame.top(), frame->bottom() + 1, 3) << "the menu does not open below the panel";
    EXPECT_NEAR(menuFrame.left(), onScreen.left(), 3) << "the menu does not open at the strip";
    const QImage before = session.screenshot(menu);
    ASSERT_FALSE(before.isNull());
    {
        BusyProcessor busy;
        const QDeadlineTimer open(3s);
        while (!open.hasExpired()) {
            ASSERT_TRUE(session.windowInfo(menu).viewable) << "the menu closed itself";
            spinFor(250ms);
        }
    }
    EXPECT_TRUE(session.windowInfo(menu).viewable) << "the menu closed itself";
    EXPECT_NE(session.screenshot(menu), before) << "the open menu's rows did not change";

    // The open menu holds the pointer, so the panel sees none of its moves:
    // the agent follows it from the strips' places the applet told it.
    // Resting on the memory strip (at the panel's lower border, beside the
    // strip's image: a strip's place spans the panel's thickness) closes the
    // processor's menu and opens the memory item's below the panel at that
    // strip; back on the processor strip, its menu opens again at its own.
    auto menuFollows = [&](const QRect& strip, const QPoint& at, const QString& from, const char* which) {
        if (!moveTo(at)) return QString();
        QString next;
        const bool follows = test::spinUntil(
            [&] {
                if (session.windowInfo(from).viewable) return false;
                next = session.waitForOnlyWindowOf(agent, 500ms);
                return !next.isEmpty();
            },
            10s);
        EXPECT_TRUE(follows) << "the menu did not follow the pointer onto the " << which << " strip";
        if (!follows) return QString();
        const QRect nextFrame = session.windowInfo(next).geometry;
        EXPECT_NEAR(nextFrame.top(), frame->bottom() + 1, 3) << "the " << which << " menu is not below the panel";
        EXPECT_NEAR(nextFrame.left(), strip.left(), 3) << "the " << which << " menu is not at its strip";
        return next;
    };
    menu = menuFollows(memoryOnScreen, {memoryOnScreen.center().x(), frame->bottom() - 1}, menu, "memory");
    ASSERT_FALSE(menu.isEmpty());
    menu = menuFollows(onScreen, onScreen.center(), menu, "processor");
    ASSERT_FALSE(menu.isEmpty());
    ASSERT_TRUE(session.run("xdotool", {"key", "Escape"}));
    ASSERT_TRUE(test::spinUntil([&] { return session.visibleWindowsOf(agent).isEmpty(); }))
        << "the menu did not close on Escape";

    // A second click on the strip closes its menu, as the panel's own menus
    // close, and it stays closed.
    ASSERT_TRUE(session.click(onScreen.center()));
    menu = session.waitForOnlyWindowOf(agent);
    ASSERT_FALSE(menu.isEmpty()) << "a click on the strip opened no menu";
    test::spinFor(500ms);
    ASSERT_TRUE(session.click(onScreen.center()));
    EXPECT_TRUE(test::spinUntil([&] { return session.visibleWindowsOf(agent).isEmpty(); }))
        << "a second click on the strip left its menu open";
    test::spinFor(1s);
    EXPECT_TRUE(session.visibleWindowsOf(agent).isEmpty()) << "the second click opened the menu again";

    // The panel goes: its host file with it, and the item is in the tray
    // (the hand-over is checked, not its speed: the tests run in parallel
    // under the sanitizers).
    test::XDisplaySession::stop(*panel);
    ASSERT_TRUE(test::spinUntil([&] { return !trayItemsOf(agent).isEmpty(); }, 10s))
        << "the agent did not go back to the tray after the panel's end";
    EXPECT_TRUE(test::spinUntil([&] { return hostFiles().isEmpty(); }, 3s)) << "vantrel-strip outlived the panel";

    // It comes back: the item leaves the tray again.
    panel = &startPanel();
    ASSERT_TRUE(test::spinUntil([&] { return trayItemsOf(agent).isEmpty(); }, 25s))
        << "the agent kept its tray item when the panel came back: " << panel->readAll().toStdString();
    EXPECT_EQ(hostFiles().size(), 1);
    EXPECT_EQ(agent.state(), QProcess::Running);
}

namespace {

constexpr int kVerticalThickness = 30;
constexpr int kVerticalLength = 500;

// A vertical panel at the left edge, 30 px wide, with two strips far wider
// than that: each shows whole, scaled to the panel's width with its aspect
// kept, one above the other. The panel is saved as plasma-vertical.png.
TEST_F(PlasmaAppletTest, VerticalPanelShowsWholeStripsScaledToItsWidth) {
    ASSERT_NO_FATAL_FAILURE(useDarkPanelTheme());
    ASSERT_NO_FATAL_FAILURE(installApplet());
    QProcess& agent = startAgent(R"(
<key>ProcessorTopic-IsActive</key><true/>
<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXGraphMenuBarCell:1N</string></array>
<key>MemoryTopic-IsActive</key><true/>
<key>MemoryTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXNumericMenuBarCell:P</string></array>)");
    QProcess& panel = session.start("plasmoidviewer",
                                    {"-c", "org.kde.panel", "-a", kAppletId, "-f", "vertical", "-l", "leftedge", "-s",
                                     QStringLiteral("%1x%2").arg(kVerticalThickness).arg(kVerticalLength)},
                                    desktopEnvironment(), QProcess::MergedChannels);
    std::optional<QRect> frame;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            for (const QString& window : session.visibleWindowsOf(panel)) {
                const test::WindowInfo info = session.windowInfo(window);
                if (info.viewable && info.geometry.size() == QSize(kVerticalThickness, kVerticalLength))
                    frame = info.geometry;
            }
            return frame.has_value();
        },
        40s))
        << "the vertical panel was not mapped: " << panel.readAll().toStdString();

    // Two strips, stacked, each scaled to the panel's width with its aspect
    // kept: two bands of ink whose heights are the images' heights at that
    // scale, clear of the panel's sides (a clipped strip would fill it).
    struct Band {
        int top = -1, bottom = -1, left = 1 << 20, right = -1;
    };
    std::vector<Band> bands;
    QImage shot;
    auto inkBands = [&] {
        shot = session.screenshot().copy(*frame).convertToFormat(QImage::Format_RGB32);
        bands.clear();
        if (shot.isNull()) return;
        const QRgb background = commonestColour(shot);
        bool inBand = false;
        // The outermost columns hold the panel's own border; plasmoidviewer's
        // own buttons sit at the bottom.
        for (int y = 0; y < shot.height() / 2; ++y) {
            int left = -1, right = -1;
            for (int x = 1; x < shot.width() - 1; ++x)
                if (channelDistance(shot.pixel(x, y), background) > 40) {
                    if (left < 0) left = x;
                    right = x;
                }
            if (left < 0) {
                inBand = false;
                continue;
            }
            if (!inBand) bands.push_back(Band{y, y, left, right});
            inBand = true;
            Band& band = bands.back();
            band.bottom = y;
            band.left = std::min(band.left, left);
            band.right = std::max(band.right, right);
        }
    };
    // A strip image's scale in the panel, and its ink rows (alpha at least
    // a quarter) at that scale: top and bottom.
    auto scaleOf = [&](const QImage& image) { return std::min(1.0, double(shot.width()) / image.width()); };
    auto scaledHeight = [&](const QString& topic) {
        const std::vector<StripImage> images = stripImages(runtimeFolder() + "/strips", topic);
        if (images.empty() || images.back().image.width() <= 0) return 0.0;
        return images.back().image.height() * scaleOf(images.back().image);
    };
    auto scaledInk = [&](const QString& topic) -> std::pair<double, double> {
        const std::vector<StripImage> images = stripImages(runtimeFolder() + "/strips", topic);
        if (images.empty() || images.back().image.width() <= 0) return {0, 0};
        const QImage& image = images.back().image;
        const QRect ink = boundsOf(image, image.rect(), [](QRgb p) { return qAlpha(p) >= 64; });
        return {ink.top() * scaleOf(image), (ink.bottom() + 1) * scaleOf(image)};
    };
    // The strips touch: their ink is one band as tall as both images at
    // that scale (a clipped or unscaled strip gives another height).
    auto stripsBand = [&]() -> std::optional<Band> {
        if (bands.empty()) return std::nullopt;
        Band all = bands.front();
        for (const Band& band : bands) {
            all.bottom = std::max(all.bottom, band.bottom);
            all.left = std::min(all.left, band.left);
            all.right = std::max(all.right, band.right);
        }
        return all;
    };
    double expectedHeight = 0;
    std::optional<Band> band;
    EXPECT_TRUE(test::spinUntil(
        [&] {
            if (stripImages(runtimeFolder() + "/strips", "MemoryTopic").empty()) return false;
            spinFor(1s);
            inkBands();
            // From the processor strip's first ink row to the memory strip's last.
            expectedHeight =
                scaledHeight("ProcessorTopic") - scaledInk("ProcessorTopic").first + scaledInk("MemoryTopic").second;
            band = stripsBand();
            return band && std::abs(band->bottom - band->top + 1 - expectedHeight) <= 3;
        },
        40s))
        << "the strips' ink is " << (band ? band->bottom - band->top + 1 : 0) << " px tall, not " << expectedHeight
        << " (see screenshots/plasma-vertical-failure.png)"
        << (QDir().mkpath(VANTREL_BUILD_DIR "/screenshots") &&
                    shot.save(VANTREL_BUILD_DIR "/screenshots/plasma-vertical-failure.png")
                ? ""
                : " (not saved)");
    ASSERT_TRUE(band.has_value());
    EXPECT_LT(scaledHeight("ProcessorTopic"), 20) << "the processor strip is not scaled down";
    EXPECT_GT(band->left, 1) << "a strip reaches the panel's side";
    EXPECT_LT(band->right, shot.width() - 2) << "a strip reaches the panel's side";
    QDir().mkpath(VANTREL_BUILD_DIR "/screenshots");
    const QImage strips = shot.copy(0, 0, shot.width(), std::min(shot.height(), band->bottom + 12));
    EXPECT_TRUE(strips.save(VANTREL_BUILD_DIR "/screenshots/plasma-vertical.png", "PNG"));
    if (qEnvironmentVariableIsSet("VANTREL_UPDATE_SCREENSHOTS")) {
        QDir().mkpath(VANTREL_SOURCE_DIR "/docs/screenshots");
        EXPECT_TRUE(strips.save(VANTREL_SOURCE_DIR "/docs/screenshots/plasma-vertical.png", "PNG"));
    }
    EXPECT_EQ(agent.state(), QProcess::Running);
}

}  // namespace
