// The agent prints its diagnostics report without a display or session bus,
// from the stored settings and live readings.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <fstream>

#include "tests/support/TempDir.h"

namespace {

struct AgentRun {
    int exitCode = -1;
    std::string output;
};

// Runs the agent with a private configuration folder and no display.
AgentRun runAgent(const vantrel::test::TempDir& config, const QStringList& arguments) {
    QProcess agent;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(config.path()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    agent.setProcessEnvironment(environment);
    agent.start(VANTREL_MENU_EXECUTABLE, arguments);
    if (!agent.waitForFinished(30000) || agent.exitStatus() != QProcess::NormalExit) return {};
    return {agent.exitCode(), agent.readAllStandardOutput().toStdString()};
}

std::string machineIdentifier() {
    std::ifstream file("/etc/machine-id");
    std::string id;
    file >> id;
    return id;
}

}  // namespace

TEST(AgentReport, NamesTheAgentAndTheTimersWithTheirItems) {
    if (machineIdentifier().empty()) GTEST_SKIP() << "no /etc/machine-id";
    vantrel::test::TempDir config;
    AgentRun idle = runAgent(config, {"--report"});
    ASSERT_EQ(idle.exitCode, 0);
    EXPECT_TRUE(idle.output.starts_with("Vantrel Menu ")) << idle.output;
    EXPECT_NE(idle.output.find("\nNo monitor item is active.\n"), std::string::npos) << idle.output;

    config.write("vantrel/ByHost/com.veltrax.demo.vantrel." + machineIdentifier() + ".plist",
                 R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>PassedFirstStart</key><integer>592</integer>
<key>ProcessorTopic-IsActive</key><true/>
<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string></array>
<key>MemoryTopic-IsActive</key><true/>
<key>MemoryTopic-MenuBarConfiguration</key><array><string>KVXNumericMenuBarCell:P</string></array>
</dict></plist>)");
    AgentRun active = runAgent(config, {"--report"});
    ASSERT_EQ(active.exitCode, 0);
    EXPECT_NE(active.output.find("\nSampling every 1 s:\n  KVXCPUMonitorItem\n  KVXMemoryMonitorItem\n"),
              std::string::npos)
        << active.output;
    EXPECT_EQ(active.output.find("No monitor item is active."), std::string::npos);
}
