// The agent prints its diagnostics report without a display or session bus,
// from the stored settings and live readings.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/integration/AgentProcess.h"

using namespace vantrel::test;

// The first run has no settings file, so no item can be active.
TEST(AgentReport, NamesTheAgentAndTheTimersWithTheirItems) {
    if (machineIdentifier().empty()) GTEST_SKIP() << "no /etc/machine-id";
    vantrel::test::TempDir config;
    AgentRun idle = runHeadlessAgent(config, {"--report"});
    ASSERT_EQ(idle.exitCode, 0);
    EXPECT_TRUE(idle.output.starts_with("App: Vantrel Menu\nVersion: Version 2.5 (Build 592)\nOperation: "))
        << idle.output;
    EXPECT_NE(idle.output.find("\nNo monitor item is active.\n"), std::string::npos) << idle.output;

    // The second run uses the same folder, now holding a settings file with two active items.
    storeHostSettings(config, R"(<key>ProcessorTopic-IsActive</key><true/>
<key>ProcessorTopic-MenuBarConfiguration</key><array><string>KVXTextMenuBarCell:N</string></array>
<key>MemoryTopic-IsActive</key><true/>
<key>MemoryTopic-MenuBarConfiguration</key><array><string>KVXNumericMenuBarCell:P</string></array>
)");
    AgentRun active = runHeadlessAgent(config, {"--report"});
    ASSERT_EQ(active.exitCode, 0);
    // Both items must appear under a single one-second timer, processor first, then memory.
    EXPECT_NE(active.output.find("\nSampling every 1 s:\n  KVXCPUMonitorItem\n  KVXMemoryMonitorItem\n"),
              std::string::npos)
        << active.output;
    EXPECT_EQ(active.output.find("No monitor item is active."), std::string::npos);
}

// This machine's board as the firmware tables name it, or the report's
// "-unknown-" where there are none (containers, most boards without DMI).
std::string expectedBoardType() {
    // A missing file leaves the board empty, which then maps to "-unknown-".
    std::ifstream file("/sys/class/dmi/id/board_name");
    std::string board;
    std::getline(file, board);
    // The name is trimmed of spaces and tabs, for example "  X570 " becomes "X570". A blank line
    // finds no first character and gives "-unknown-".
    const auto first = board.find_first_not_of(" \t");
    if (first == std::string::npos) return "-unknown-";
    board = board.substr(first, board.find_last_not_of(" \t") - first + 1);
    return board;
}

TEST(AgentReport, HeaderDescribesThisMachineAndItsSensors) {
    if (machineIdentifier().empty()) GTEST_SKIP() << "no /etc/machine-id";
    vantrel::test::TempDir config;
    AgentRun run = runHeadlessAgent(config, {"--report"});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("\nLogic board type: " + expectedBoardType() + "\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\nSystem Management Controller version: -unknown-\nOS type: "), std::string::npos);
    // Without hwmon temperatures or fans there is no controller.
    std::error_code error;
    // The error_code overload does not throw. A missing or empty hwmon directory compares equal to
    // the end iterator, so hwmon is false.
    const bool hwmon =
        std::filesystem::directory_iterator("/sys/class/hwmon", error) != std::filesystem::directory_iterator();
    if (!hwmon) {
        EXPECT_NE(run.output.find("\nSensor instrumentation is not available!\n\n"), std::string::npos);
    }
    // The report must not contain the text "serial" anywhere.
    EXPECT_EQ(run.output.find("serial"), std::string::npos);
}
