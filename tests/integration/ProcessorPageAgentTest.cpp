// The processor page in this process and the real agent on the test's private
// session bus: choosing one strip per processor on the page reaches the
// running agent at once, which then draws a group of cells for each
// processor.

#include <gtest/gtest.h>

#include <unistd.h>

#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <chrono>

#include "configuration/ProcessorTopic.h"
#include "foundation/KVXHostUserDefaults.h"
#include "foundation/KVXMessages.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXSources.h"
#include "platform/linux/LinuxCPUTickSource.h"
#include "platform/linux/XdgPreferencesStore.h"
#include "platform/qt/configuration/DescribedTopicPage.h"
#include "platform/qt/configuration/QtTopicPage.h"
#include "platform/qt/configuration/QtTopicPageLoader.h"
#include "platform/qt/dbus/QtDBusNotificationCenter.h"
#include "platform/qt/statusbar/StripService.h"
#include "tests/integration/AgentProcess.h"
#include "tests/platform/qt/QtTestApplication.h"
#include "tests/platform/qt/StatusNotifierWatcherHost.h"
#include "tests/support/TempDir.h"

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

// The fixture starts the real agent as a child process whose settings live in config_. It also
// keeps a status notifier watcher serving on the bus, and holds the agent process so that TearDown
// can stop it.
class ProcessorPageAgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtTestApplication();
        // The configuration side's XdgPreferencesStore below is built with the machine identifier,
        // so the test is skipped when none can be read.
        if (test::machineIdentifier().empty()) GTEST_SKIP() << "no /etc/machine-id";
        ASSERT_TRUE(tray_.isServing());
    }
    // TearDown kills an agent still running, then puts back the global state the test changed:
    // change announcements off, the sources saved at construction, and empty services.
    void TearDown() override {
        if (agent_.state() != QProcess::NotRunning) {
            agent_.kill();
            agent_.waitForFinished(5000);
        }
        KVXHostUserDefaults::setIsSendingDistributedChangeNotifications(false);
        KVXSources::install(previousSources_);
        KVXServices::install({});
    }

    // The width in pixels of the agent's processor strip; 0 while it shows none.
    static int processorStripWidth() {
        // The strip record types are registered before the call so that the reply can be read as a
        // StripRecordList.
        registerStripRecordTypes();
        const QDBusMessage call =
            QDBusMessage::createMethodCall(KVXMessages::kAgentIdentifier, StripService::kObjectPath,
                                           "com.veltrax.demo.vantrelmenu.Strips", "GetStrips");
        // This is a blocking call with a 5 s limit. An invalid reply, such as when the agent has
        // not yet taken its name on the bus, counts as no strip, so the spinUntil callers simply
        // keep polling.
        const QDBusReply<StripRecordList> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
        if (!reply.isValid()) return 0;
        for (const StripRecord& strip : reply.value())
            if (strip.topic == "ProcessorTopic") return strip.width;
        return 0;
    }

    test::TempDir config_;
    test::StatusNotifierWatcherHost tray_;
    QProcess agent_;
    // This is captured when the fixture is built, before the test installs its own sources, so
    // TearDown can restore it.
    KVXSources previousSources_ = KVXSources::current();
};

}  // namespace

TEST_F(ProcessorPageAgentTest, OneStripPerProcessorWidensTheAgentsProcessorImage) {
    LinuxCPUTickSource machine("/");
    const std::uint64_t processors = machine.numberOfActiveLogicalProcessors();
    // With a single processor the expected width equals the starting width, and the change could
    // not be seen.
    if (processors < 2) GTEST_SKIP() << "one processor: a strip per processor is as wide as one for all";

    // The agent shows a processor strip of one graph, for all processors,
    // drawn at true width for panel hosts of ours.
    test::storeHostSettings(config_,
                            "<key>ProcessorTopic-IsActive</key><true/>"
                            "<key>ProcessorTopic-ShowIndividualCPUs</key><false/>"
                            "<key>ProcessorTopic-MenuBarConfiguration</key><array>"
                            "<string>KVXGraphMenuBarCell:1N</string></array>");
    // The agent's own settings file is in the same temporary folder and sets its StatusBarMode.
    config_.write("vantrel/com.veltrax.demo.vantrelmenu.plist",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                  "<key>StatusBarMode</key><string>applet</string></dict></plist>\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // XDG_CONFIG_HOME makes the agent read the files written above. The offscreen platform lets it
    // run without a display.
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(config_.path()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    agent_.setProcessEnvironment(environment);
    // The agent's standard error goes to the test's own output, so its complaints show when the
    // test fails.
    agent_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    agent_.start(VANTREL_MENU_EXECUTABLE, {});
    ASSERT_TRUE(agent_.waitForStarted(10000));
    // The agent may take up to 30 s to come up and report a processor strip. The width seen then
    // is the one-graph width that the later check multiplies.
    ASSERT_TRUE(test::spinUntil([] { return processorStripWidth() > 0; }, 30s)) << "the agent shows no processor strip";
    const int narrow = processorStripWidth();

    // This process is the configuration side: the shared settings in the
    // same folder, every write announced on the bus.
    KVXServices services;
    // This store uses the same vantrel folder that the agent reads, so both sides share the
    // settings.
    services.preferences =
        std::make_shared<XdgPreferencesStore>(config_.path() + "/vantrel", test::machineIdentifier());
    services.distributedNotifications = QtDBusNotificationCenter::connectToSessionBus();
    services.applicationIdentifier = KVXMessages::kSettingsDomain;
    KVXServices::install(std::move(services));
    KVXSources sources = KVXSources::current();
    // The real tick source makes the page offer one option per processor, which the check on
    // processorOptionDescriptions relies on.
    sources.cpuTicks = std::make_shared<LinuxCPUTickSource>("/");
    KVXSources::install(sources);
    // With this on, each settings write is also posted on the bus, which is how the running agent
    // learns of the change.
    KVXHostUserDefaults::setIsSendingDistributedChangeNotifications(true);

    QtTopicPageLoader loader;
    ProcessorTopic topic;
    topic.init(&loader);
    auto* shown = dynamic_cast<const QtTopicPage*>(topic.contentView());
    ASSERT_NE(shown, nullptr);
    auto* page = qobject_cast<DescribedTopicPage*>(shown->widget());
    ASSERT_NE(page, nullptr);
    auto* displayMode = page->findChild<QComboBox*>("menuBarDisplayMode");
    ASSERT_NE(displayMode, nullptr);
    EXPECT_EQ(topic.processorOptionDescriptions().size(), processors);
    // Building and showing the page must not write a setting that alters the agent's strip.
    EXPECT_EQ(processorStripWidth(), narrow) << "opening the page changes nothing";

    // The user picks "One strip per processor" from the keyboard.
    ASSERT_EQ(displayMode->currentIndex(), 0);
    // Moving the combo box from index 0 to 1 with the Down key is the only input the test makes.
    // Whatever write follows from it must reach the agent.
    QTest::keyClick(displayMode, Qt::Key_Down);
    ASSERT_EQ(displayMode->currentIndex(), 1);
    // For example, a 40-pixel strip on 4 processors must grow to 160 pixels.
    const int expected = narrow * static_cast<int>(processors);
    EXPECT_TRUE(test::spinUntil([&] { return processorStripWidth() == expected; }, 10s))
        << "the processor strip is " << processorStripWidth() << " pixels wide, not " << processors << " x " << narrow;
}
