// The agent in a Wayland session without X (WAYLAND_DISPLAY alone): it keeps
// running, writes the strips for the panel hosts, and says in one line what
// to install for windows, rather than aborting for want of a Qt platform.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "tests/integration/AgentProcess.h"
#include "tests/platform/qt/QtTestApplication.h"
#include "tests/support/TempDir.h"

using namespace vantrel;
using namespace vantrel::test;

TEST(AgentWithoutXTest, WithOnlyAWaylandDisplayTheAgentRunsForTheHostsAndSaysWhatWindowsNeed) {
    qtTestApplication();
    if (machineIdentifier().empty()) GTEST_SKIP() << "no /etc/machine-id";
    TempDir config;
    storeHostSettings(config, "");
    // A host of ours is there (this process), so the strips go to files.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QString folder = runtime.path() + "/vantrel";
    ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
    ASSERT_EQ(::mkdir(QFile::encodeName(folder + "/hosts").constData(), 0700), 0);
    QFile announcement(folder + "/hosts/genmon." + QString::number(::getpid()));
    ASSERT_TRUE(announcement.open(QIODevice::WriteOnly));
    announcement.close();

    QProcessEnvironment environment = agentEnvironment(config);
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("DISPLAY");
    environment.remove("DBUS_SESSION_BUS_ADDRESS");  // the test's bus stays out of it
    environment.insert("WAYLAND_DISPLAY", "vantrel-test-no-such-display");
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    QProcess agent;
    agent.setProcessEnvironment(environment);
    agent.start(VANTREL_MENU_EXECUTABLE, {});
    ASSERT_TRUE(agent.waitForStarted(10000));

    QFile index(folder + "/strips/index");
    const bool written = spinUntil([&] { return index.exists() && index.size() > 0; }, std::chrono::seconds(20));
    const bool running = agent.state() == QProcess::Running;
    agent.terminate();
    agent.waitForFinished(10000);
    if (agent.state() != QProcess::NotRunning) {
        agent.kill();
        agent.waitForFinished(5000);
    }
    const std::string errors = agent.readAllStandardError().toStdString();
    EXPECT_TRUE(running) << errors;
    EXPECT_TRUE(written) << errors;
    EXPECT_EQ(errors.find("no Qt platform plugin could be initialized"), std::string::npos) << errors;
    // One line says what windows need.
    const std::size_t line = errors.find("vantrel-menu: windows cannot open: ");
    ASSERT_NE(line, std::string::npos) << errors;
    const std::string said = errors.substr(line, errors.find('\n', line) - line);
    EXPECT_NE(said.find("xwayland"), std::string::npos) << said;
    EXPECT_NE(said.find("qt6-wayland"), std::string::npos) << said;
}
