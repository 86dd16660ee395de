// The agent on the test's private session bus with a stand-in tray: its
// items register as StatusNotifierItems, publish live icons and values, follow settings
// written by the configuration side, and obey the shutdown message.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>

#include "foundation/KVXHostUserDefaults.h"
#include "foundation/KVXMessages.h"
#include "foundation/KVXServices.h"
#include "platform/linux/XdgPreferencesStore.h"
#include "platform/qt/dbus/QtDBusNotificationCenter.h"
#include "tests/platform/qt/QtTestApplication.h"
#include "tests/platform/qt/StatusNotifierWatcherHost.h"
#include "tests/integration/AgentProcess.h"
#include "tests/support/BusyProcessor.h"
#include "tests/support/TempDir.h"

using namespace vantrel;
using namespace vantrel::test;

namespace {

class AgentTrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtTestApplication();
        if (machineIdentifier().empty()) GTEST_SKIP() << "no /etc/machine-id";
        ASSERT_TRUE(host.isServing());
    }
    void TearDown() override {
        for (auto& agent : agents)
            if (agent->state() != QProcess::NotRunning) {
                agent->kill();
                agent->waitForFinished(5000);
            }
        // Resetting the installed services and switching change announcements off keeps what one
        // test installed, like the configuration side in the processor and memory test, from
        // reaching later tests in the same process.
        KVXServices::install({});
        KVXHostUserDefaults::setIsSendingDistributedChangeNotifications(false);
    }

    // Each agent gets the test's own configuration folder, the offscreen Qt platform and, only
    // when a test set one, its runtime folder. Its error output goes to the test's output. The
    // returned reference stays valid because the vector holds unique pointers, so growing it never
    // moves a QProcess.
    QProcess& startAgent() {
        auto agent = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString(config.path()));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        if (!runtimeFolder.isEmpty()) environment.insert("XDG_RUNTIME_DIR", runtimeFolder);
        agent->setProcessEnvironment(environment);
        agent->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        agent->start(VANTREL_MENU_EXECUTABLE, {});
        // EXPECT rather than ASSERT, because an ASSERT cannot return from a function that returns
        // a value.
        EXPECT_TRUE(agent->waitForStarted(10000));
        agents.push_back(std::move(agent));
        return *agents.back();
    }
    // The items registered so far, in the order the agent made them.
    QStringList items() const {
        QStringList names;
        for (const auto& r : host.registrations()) names << r.service;
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            return a.section('-', -1).toInt() < b.section('-', -1).toInt();
        });
        return names;
    }
    void storeSettings(const std::string& entries) { storeHostSettings(config, entries); }
    // True once the agent has ended within ten seconds, false if it is still running then.
    static bool finished(QProcess& agent) {
        return test::spinUntil([&] { return agent.state() == QProcess::NotRunning; }, std::chrono::seconds(10));
    }

    test::TempDir config;
    // Empty unless a test fills it before startAgent, in which case the agent gets it as
    // XDG_RUNTIME_DIR.
    QString runtimeFolder;  // the agent's XDG_RUNTIME_DIR, when set
    test::StatusNotifierWatcherHost host;
    std::vector<std::unique_ptr<QProcess>> agents;
};

// A fully transparent icon counts as empty: one pixel with any alpha above zero is enough.
bool hasVisiblePixels(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) return true;
    return false;
}

}  // namespace

// With no settings stored, the agent shows a single placeholder item. Its square icon must be
// fetched over the bus without error.
TEST_F(AgentTrayTest, PlaceholderRegistersAndShutdownEndsTheAgent) {
    QProcess& agent = startAgent();
    ASSERT_TRUE(test::spinUntil([&] { return items().size() == 1; }));
    const QImage icon = host.iconPixmap(items()[0]);
    ASSERT_FALSE(icon.isNull()) << host.lastError().toStdString();
    EXPECT_EQ(icon.width(), icon.height());
    EXPECT_TRUE(hasVisiblePixels(icon));

    // A separate bus connection posts the shutdown message, as any other program on the session
    // bus could.
    auto messages = QtDBusNotificationCenter::connectToSessionBus();
    ASSERT_TRUE(messages);
    ASSERT_TRUE(messages->postNotification(KVXMessages::kShutdown));
    ASSERT_TRUE(finished(agent));
    EXPECT_EQ(agent.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(agent.exitCode(), 0);
}

TEST_F(AgentTrayTest, ASecondAgentLeavesTheFirstOneRunning) {
    QProcess& first = startAgent();
    auto* bus = QDBusConnection::sessionBus().interface();
    // The first agent has to own its bus name before the second starts; otherwise both could race
    // for it.
    ASSERT_TRUE(test::spinUntil([&] { return bus->isServiceRegistered(KVXMessages::kAgentIdentifier).value(); }));
    const QString owner = bus->serviceOwner(KVXMessages::kAgentIdentifier).value();

    // The second agent must exit with status 1 while the first keeps running and keeps the very
    // same bus owner.
    QProcess& second = startAgent();
    ASSERT_TRUE(finished(second));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(bus->serviceOwner(KVXMessages::kAgentIdentifier).value(), owner);
}

TEST_F(AgentTrayTest, ProcessorAndMemoryItemsShowLiveStripsAndFollowSettings) {
    storeSettings(
        "<key>ProcessorTopic-IsActive</key><true/>"
        "<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string>"
        "<string>KVXGraphMenuBarCell:1N</string></array>"
        "<key>MemoryTopic-IsActive</key><true/>"
        "<key>MemoryTopic-MenuBarConfiguration</key><array><string>KVXGraphMenuBarCell:1N</string></array>");
    startAgent();
    // Items are ordered by their counter, so the processor item, made first, is at index 0.
    ASSERT_TRUE(test::spinUntil([&] { return items().size() == 2; }));
    const QString processor = items()[0];
    const QString memory = items()[1];

    // The icons show each item's name and level, and the tool tips their
    // values: live, the processor's moving while a processor works.
    for (const QString& item : {processor, memory})
        ASSERT_FALSE(host.iconPixmap(item).isNull()) << item.toStdString() << ": " << host.lastError().toStdString();
    // The tool tip can be empty at first. The test waits up to three seconds for the memory values
    // to fill it.
    EXPECT_TRUE(test::spinUntil([&] { return host.toolTip(memory).description.startsWith("Memory: "); },
                                std::chrono::seconds(3)))
        << host.toolTip(memory).description.toStdString();
    EXPECT_TRUE(host.toolTip(memory).description.contains(" used, ")) << host.toolTip(memory).description.toStdString();
    {
        // While the busy load runs, either a new tool tip text or a changed icon counts as proof
        // that the processor item is live.
        BusyProcessor busy;
        const QString before = host.toolTip(processor).description;
        const QImage iconBefore = host.iconPixmap(processor);
        EXPECT_TRUE(test::spinUntil(
            [&] {
                const QImage now = host.iconPixmap(processor);
                return host.toolTip(processor).description != before || (!now.isNull() && now != iconBefore);
            },
            std::chrono::seconds(5)))
            << before.toStdString() << ": " << host.lastError().toStdString();
    }

    // The configuration side writes a new strip: the item rebuilds it at once.
    KVXServices services;
    // The preferences store uses the folder and machine identifier the agent reads. Change
    // notifications go over the bus under the settings domain, so setObjectForKey below both
    // writes the setting and announces it.
    services.preferences = std::make_shared<XdgPreferencesStore>(config.path() + "/vantrel", machineIdentifier());
    services.distributedNotifications = QtDBusNotificationCenter::connectToSessionBus();
    services.applicationIdentifier = KVXMessages::kSettingsDomain;
    KVXServices::install(std::move(services));
    KVXHostUserDefaults::setIsSendingDistributedChangeNotifications(true);
    // The tray shows a square icon of the item's name and level, and its
    // tool tip the item's values in words, whatever the strip holds: a new
    // strip keeps both (the strip's own rebuild shows where strips show at
    // their width, in the applet tests).
    const QImage iconBefore = host.iconPixmap(processor);
    ASSERT_FALSE(iconBefore.isNull()) << host.lastError().toStdString();
    const auto saysItsLoad = [&] {
        const QString values = host.toolTip(processor).description;
        return values.startsWith("Processor: ") && values.endsWith("%");
    };
    EXPECT_TRUE(test::spinUntil(saysItsLoad, std::chrono::seconds(2)))
        << host.toolTip(processor).description.toStdString() << " " << host.lastError().toStdString();
    // A four-cell strip replaces the two-cell one.
    KVXHostUserDefaults::setObjectForKey(KVXValue(KVXArray{"KVXTextMenuBarCell:N", "KVXNumericMenuBarCell:T",
                                                           "KVXGraphMenuBarCell:1N", "KVXSpacerMenuBarCell:N"}),
                                         "ProcessorTopic-MenuBarConfiguration");
    // A fixed wait, not spinUntil, because what is expected is that nothing visible changes. After
    // 1.5 seconds the tool tip must still state the load and the icon must keep its size.
    test::spinFor(std::chrono::milliseconds(1500));
    EXPECT_TRUE(saysItsLoad()) << host.toolTip(processor).description.toStdString();
    EXPECT_EQ(host.iconPixmap(processor).size(), iconBefore.size());
}

TEST_F(AgentTrayTest, AHostOfOursTakesTheStripsFromTheTrayAndGivesThemBackAtOnce) {
    test::TempDir runtime;
    // The runtime folder is made private to the user (mode 0700), as the XDG base directory rules
    // require for XDG_RUNTIME_DIR.
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
    runtimeFolder = QString::fromStdString(runtime.path());
    storeSettings(
        "<key>ProcessorTopic-IsActive</key><true/>"
        "<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string></array>");
    QProcess& agent = startAgent();
    ASSERT_TRUE(test::spinUntil([&] { return host.registeredStatusNotifierItems().size() == 1; }));

    // A host announces itself (as vantrel-strip does for genmon): the tray
    // item goes, the strip is written for the host.
    QProcess hostProcess;
    // A sleeping process stands for a live host. Its process ID names the announcement file, so
    // killing it ends the host.
    hostProcess.start("sleep", {"300"});
    ASSERT_TRUE(hostProcess.waitForStarted(5000));
    const QString vantrel = runtimeFolder + "/vantrel";
    ASSERT_TRUE(QDir().mkpath(vantrel + "/hosts"));
    // Opening the file for writing creates it. The file is named after the host kind and its
    // process ID.
    QFile announcement(vantrel + "/hosts/genmon." + QString::number(hostProcess.processId()));
    ASSERT_TRUE(announcement.open(QIODevice::WriteOnly));
    ASSERT_TRUE(test::spinUntil([&] { return host.registeredStatusNotifierItems().isEmpty(); }))
        << "the tray item stayed while a host of ours was there";
    QString index;
    // The index is read again on each turn until it names the processor topic. Its third
    // tab-separated field is the image path. Example: "ProcessorTopic\tA\t/r/p.png" gives
    // "/r/p.png".
    ASSERT_TRUE(test::spinUntil([&] {
        QFile file(vantrel + "/strips/index");
        index = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        return index.startsWith("ProcessorTopic\t");
    })) << index.toStdString();
    const QString image = index.section('\t', 2, 2);
    EXPECT_FALSE(QImage(image).isNull()) << image.toStdString();

    // The host ends: the tray item is back within a second, the strip files are gone.
    hostProcess.kill();
    ASSERT_TRUE(hostProcess.waitForFinished(5000));
    EXPECT_TRUE(
        test::spinUntil([&] { return host.registeredStatusNotifierItems().size() == 1; }, std::chrono::seconds(1)))
        << "the agent did not fall back to the tray within a second";
    EXPECT_TRUE(test::spinUntil([&] { return !QFile::exists(vantrel + "/strips/index"); }));
    EXPECT_EQ(agent.state(), QProcess::Running);
}
