// The configuration application and the agent as a user meets them: the real
// programs on the test's private session bus, `vantrel` on a private Xvfb
// display with openbox, the agent's items in the stand-in tray. A fresh
// configuration folder gets the first-start setup and an agent showing the
// processor and memory items, kept in the panel: closing the window leaves
// it running, unless the user switched keeping off before; a second `vantrel`
// hands its request to the first and leaves; a cell dragged with the real
// pointer into a page's panel strip widens the agent's strip at once.

#include <gtest/gtest.h>
#include <signal.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/KVXMessages.h"
#include "foundation/KVXPreferencesStore.h"
#include "platform/linux/XdgPreferencesStore.h"
#include "platform/qt/dbus/QtDBusNotificationCenter.h"
#include "platform/qt/statusbar/StripService.h"
#include "tests/integration/AgentProcess.h"
#include "tests/integration/XDisplaySession.h"
#include "tests/platform/qt/QtTestApplication.h"
#include "tests/platform/qt/StatusNotifierWatcherHost.h"
#include "tests/support/FixtureRoot.h"
#include "tests/support/LoopDevice.h"
#include "tests/support/TempDir.h"

using namespace vantrel;
using namespace vantrel::test;
using namespace std::chrono_literals;

namespace {

const QStringList kTools = {"Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "import"};

// A horizontal line one pixel thick in a screenshot.
struct ScreenLine {
    int y = 0;
    int left = 0;
    int right = 0;  // past the last pixel
    QRgb colour = 0;
};

// The lines of one colour at least `minimum` pixels long in a screenshot,
// top to bottom.
std::vector<ScreenLine> horizontalLines(const QImage& screen, int minimum) {
    std::vector<ScreenLine> lines;
    for (int y = 1; y + 1 < screen.height(); ++y) {
        for (int x = 0; x < screen.width();) {
            const QRgb colour = screen.pixel(x, y);
            const int left = x;
            while (x < screen.width() && screen.pixel(x, y) == colour) ++x;
            const int middle = (left + x) / 2;
            if (x - left >= minimum && screen.pixel(middle, y - 1) != colour && screen.pixel(middle, y + 1) != colour)
                lines.push_back({y, left, x, colour});
        }
    }
    return lines;
}

// A monitor page's two strips as the screen shows them: each strip's bottom
// edge, a line of the edge colour as wide as the strip, the palette's above
// the panel strip's, both starting at the page's left margin.
struct ShownPageStrips {
    ScreenLine palette;
    ScreenLine layout;

    static std::optional<ShownPageStrips> findIn(const QImage& screen) {
        const std::vector<ScreenLine> lines = horizontalLines(screen, 150);
        for (std::size_t upper = 0; upper < lines.size(); ++upper)
            for (std::size_t lower = upper + 1; lower < lines.size(); ++lower) {
                const ScreenLine &a = lines[upper], &b = lines[lower];
                if (a.left == b.left && a.colour == b.colour && b.y - a.y >= 30 && b.y - a.y <= 200)
                    return ShownPageStrips{a, b};
            }
        return std::nullopt;
    }
    // Rows just above an edge lie inside its strip (at least 16 pixels tall).
    static constexpr int kInside = 8;
    // Within the palette's first cell.
    QPoint firstPaletteCell() const { return {palette.left + 6, palette.y - kInside}; }
    // Within the panel strip, right of its cells.
    QPoint endOfLayoutStrip() const { return {layout.right - 6, layout.y - kInside}; }
    friend bool operator==(const ShownPageStrips& a, const ShownPageStrips& b) {
        return a.palette.y == b.palette.y && a.palette.left == b.palette.left && a.layout.y == b.layout.y &&
               a.layout.right == b.layout.right;
    }
};

class ConfigurationLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtTestApplication();
        if (const QStringList missing = XDisplaySession::missingTools(kTools); !missing.isEmpty())
            GTEST_SKIP() << "needs " << missing.join(", ").toStdString()
                         << " (scripts/install-deps installs xvfb, openbox, xdotool, x11-utils)";
        if (machineIdentifier().empty()) GTEST_SKIP() << "no /etc/machine-id";
        ASSERT_TRUE(host.isServing());
        ASSERT_TRUE(session.startServer());
        ASSERT_TRUE(session.startWindowManager());
    }
    void TearDown() override {
        // The agent was started by `vantrel`, not by the test: it is asked to
        // leave, and ended by its own process ID when it does not.
        const uint pid = agentPid();
        if (pid == 0) return;
        if (auto messages = QtDBusNotificationCenter::connectToSessionBus())
            messages->postNotification(KVXMessages::kShutdown);
        if (!spinUntil([&] { return !agentRunning(); }, 5s)) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }

    QProcess& startVantrel(const QStringList& arguments = {}) {
        QProcess& vantrel =
            session.start(VANTREL_EXECUTABLE, arguments, session.agentEnvironment(), QProcess::ForwardedErrorChannel);
        EXPECT_TRUE(vantrel.waitForStarted(10000));
        return vantrel;
    }
    static QDBusConnectionInterface* bus() { return QDBusConnection::sessionBus().interface(); }
    static bool agentRunning() { return bus()->isServiceRegistered(KVXMessages::kAgentIdentifier).value(); }
    static uint agentPid() {
        const auto reply = bus()->servicePid(KVXMessages::kAgentIdentifier);
        return reply.isValid() ? reply.value() : 0;
    }
    static bool ended(QProcess& process, std::chrono::milliseconds within = 30s) {
        return spinUntil([&] { return process.state() == QProcess::NotRunning; }, within);
    }

    // The Id of each item in the tray: the agent's monitor item class.
    QStringList itemIds() {
        QStringList ids;
        for (const QString& item : host.registeredStatusNotifierItems())
            ids << host.itemProperty(item, QStringLiteral("Id")).toString();
        return ids;
    }
    bool showsProcessorAndMemory() {
        const QStringList ids = itemIds();
        return ids.contains("KVXCPUMonitorItem") && ids.contains("KVXMemoryMonitorItem");
    }

    // The window of `vantrel`, closed the way a user does (openbox's
    // Alt+F4), which quits the application.
    bool closeWindow(QProcess& vantrel) {
        const QString window = session.waitForOnlyWindowOf(vantrel, 30s);
        if (window.isEmpty()) return false;
        return session.run("xdotool", {"windowactivate", "--sync", window, "key", "--clearmodifiers", "alt+F4"})
            .has_value();
    }

    // The shared settings of this host as the programs stored them.
    KVXDictionary hostSettings() const {
        XdgPreferencesStore store(session.config().path() + "/vantrel", machineIdentifier());
        return store.copyDomain(KVXMessages::kSettingsDomain, KVXPreferencesScope::CurrentHost);
    }
    std::string autostartEntry() const {
        return session.config().path() + "/autostart/com.veltrax.demo.vantrelmenu.desktop";
    }

    // The agent's strips as panel hosts of ours read them.
    static StripRecordList agentStrips() {
        registerStripRecordTypes();
        const QDBusMessage call =
            QDBusMessage::createMethodCall(KVXMessages::kAgentIdentifier, StripService::kObjectPath,
                                           "com.veltrax.demo.vantrelmenu.Strips", "GetStrips");
        const QDBusReply<StripRecordList> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
        return reply.isValid() ? reply.value() : StripRecordList();
    }
    // The width in pixels of a topic's strip; 0 while the agent shows none.
    static int stripWidth(const QString& topic) {
        for (const StripRecord& strip : agentStrips())
            if (strip.topic == topic) return strip.width;
        return 0;
    }

    bool drag(QPoint from, QPoint to) { return session.drag(from, to); }
    // The shown page's strips once two screenshots agree (the window manager
    // places the window after it is mapped).
    std::optional<ShownPageStrips> settledPageStrips() {
        std::optional<ShownPageStrips> previous, found;
        spinUntil(
            [&] {
                const std::optional<ShownPageStrips> now = ShownPageStrips::findIn(session.screenshot());
                const bool settled = now && previous && *now == *previous;
                previous = now;
                if (settled) found = now;
                return settled;
            },
            20s);
        return found;
    }

    StatusNotifierWatcherHost host;
    XDisplaySession session;
};

}  // namespace

TEST_F(ConfigurationLifecycleTest, FirstStartShowsProcessorAndMemoryAndTheStripsOutliveTheWindow) {
    ASSERT_FALSE(agentRunning());
    QProcess& vantrel = startVantrel();
    ASSERT_TRUE(spinUntil([&] { return agentRunning(); }, 30s)) << "vantrel started no agent";
    EXPECT_TRUE(spinUntil([&] { return showsProcessorAndMemory(); }, 30s)) << itemIds().join(", ").toStdString();
    EXPECT_TRUE(spinUntil([&] { return hostSettings()["PassedFirstStart"] == KVXValue(592); }, 10s));
    // The first start keeps the agent in the panel: its login entry is written.
    EXPECT_TRUE(spinUntil([&] { return QFile::exists(QString::fromStdString(autostartEntry())); }, 10s))
        << "the first start wrote no login entry";
    // Only these two, whatever the machine has (no "TMP ---" without sensors).
    QStringList ids = itemIds();
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"KVXCPUMonitorItem", "KVXMemoryMonitorItem"}));

    const uint agent = agentPid();
    ASSERT_TRUE(closeWindow(vantrel));
    ASSERT_TRUE(ended(vantrel));
    EXPECT_EQ(vantrel.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vantrel.exitCode(), 0);
    spinFor(2s);  // time enough for a shutdown message to act
    EXPECT_TRUE(agentRunning()) << "the strips went with the window";
    EXPECT_EQ(agentPid(), agent);
    EXPECT_TRUE(showsProcessorAndMemory());
}

TEST_F(ConfigurationLifecycleTest, AUserWhoTurnedKeepingOffHasTheAgentEndWithTheWindow) {
    // The application's own setting, switched off before the first start.
    session.config().write("vantrel/com.veltrax.demo.vantrel.plist",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>KeepInMenuBar</key><false/></dict></plist>\n");
    QProcess& vantrel = startVantrel();
    ASSERT_TRUE(spinUntil([&] { return agentRunning(); }, 30s)) << "vantrel started no agent";
    EXPECT_TRUE(spinUntil([&] { return showsProcessorAndMemory(); }, 30s)) << itemIds().join(", ").toStdString();
    ASSERT_TRUE(spinUntil([&] { return hostSettings()["PassedFirstStart"] == KVXValue(592); }, 10s));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(autostartEntry()))) << "no login item against the choice";

    const uint agent = agentPid();
    ASSERT_TRUE(closeWindow(vantrel));
    ASSERT_TRUE(ended(vantrel));
    EXPECT_EQ(vantrel.exitCode(), 0);
    EXPECT_TRUE(spinUntil([&] { return !agentRunning(); }, 10s)) << "the agent stayed after the window closed";
    EXPECT_TRUE(spinUntil([&] { return ::kill(static_cast<pid_t>(agent), 0) != 0; }, 10s));
}

TEST_F(ConfigurationLifecycleTest, WithKeepInMenuBarTheAgentOutlivesTheWindowAsLoginItem) {
    storeHostSettings(session.config(),
                      "<key>ProcessorTopic-IsActive</key><true/>"
                      "<key>ProcessorTopic-MenuBarConfiguration</key><array>"
                      "<string>KVXTextMenuBarCell:N</string></array>");
    // The application's own setting, which the agent does not read.
    session.config().write("vantrel/com.veltrax.demo.vantrel.plist",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>KeepInMenuBar</key><true/></dict></plist>\n");
    QProcess& vantrel = startVantrel();
    ASSERT_TRUE(spinUntil([&] { return agentRunning(); }, 30s));
    // A missing login entry is written at launch.
    EXPECT_TRUE(spinUntil([&] { return QFile::exists(QString::fromStdString(autostartEntry())); }, 10s));
    const std::string entry = fileContents(autostartEntry());
    EXPECT_NE(entry.find("/Vantrel.app/Contents/Library/LoginItems/VantrelMenu.app/Contents/MacOS/vantrel-menu"),
              std::string::npos)
        << entry;

    ASSERT_TRUE(spinUntil([&] { return itemIds().contains("KVXCPUMonitorItem"); }, 30s));
    const uint agent = agentPid();
    ASSERT_TRUE(closeWindow(vantrel));
    ASSERT_TRUE(ended(vantrel));
    EXPECT_EQ(vantrel.exitCode(), 0);
    spinFor(2s);  // time enough for a shutdown message to act
    EXPECT_TRUE(agentRunning());
    EXPECT_EQ(agentPid(), agent);
}

TEST_F(ConfigurationLifecycleTest, ASecondVantrelHandsItsRequestToTheFirstAndLeaves) {
    auto messages = QtDBusNotificationCenter::connectToSessionBus();
    ASSERT_TRUE(messages);
    std::vector<KVXDictionary> requests;
    messages->addObserver(KVXMessages::kOpenPreferences,
                          [&](const std::string&, const KVXDictionary& info) { requests.push_back(info); });

    QProcess& first = startVantrel();
    ASSERT_TRUE(spinUntil([&] { return bus()->isServiceRegistered(KVXMessages::kSettingsDomain).value(); }, 30s));
    const uint firstPid = bus()->servicePid(KVXMessages::kSettingsDomain).value();
    EXPECT_EQ(firstPid, static_cast<uint>(first.processId()));
    ASSERT_TRUE(spinUntil([&] { return agentRunning(); }, 30s));
    requests.clear();  // the agent may ask for the window by itself at start

    QProcess& second = startVantrel({"--open", "MemoryTopic"});
    ASSERT_TRUE(ended(second));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(spinUntil([&] { return !requests.empty(); }, 10s));
    EXPECT_TRUE(requests.back() == (KVXDictionary{{"Topic", KVXValue("MemoryTopic")}}));

    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(bus()->servicePid(KVXMessages::kSettingsDomain).value(), firstPid);
    EXPECT_TRUE(agentRunning());
}

TEST_F(ConfigurationLifecycleTest, ACellDraggedIntoTheProcessorStripWidensTheAgentsStrip) {
    // The agent draws its strips at true width for panel hosts of ours.
    session.config().write("vantrel/com.veltrax.demo.vantrelmenu.plist",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                           "<key>StatusBarMode</key><string>applet</string></dict></plist>\n");
    QProcess& vantrel = startVantrel();
    ASSERT_TRUE(spinUntil([&] { return agentRunning(); }, 30s)) << "vantrel started no agent";
    ASSERT_TRUE(spinUntil([&] { return stripWidth("ProcessorTopic") > 0; }, 30s))
        << "the agent shows no processor strip";
    ASSERT_TRUE(spinUntil([&] { return hostSettings()["PassedFirstStart"] == KVXValue(592); }, 10s));
    const int narrow = stripWidth("ProcessorTopic");
    const KVXValue stored = hostSettings()["ProcessorTopic-MenuBarConfiguration"];
    ASSERT_TRUE(stored.isArray());

    QProcess& opener = startVantrel({"--open", "ProcessorTopic"});
    ASSERT_TRUE(ended(opener));
    ASSERT_FALSE(session.waitForOnlyWindowOf(vantrel, 30s).isEmpty());
    const std::optional<ShownPageStrips> strips = settledPageStrips();
    ASSERT_TRUE(strips) << "no page with a palette and a panel strip on the screen";

    ASSERT_TRUE(drag(strips->firstPaletteCell(), strips->endOfLayoutStrip()));
    EXPECT_TRUE(spinUntil([&] { return stripWidth("ProcessorTopic") > narrow; }, 10s))
        << "the agent's processor strip stayed " << narrow << " pixels wide";
    // The palette's first cell, the label on one line, ends the stored layout.
    KVXArray widened = stored.arrayValue();
    widened.emplace_back("KVXTextMenuBarCell:N");
    EXPECT_TRUE(
        spinUntil([&] { return hostSettings()["ProcessorTopic-MenuBarConfiguration"] == KVXValue(widened); }, 10s));
}

// The real window follows the mount table as the agent does: an ext4 volume
// mounted while the Volumes page is open shows there within seconds, and is
// shown "not connected" once unmounted. Needs root
// (mounting), mkfs.ext4 and losetup; skipped without them.
TEST_F(ConfigurationLifecycleTest, TheVolumesPageFollowsMountsWhileTheWindowIsOpen) {
    test::LoopDevice device(64 << 20);
    if (!device.attach()) GTEST_SKIP() << "cannot attach loop devices here (needs CAP_SYS_ADMIN and losetup)";
    ASSERT_TRUE(test::firstLineOfCommand("mkfs.ext4 -q -F '" + device.devicePath() + "' && echo made"));
    test::TempDir mountPoint;

    QProcess& vantrel = startVantrel({"--open", "FileSystemTopic"});
    const QString window = session.waitForOnlyWindowOf(vantrel, 30s);
    ASSERT_FALSE(window.isEmpty()) << "the window did not open";
    // The window as it looks once two screenshots a second apart agree.
    auto settled = [&] {
        QImage last;
        QImage shown;
        spinUntil(
            [&] {
                shown = session.screenshot(window);
                const bool same = !shown.isNull() && shown == last;
                last = shown;
                spinFor(1s);
                return same;
            },
            20s);
        return shown;
    };
    const QImage before = settled();
    ASSERT_FALSE(before.isNull());

    const std::string mounted = "mount -t ext4 '" + device.devicePath() + "' '" + mountPoint.path() + "' && echo ok";
    if (!test::firstLineOfCommand(mounted)) GTEST_SKIP() << "cannot mount file systems here";
    struct Unmount {
        std::string path;
        ~Unmount() { test::firstLineOfCommand("umount '" + path + "' && echo ok"); }
    } unmount{mountPoint.path()};
    EXPECT_TRUE(spinUntil([&] { return session.screenshot(window) != before; }, 5s))
        << "the Volumes page did not show the volume mounted while it was open";
    const QImage withVolume = settled();
    QDir().mkpath(VANTREL_BUILD_DIR "/screenshots");
    withVolume.save(VANTREL_BUILD_DIR "/screenshots/volumes-page-mounted.png");

    // Unmounted, the row stays as the page keeps every volume it listed,
    // greyed "not connected": the page changes again.
    ASSERT_TRUE(test::firstLineOfCommand("umount '" + mountPoint.path() + "' && echo ok"));
    EXPECT_TRUE(spinUntil([&] { return session.screenshot(window) != withVolume; }, 5s))
        << "the Volumes page did not hear the volume unmounted";
}
