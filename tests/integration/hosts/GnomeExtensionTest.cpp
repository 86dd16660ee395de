// The strips in GNOME Shell's top bar through the extension of our own, on a
// real shell: Xvfb with GLX, a system bus and a session bus of the session's
// own, the extension installed by `cmake --install` into the session's
// private data folder and enabled there beside the AppIndicator extension
// (whose StatusNotifierWatcher takes the agent's tray items), and the agent
// in auto mode with its processor item. The shell must show the strip's
// pixels one to one, drawn in the top bar's light text colour; a real click
// must open the item's menu below it, and keep it open while its rows move;
// the agent must fall back to the tray when the extension is disabled and
// come back when it is enabled again. The top bar is saved to
// screenshots/gnome.png in the build folder, and with
// VANTREL_UPDATE_SCREENSHOTS set to docs/screenshots/gnome.png.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "tests/integration/AgentProcess.h"
#include "tests/integration/XDisplaySession.h"
#include "tests/integration/hosts/StripPicture.h"
#include "tests/support/BusyProcessor.h"
#include "tests/platform/qt/QtTestApplication.h"
#include "tests/support/TempDir.h"

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

const QString kUuid = QStringLiteral("vantrel-strips@veltrax.demo");
// The AppIndicator extension as Debian and as its authors ship it.
const QStringList kAppIndicatorUuids = {"ubuntu-appindicators@ubuntu.com", "appindicatorsupport@rgcjonas.gmail.com"};
const QStringList kTools = {"Xvfb",    "gnome-shell", "gsettings", "dbus-daemon",
                            "xdotool", "xwininfo",    "import",    "cmake"};

// How far a shown pixel may be from the image's, per channel.

// The shell's major version, 0 when unknown.
int shellMajorVersion() {
    QProcess shell;
    shell.start("gnome-shell", {"--version"});
    if (!shell.waitForFinished(20000)) return 0;
    const auto match =
        QRegularExpression("GNOME Shell (\\d+)").match(QString::fromLatin1(shell.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

bool appIndicatorInstalled(QString* uuid) {
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty()) dataDirs = "/usr/local/share:/usr/share";
    for (const QString& folder : dataDirs.split(':', Qt::SkipEmptyParts))
        for (const QString& candidate : kAppIndicatorUuids)
            if (QFileInfo::exists(folder + "/gnome-shell/extensions/" + candidate + "/metadata.json")) {
                *uuid = candidate;
                return true;
            }
    return false;
}

class GnomeExtensionTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtTestApplication();
        if (const QStringList missing = test::XDisplaySession::missingTools(kTools); !missing.isEmpty())
            GTEST_SKIP() << "needs " << missing.join(", ").toStdString()
                         << " (scripts/install-deps --desktops installs gnome-shell)";
        if (!appIndicatorInstalled(&appIndicator))
            GTEST_SKIP() << "needs the AppIndicator extension (gnome-shell-extension-appindicator) for a "
                            "StatusNotifierWatcher";
        if (test::machineIdentifier().empty()) GTEST_SKIP() << "no /etc/machine-id";
        ASSERT_TRUE(installExtension());
        const int major = shellMajorVersion();
        if (!extensionSupports(major))
            GTEST_SKIP() << "the extension was built for other shells than GNOME " << major
                         << " (configure with -DVANTREL_GNOME=43 for GNOME 43 and 44)";

        ASSERT_TRUE(session.startServer("1280x720x24", {"+extension", "GLX"}));
        ASSERT_TRUE(session.startSessionBus());
        ASSERT_TRUE(startSystemBus());
        bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(session.busAddress(), kBusName));
        ASSERT_TRUE(bus->isConnected());
    }

    void TearDown() override {
        if (HasFailure()) {
            QFile log(QString::fromStdString(session.runtime().path()) + "/gnome-shell.log");
            if (log.open(QIODevice::ReadOnly))
                std::cerr << "gnome-shell's output, last part:\n" << log.readAll().right(4000).toStdString() << "\n";
        }
        if (HasFailure() && !lastScreenshot.isNull()) {
            QDir().mkpath(VANTREL_BUILD_DIR "/screenshots");
            const QString file = VANTREL_BUILD_DIR "/screenshots/gnome-failure.png";
            if (lastScreenshot.save(file)) std::cerr << "the last screenshot: " << file.toStdString() << "\n";
        }
        bus.reset();
        QDBusConnection::disconnectFromBus(kBusName);
    }

    // `cmake --install` of the extension's component, copied into the
    // session's data folder, where the shell looks for a user's extensions.
    bool installExtension() {
        QProcess install;
        install.start("cmake", {"--install", VANTREL_BUILD_DIR, "--component", "gnome-shell-extension", "--prefix",
                                QString::fromStdString(installed.path())});
        if (!install.waitForFinished(60000) || install.exitCode() != 0) {
            ADD_FAILURE() << "cmake --install failed: " << install.readAllStandardError().toStdString();
            return false;
        }
        const QDir from(QString::fromStdString(installed.path()) + "/share/gnome-shell/extensions/" + kUuid);
        const QString to = extensionFolder();
        QDir().mkpath(to);
        const QStringList files = from.entryList(QDir::Files);
        if (!files.contains("extension.js") || !files.contains("metadata.json")) {
            ADD_FAILURE() << "the install gave " << files.join(", ").toStdString() << " in "
                          << from.path().toStdString();
            return false;
        }
        for (const QString& file : files)
            if (!QFile::copy(from.filePath(file), to + "/" + file)) return false;
        return true;
    }

    QString extensionFolder() const {
        return QString::fromStdString(session.data().path()) + "/gnome-shell/extensions/" + kUuid;
    }

    bool extensionSupports(int major) const {
        QFile metadata(extensionFolder() + "/metadata.json");
        if (!metadata.open(QIODevice::ReadOnly)) return false;
        const QJsonObject object = QJsonDocument::fromJson(metadata.readAll()).object();
        EXPECT_EQ(object.value("uuid").toString(), kUuid);
        return object.value("shell-version").toArray().contains(QString::number(major));
    }

    // The shell wants a system bus; one of the session's own stands in.
    bool startSystemBus() {
        const QString socket = QString::fromStdString(session.runtime().path()) + "/system-bus";
        QProcess& daemon = session.start(
            "dbus-daemon", {"--session", "--nofork", "--address=unix:path=" + socket, "--print-address=1"},
            session.environment());
        QByteArray address;
        while (!address.contains('\n')) {
            if (!daemon.waitForReadyRead(10000)) {
                ADD_FAILURE() << "the system bus gave no address";
                return false;
            }
            address += daemon.readAllStandardOutput();
        }
        systemBus = QString::fromLatin1(address.trimmed());
        return true;
    }

    bool setShellKey(const QString& key, const QString& value) {
        return session.run("gsettings", {"set", "org.gnome.shell", key, value}).has_value();
    }
    bool enableExtensions(const QStringList& uuids) {
        return setShellKey("enabled-extensions", "['" + uuids.join("', '") + "']");
    }

    QProcess& startShell() {
        QProcessEnvironment environment = session.environment();
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", systemBus);
        environment.insert("XDG_SESSION_TYPE", "x11");
        environment.insert("XDG_CURRENT_DESKTOP", "GNOME");
        environment.insert("LIBGL_ALWAYS_SOFTWARE", "1");
        environment.remove("GSETTINGS_BACKEND");
        // exec: the process started is the shell, whose PID names its host file.
        return session.start("sh",
                             {"-c", "exec gnome-shell --x11 --replace --sm-disable >\"$0\" 2>&1",
                              QString::fromStdString(session.runtime().path()) + "/gnome-shell.log"},
                             environment);
    }

    // The agent in auto mode with the processor item: a number and a graph.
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

    // The processor strip's image files, newest last (the agent keeps the
    // previous one a generation longer, and the shell may show either).
    std::vector<QString> processorStrips() const {
        QDir strips(runtimeFolder() + "/strips");
        std::vector<QString> files;
        for (const QString& name : strips.entryList({"strip-*-ProcessorTopic-*.png"}, QDir::Files, QDir::Name))
            files.push_back(strips.filePath(name));
        return files;
    }

    std::optional<QVariant> busProperty(const QString& service, const QString& path, const QString& interface,
                                        const QString& name) const {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Properties", "Get");
        call << interface << name;
        const QDBusMessage reply = bus->call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        return reply.arguments().front().value<QDBusVariant>().variant();
    }
    std::optional<bool> overviewActive() const {
        auto active = busProperty("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "OverviewActive");
        return active ? std::optional(active->toBool()) : std::nullopt;
    }
    // The items registered with the desktop's StatusNotifierWatcher; none
    // while there is no watcher.
    std::optional<QStringList> trayItems() const {
        auto items = busProperty("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                 "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems");
        return items ? std::optional(items->toStringList()) : std::nullopt;
    }

    // The whole screen, kept to be saved when the test fails.
    QImage screenshot() {
        lastScreenshot = session.screenshot();
        return lastScreenshot;
    }

    // The places in the top bar showing one of the processor strip's images.
    std::vector<QRect> stripPlaces(const QImage& screen, QString* shownFile = nullptr) const {
        const QRgb panel = commonestColour(screen, 0, 0);
        for (const QString& file : processorStrips()) {
            const QImage image(file);
            if (image.isNull()) continue;  // replaced while read
            const std::vector<QRect> places = ExpectedStrip(image, panel).placesIn(screen, 64);
            if (places.empty()) continue;
            if (shownFile) *shownFile = file;
            return places;
        }
        return {};
    }

    static constexpr const char* kBusName = "gnome-session-bus";
    QString appIndicator;
    test::TempDir installed;
    test::XDisplaySession session;
    QString systemBus;
    std::unique_ptr<QDBusConnection> bus;
    QImage lastScreenshot;
};

}  // namespace

TEST_F(GnomeExtensionTest, StripsShowAtTrueSizeOpenTheirMenusAndHandOverToTheTray) {
    ASSERT_TRUE(setShellKey("disable-user-extensions", "false"));
    ASSERT_TRUE(setShellKey("welcome-dialog-last-shown-version", "'99'"));
    ASSERT_TRUE(enableExtensions({kUuid, appIndicator}));
    QProcess& shell = startShell();
    ASSERT_TRUE(shell.waitForStarted(10000));

    // Enabled, the extension announces the shell as a host, in folders
    // private to the user.
    const QString hostFile = runtimeFolder() + "/hosts/gnome." + QString::number(shell.processId());
    ASSERT_TRUE(test::spinUntil([&] { return QFileInfo::exists(hostFile); }, 40s)) << "no " << hostFile.toStdString();
    const QFile::Permissions othersAccess =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    for (const QString& folder : {runtimeFolder(), runtimeFolder() + "/hosts"})
        EXPECT_FALSE(QFileInfo(folder).permissions() & othersAccess) << folder.toStdString() << " is not private";

    // The shell starts in the overview, where the top bar is clear: back to
    // the desktop, where it has its own colours.
    if (test::spinUntil([&] { return overviewActive().value_or(false); }, 25s)) {
        ASSERT_TRUE(test::spinUntil(
            [&] {
                session.run("xdotool", {"key", "Escape"});
                spinFor(1s);
                return overviewActive() == false;
            },
            20s))
            << "the overview stayed";
    }

    QProcess& agent = startAgent();
    ASSERT_TRUE(test::spinUntil([&] { return !processorStrips().empty(); }, 25s))
        << "the agent wrote no processor strip for the host";
    ASSERT_TRUE(test::spinUntil([&] { return trayItems().has_value(); }, 25s)) << "no StatusNotifierWatcher";
    EXPECT_EQ(trayItems(), QStringList()) << "the agent kept a tray item beside the extension's host";

    // The top bar shows the strip's pixels one to one: the whole image, at
    // its size in pixels (a device pixel ratio of 1 here), once.
    QImage screen;
    QString shownFile;
    std::vector<QRect> places;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            screen = screenshot();
            places = screen.isNull() ? std::vector<QRect>() : stripPlaces(screen, &shownFile);
            return !places.empty();
        },
        30s))
        << "the top bar shows no processor strip at its true size (or in a colour it does not stand out from)";
    ASSERT_EQ(places.size(), 1u);
    EXPECT_TRUE(shownFile.endsWith("-100.png")) << shownFile.toStdString();
    const QRect strip = places.front();
    const QImage stripImage(shownFile);
    EXPECT_EQ(strip.size(), stripImage.size());

    // On the dark top bar the strip is drawn in the bar's light text colour.
    const QRgb panel = commonestColour(screen, 0, 0);
    EXPECT_LT(luminance(panel), 0.3) << "the top bar is not dark";
    const ExpectedStrip expected(stripImage, panel);
    ASSERT_FALSE(expected.ink.empty());
    double ink = 0;
    for (const auto& [point, colour] : expected.ink) ink += luminance(screen.pixel(strip.topLeft() + point));
    EXPECT_GT(ink / double(expected.ink.size()), luminance(panel) + 0.4)
        << "the strip's text is not lighter than the bar";

    int panelHeight = 0;
    while (panelHeight < screen.height() && near(screen.pixel(screen.width() - 1, panelHeight), panel)) ++panelHeight;
    ASSERT_GE(panelHeight, strip.bottom() + 1);
    const QImage bar = screen.copy(0, 0, screen.width(), panelHeight);
    QDir().mkpath(VANTREL_BUILD_DIR "/screenshots");
    EXPECT_TRUE(bar.save(VANTREL_BUILD_DIR "/screenshots/gnome.png"));
    if (qEnvironmentVariableIsSet("VANTREL_UPDATE_SCREENSHOTS")) {
        QDir().mkpath(VANTREL_SOURCE_DIR "/docs/screenshots");
        EXPECT_TRUE(bar.save(VANTREL_SOURCE_DIR "/docs/screenshots/gnome.png"));
    }

    // A real click opens the item's menu below the top bar, over the strip;
    // it stays while the rows refresh, and they show live values.
    ASSERT_TRUE(session.click(strip.center()));
    QString menu = session.waitForOnlyWindowOf(agent);
    ASSERT_FALSE(menu.isEmpty()) << "the click opened no menu";
    const QRect frame = session.windowInfo(menu).geometry;
    EXPECT_NEAR(frame.top(), panelHeight, 2) << "the menu does not open below the bar";
    EXPECT_TRUE(frame.left() < strip.right() && frame.right() > strip.left()) << "the menu is not at the strip";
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
    ASSERT_TRUE(session.click({640, 400}));
    ASSERT_TRUE(test::spinUntil([&] { return !session.windowInfo(menu).viewable; }, 10s))
        << "a click elsewhere left the menu open";

    // Disabled, the extension withdraws its host: the agent's item goes to
    // the tray at once.
    ASSERT_TRUE(enableExtensions({appIndicator}));
    ASSERT_TRUE(test::spinUntil([&] { return !QFileInfo::exists(hostFile); }, 20s))
        << "the disabled extension left its host file";
    // The hand-over is checked, not its speed (the tests run in parallel
    // under the sanitizers).
    EXPECT_TRUE(test::spinUntil([&] { return !trayItems().value_or(QStringList()).isEmpty(); }, 10s))
        << "the agent did not register its item with the tray";

    // Enabled again: the host is back, the item leaves the tray at once, and
    // the strip shows in the top bar once (the disabled extension left no
    // button behind).
    ASSERT_TRUE(enableExtensions({kUuid, appIndicator}));
    ASSERT_TRUE(test::spinUntil([&] { return QFileInfo::exists(hostFile); }, 20s))
        << "the enabled extension made no host file";
    EXPECT_TRUE(test::spinUntil([&] { return trayItems() == QStringList(); }, 10s))
        << "the agent's item stayed in the tray beside the extension's host";
    ASSERT_TRUE(session.run("xdotool", {"mousemove", "640", "400"}));
    EXPECT_TRUE(test::spinUntil(
        [&] {
            screen = screenshot();
            places = screen.isNull() ? std::vector<QRect>() : stripPlaces(screen);
            return !places.empty();
        },
        30s))
        << "the strip did not come back to the top bar";
    EXPECT_EQ(places.size(), 1u) << "the strip shows more than once";
    EXPECT_EQ(agent.state(), QProcess::Running);
    EXPECT_EQ(shell.state(), QProcess::Running);
}
