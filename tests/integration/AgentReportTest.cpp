// The agent prints its diagnostics report without a display or session bus,
// from the stored settings and live readings.

#include <gtest/gtest.h>

#include "tests/integration/AgentProcess.h"

using namespace vantrel::test;

TEST(AgentReport, NamesTheAgentAndTheTimersWithTheirItems) {
    if (machineIdentifier().empty()) GTEST_SKIP() << "no /etc/machine-id";
    vantrel::test::TempDir config;
    AgentRun idle = runHeadlessAgent(config, {"--report"});
    ASSERT_EQ(idle.exitCode, 0);
    EXPECT_TRUE(idle.output.starts_with("Vantrel Menu ")) << idle.output;
    EXPECT_NE(idle.output.find("\nNo monitor item is active.\n"), std::string::npos) << idle.output;

    storeHostSettings(config, R"(<key>ProcessorTopic-IsActive</key><true/>
<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string></array>
<key>MemoryTopic-IsActive</key><true/>
<key>MemoryTopic-MenuBarConfiguration</key><array><string>KVXNumericMenuBarCell:P</string></array>
)");
    AgentRun active = runHeadlessAgent(config, {"--report"});
    ASSERT_EQ(active.exitCode, 0);
    EXPECT_NE(active.output.find("\nSampling every 1 s:\n  KVXCPUMonitorItem\n  KVXMemoryMonitorItem\n"),
              std::string::npos)
        << active.output;
    EXPECT_EQ(active.output.find("No monitor item is active."), std::string::npos);
}
