#pragma once

// GNOME Shell with the extension of our own, on X11 (Xvfb) or under Wayland
// (headless with a virtual monitor): a system bus and a session bus of the
// session's own, the extension installed by `cmake --install` into the
// session's private data folder and enabled there beside the AppIndicator
// extension (whose StatusNotifierWatcher takes the agent's tray items), the
// agent, screenshots and real input. The fixture the shell's host tests share.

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

namespace vantrel::test {

using namespace std::chrono_literals;

inline const QString kUuid = QStringLiteral("vantrel-strips@veltrax.demo");
// The AppIndicator extension as Debian and as its authors ship it.
inline const QStringList kAppIndicatorUuids = {"ubuntu-appindicators@ubuntu.com",
                                               "appindicatorsupport@rgcjonas.gmail.com"};
inline const QStringList kX11Tools = {"Xvfb", "xdotool", "xwininfo", "import"};
inline const QStringList kShellTools = {"gnome-shell", "gsettings", "dbus-daemon", "cmake"};
// The test-only extension that opens the shell's Eval and Screenshot calls
// to the test (GNOME 43 has no unsafe-mode option).
inline const QString kUnsafeUuid = QStringLiteral("vantrel-test-unsafe@veltrax.demo");

// The top bar's height: the rows of the panel's colour at the right edge.
inline int topBarHeight(const QImage& screen) {
    const QRgb panel = commonestColour(screen, 0, 0);
    int height = 0;
    while (height < screen.height() && near(screen.pixel(screen.width() - 1, height), panel)) ++height;
    return height;
}

// The shell's major version, 0 when unknown.
inline int shellMajorVersion() {
    QProcess shell;
    shell.start("gnome-shell", {"--version"});
    if (!shell.waitForFinished(20000)) return 0;
    const auto match =
        QRegularExpression("GNOME Shell (\\d+)").match(QString::fromLatin1(shell.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

inline bool appIndicatorInstalled(QString* uuid) {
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

class GnomeShellTest : public ::testing::Test {
protected:
    // On X11: Xvfb with GLX and `gnome-shell --x11`. Under Wayland: `gnome-shell
    // --headless --wayland` with a virtual 1280x720 monitor and its Xwayland,
    // screenshots through the shell's Screenshot call and input through
    // virtual devices of the shell's own seat (made through Eval), which take
    // mutter's normal input path.
    explicit GnomeShellTest(bool wayland = false) : wayland_(wayland) {}

    void SetUp() override {
        test::qtTestApplication();
        if (const QStringList missing =
                test::XDisplaySession::missingTools(kShellTools + (wayland_ ? QStringList{"Xwayland"} : kX11Tools));
            !missing.isEmpty())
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

        if (!wayland_) {
            ASSERT_TRUE(session.startServer("1280x720x24", {"+extension", "GLX"}));
        }
        ASSERT_TRUE(session.startSessionBus());
        ASSERT_TRUE(startSystemBus());
        bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(session.busAddress(), kBusName));
        ASSERT_TRUE(bus->isConnected());
    }

    void TearDown() override {
        if (HasFailure()) {
            QFile log(QString::fromStdString(session.runtime().path()) + "/gnome-shell.log");
            if (log.open(QIODevice::ReadOnly)) {
                const QByteArray output = log.readAll();
                std::cerr << "gnome-shell's output, last part:\n" << output.right(4000).toStdString() << "\n";
                QDir().mkpath(VANTREL_BUILD_DIR "/screenshots");
                QFile whole(VANTREL_BUILD_DIR "/screenshots/gnome-shell-failure.log");
                if (whole.open(QIODevice::WriteOnly)) whole.write(output);
            }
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
    bool enableExtensions(QStringList uuids) {
        if (wayland_) uuids << kUnsafeUuid;
        return setShellKey("enabled-extensions", "['" + uuids.join("', '") + "']");
    }

    QProcess& startShell() {
        QProcessEnvironment environment = session.environment();
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", systemBus);
        environment.insert("XDG_SESSION_TYPE", wayland_ ? "wayland" : "x11");
        environment.insert("XDG_CURRENT_DESKTOP", "GNOME");
        environment.insert("LIBGL_ALWAYS_SOFTWARE", "1");
        environment.remove("GSETTINGS_BACKEND");
        if (wayland_) {
            environment.remove("DISPLAY");
            if (!installUnsafeExtension()) ADD_FAILURE() << "cannot install the test extension";
        }
        const QString command = wayland_ ? "gnome-shell --headless --wayland --virtual-monitor 1280x720"
                                         : "gnome-shell --x11 --replace --sm-disable";
        // exec: the process started is the shell, whose PID names its host file.
        return session.start("sh",
                             {"-c", "exec " + command + " >\"$0\" 2>&1",
                              QString::fromStdString(session.runtime().path()) + "/gnome-shell.log"},
                             environment);
    }

    bool installUnsafeExtension() const {
        const QString folder = QString::fromStdString(session.data().path()) + "/gnome-shell/extensions/" + kUnsafeUuid;
        QDir().mkpath(folder);
        QFile metadata(folder + "/metadata.json");
        QFile script(folder + "/extension.js");
        if (!metadata.open(QIODevice::WriteOnly) || !script.open(QIODevice::WriteOnly)) return false;
        metadata.write(R"({"uuid": "vantrel-test-unsafe@veltrax.demo", "name": "Test access",
"description": "Opens Eval and Screenshot to the tests", "shell-version": ["43", "44", "45", "46", "47", "48"]})");
        script.write(
            "function init() {}\nfunction enable() { global.context.unsafe_mode = true; }\n"
            "function disable() { global.context.unsafe_mode = false; }\n");
        return true;
    }

    // Runs JavaScript in the shell (Wayland sessions); its result as JSON, or
    // nothing when it failed.
    std::optional<QString> evalInShell(const QString& script) const {
        QDBusMessage call =
            QDBusMessage::createMethodCall("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval");
        call << script;
        const QDBusMessage reply = bus->call(call, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2 ||
            !reply.arguments().at(0).toBool())
            return std::nullopt;
        return reply.arguments().at(1).toString();
    }

    // The shell's own input devices for the test, once Eval answers.
    bool makeVirtualInput() const {
        return test::spinUntil(
            [&] {
                return evalInShell(
                           "const C = imports.gi.Clutter; const seat = "
                           "C.get_default_backend().get_default_seat(); global._testPointer = "
                           "seat.create_virtual_device(C.InputDeviceType.POINTER_DEVICE); "
                           "global._testKeyboard = "
                           "seat.create_virtual_device(C.InputDeviceType.KEYBOARD_DEVICE); true") == "true";
            },
            30s);
    }

    // Real input: through the shell's virtual devices under Wayland, xdotool on X11.
    bool pointTo(QPoint at) const {
        if (!wayland_)
            return session.run("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y())}).has_value();
        return evalInShell(QString("global._testPointer.notify_absolute_motion(global.get_current_time() * 1000, %1, "
                                   "%2); true")
                               .arg(at.x())
                               .arg(at.y())) == "true";
    }
    bool clickAt(QPoint at) const {
        if (!wayland_) return session.click(at);
        if (!pointTo(at)) return false;
        spinFor(100ms);
        return evalInShell(
                   "const C = imports.gi.Clutter; const t = global.get_current_time() * 1000; "
                   "global._testPointer.notify_button(t, C.BUTTON_PRIMARY, C.ButtonState.PRESSED); "
                   "global._testPointer.notify_button(t + 1000, C.BUTTON_PRIMARY, C.ButtonState.RELEASED); "
                   "true") == "true";
    }
    // A key by its X keysym name without "XK_" (Escape, Down, Super_L).
    bool pressKey(const QString& name) const {
        if (!wayland_) return session.run("xdotool", {"key", name}).has_value();
        return evalInShell(QString("const C = imports.gi.Clutter; const t = global.get_current_time() * 1000; "
                                   "global._testKeyboard.notify_keyval(t, C.KEY_%1, C.KeyState.PRESSED); "
                                   "global._testKeyboard.notify_keyval(t + 1000, C.KEY_%1, C.KeyState.RELEASED); "
                                   "true")
                               .arg(name)) == "true";
    }

    // The agent in auto mode with the processor item: a number and a graph.
    QProcess& startAgent(const std::string& settings = R"(
<key>ProcessorTopic-IsActive</key><true/>
<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string><string>KVXGraphMenuBarCell:1N</string></array>
<key>ProcessorTopic-ShowCPUGraphs</key><array><true/></array>)") {
        test::storeHostSettings(session.config(), settings);
        QProcess& agent = session.start(VANTREL_MENU_EXECUTABLE, {"--status-bar", "auto"}, agentEnvironment(),
                                        QProcess::ForwardedErrorChannel);
        EXPECT_TRUE(agent.waitForStarted(10000));
        return agent;
    }

    // On X11 the session's; under Wayland the shell's display and, with
    // `throughXwayland`, its Xwayland (else no X display at all).
    QProcessEnvironment agentEnvironment() const {
        QProcessEnvironment environment = session.agentEnvironment();
        if (!wayland_) return environment;
        environment.insert("WAYLAND_DISPLAY", "wayland-0");
        environment.remove("DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        if (agentThroughXwayland) {
            const auto display = evalInShell("imports.gi.GLib.getenv('DISPLAY')");
            const auto authority = evalInShell("imports.gi.GLib.getenv('XAUTHORITY')");
            if (display && authority) {
                environment.insert("DISPLAY",
                                   QJsonDocument::fromJson("[" + display->toUtf8() + "]").array().at(0).toString());
                environment.insert("XAUTHORITY",
                                   QJsonDocument::fromJson("[" + authority->toUtf8() + "]").array().at(0).toString());
            }
        }
        return environment;
    }

    QString runtimeFolder() const { return QString::fromStdString(session.runtime().path()) + "/vantrel"; }

    // The processor strip's image files, newest last (the agent keeps the
    // previous one a generation longer, and the shell may show either).
    std::vector<QString> processorStrips() const { return stripFiles("ProcessorTopic"); }
    std::vector<QString> stripFiles(const QString& topic) const {
        QDir strips(runtimeFolder() + "/strips");
        std::vector<QString> files;
        for (const QString& name : strips.entryList({"strip-*-" + topic + "-*.png"}, QDir::Files, QDir::Name))
            files.push_back(strips.filePath(name));
        return files;
    }
    // The topics of the strips index, in order.
    QStringList indexTopics() const {
        QFile index(runtimeFolder() + "/strips/index");
        QStringList topics;
        if (!index.open(QIODevice::ReadOnly)) return topics;
        for (const QByteArray& line : index.readAll().split('\n'))
            if (!line.isEmpty()) topics << QString::fromUtf8(line.left(line.indexOf('\t')));
        return topics;
    }
    // Waits up to 40 s for the top bar to show the processor and memory
    // strips; `screen` is the last screenshot taken.
    bool waitForProcessorAndMemory(QImage& screen, std::optional<QRect>& processor, std::optional<QRect>& memory) {
        return test::spinUntil(
            [&] {
                screen = screenshot();
                processor = placeOf("ProcessorTopic", screen);
                memory = placeOf("MemoryTopic", screen);
                return processor && memory;
            },
            40s);
    }
    // Where the top bar shows one of the topic's images one to one.
    std::optional<QRect> placeOf(const QString& topic, const QImage& screen) const {
        const QRgb panel = commonestColour(screen, 0, 0);
        for (const QString& file : stripFiles(topic)) {
            const QImage image(file);
            if (image.isNull()) continue;
            const std::vector<QRect> places = ExpectedStrip(image, panel).placesIn(screen, 64);
            if (places.size() == 1) return places.front();
        }
        return std::nullopt;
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
        lastScreenshot = wayland_ ? shellScreenshot() : session.screenshot();
        return lastScreenshot;
    }
    QImage shellScreenshot() const {
        const QString file = QString::fromStdString(session.runtime().path()) + "/screenshot.png";
        QFile::remove(file);
        QDBusMessage call = QDBusMessage::createMethodCall("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                                                           "org.gnome.Shell.Screenshot", "Screenshot");
        call << false << false << file;
        const QDBusMessage reply = bus->call(call, QDBus::Block, 30000);
        if (reply.type() != QDBusMessage::ReplyMessage) return QImage();
        return QImage(file);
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

    // The shell started with the extensions, back from the overview on the
    // desktop.
    QProcess& startShellOnTheDesktop() {
        EXPECT_TRUE(setShellKey("disable-user-extensions", "false"));
        EXPECT_TRUE(setShellKey("welcome-dialog-last-shown-version", "'99'"));
        EXPECT_TRUE(enableExtensions({kUuid, appIndicator}));
        QProcess& shell = startShell();
        EXPECT_TRUE(shell.waitForStarted(10000));
        const QString hostFile = runtimeFolder() + "/hosts/gnome." + QString::number(shell.processId());
        EXPECT_TRUE(test::spinUntil([&] { return QFileInfo::exists(hostFile); }, 40s));
        if (wayland_) {
            EXPECT_TRUE(makeVirtualInput()) << "Eval does not answer";
        }
        if (test::spinUntil([&] { return overviewActive().value_or(false); }, 25s)) {
            EXPECT_TRUE(test::spinUntil(
                [&] {
                    pressKey("Escape");
                    spinFor(1s);
                    return overviewActive() == false;
                },
                20s));
        }
        return shell;
    }

    static constexpr const char* kBusName = "gnome-session-bus";
    const bool wayland_;
    bool agentThroughXwayland = true;
    QString appIndicator;
    test::TempDir installed;
    test::XDisplaySession session;
    QString systemBus;
    std::unique_ptr<QDBusConnection> bus;
    QImage lastScreenshot;
};

}  // namespace vantrel::test
