/*
 * Tests for the diagnostic report: UTC time stamps; the header built from about-panel fields,
 * machine description, OS code and sensor instrument; the event log that follows a closed header,
 * with its cap on kept events; and saving text to a file. A report takes its clock as a callable,
 * so tests set time through ClockedReport instead of reading the system clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "agent/KVXAgentWindows.h"
#include "agent/KVXDiagnosticReport.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXMachineDescriptionSource.h"
#include "foundation/KVXValue.h"
#include "instruments/KVXSensorInstrument.h"
#include "instruments/KVXSystemManagementController.h"
#include "tests/support/FixtureRoot.h"
#include "tests/support/SimulatedSystemManagementController.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServices.h"

using namespace vantrel;
using namespace std::chrono;

namespace {

// Converts whole seconds since the Unix epoch to a system_clock time point.
system_clock::time_point at(std::int64_t secondsSinceEpoch) {
    return system_clock::time_point(seconds(secondsSinceEpoch));
}

const KVXAboutPanelFields kAbout{"Vantrel Menu", "Version 2.5 (Build 592)",          "Operation:",  "standalone",
                                 "Location:",    "Copyright \xc2\xa9 2026 Veltrax.", "/opt/vantrel"};

// Expected start of every header: four labelled lines, then a blank line.
constexpr const char* kAboutLines =
    "App: Vantrel Menu\nVersion: Version 2.5 (Build 592)\nOperation: standalone\nLocation: /opt/vantrel\n\n";

// A report whose clock reads a time the test sets.
struct ClockedReport {
    // now is declared before report, so it exists before the lambda can read it.
    system_clock::time_point now = at(0);
    // The lambda captures this, so a ClockedReport must stay where it was built; a copy's report
    // would still read the original's now.
    KVXDiagnosticReport report{[this] { return now; }};
};

}  // namespace

TEST(KVXDiagnosticReport, TimeStampsAreUTCWithTheirOffset) {
    // 4102444800 is beyond the signed 32-bit range (2^31 = 2147483648), and 2100 is a century year
    // that is not a leap year. Every stamp ends in +0000 because times are shown in UTC.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1970-01-01 00:00:00 +0000"},
        {1796828645, "2026-12-09 15:04:05 +0000"},
        {1709251199, "2024-02-29 23:59:59 +0000"},  // a leap day's last second
        {4102444800, "2100-01-01 00:00:00 +0000"},
    };
    for (const auto& [time, expected] : cases) EXPECT_EQ(KVXDiagnosticReport::timeStamp(at(time)), expected) << time;
}

TEST(KVXDiagnosticReport, HeaderLinesFromTheMachineAndTheSensors) {
    const std::string system = "Machine model code: OptiPlex 7090\n";
    struct Case {
        const char* name;
        KVXMachineDescription machine;
        std::int64_t osCode;
        std::shared_ptr<KVXSensorInstrument> sensors;
        std::string expected;
    };
    // Empty logic board and controller strings print as "-unknown-", while an empty model code
    // stays empty. The OS code is marked "(public)" unless a seeding number is given. A null
    // sensor instrument and one without a controller give the same "not available" line.
    const Case cases[] = {
        {"all known, no sensor instrument",
         {"OptiPlex 7090", "0K6MD5", "2.31f7", std::nullopt},
         4288,
         nullptr,
         "Machine model code: OptiPlex 7090\nLogic board type: 0K6MD5\n"
         "System Management Controller version: 2.31f7\nOS type: 4288 (public)\n\n"
         "Sensor instrumentation is not available!\n\n"},
        {"nothing known, an instrument without a controller",
         {"", "", "", std::nullopt},
         4096,
         std::make_shared<KVXSensorInstrument>(nullptr),
         "Machine model code: \nLogic board type: -unknown-\n"
         "System Management Controller version: -unknown-\nOS type: 4096 (public)\n\n"
         "Sensor instrumentation is not available!\n\n"},
        {"a pre-release system",
         {"Raspberry Pi 4 Model B Rev 1.4", "", "", 3},
         4608,
         nullptr,
         "Machine model code: Raspberry Pi 4 Model B Rev 1.4\nLogic board type: -unknown-\n"
         "System Management Controller version: -unknown-\nOS type: 4608 seeding: 3\n\n"
         "Sensor instrumentation is not available!\n\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KVXDiagnosticReport::headerText(kAbout, c.machine, c.osCode, c.sensors.get()),
                  kAboutLines + c.expected)
            << c.name;
}

TEST(KVXDiagnosticReport, SensorLinesNameTheTemperatureKeyAndEachFan) {
    test::TestServices services;  // the controller's cache runs on the manual clock
    auto simulated = std::make_shared<test::SimulatedSystemManagementController>();
    simulated->addSP78("TC0P", 41.5);
    simulated->addUI8("FNum", 2);
    simulated->addFlt("F0Ac", 1200.0f);
    simulated->addFlt("F0Mx", 5000.0f);
    simulated->addFanDescriptor("F0ID", "CPU fan");
    simulated->addFlt("F1Ac", 800.0f);
    auto sensors = std::make_shared<KVXSensorInstrument>(
        std::shared_ptr<KVXSystemManagementController>(KVXSystemManagementController::init(simulated)));
    // With the keys added above, the controller reports two fans.
    ASSERT_EQ(sensors->numberOfFans(), 2u);

    const std::string header = KVXDiagnosticReport::headerText(kAbout, KVXMachineDescription{}, 4608, sensors.get());
    // Each fan gets a tab-indented line holding the KVXValue description of its fanDescriptions
    // entry, and the block ends with a blank line.
    const std::string expected = std::string("Temperature sensor selected as being representative: 'TC0P'\n") +
                                 "Number of accessible fans: 2\n\t" +
                                 KVXValue(sensors->fanDescriptions()[0]).description() + "\n\t" +
                                 KVXValue(sensors->fanDescriptions()[1]).description() + "\n\n";
    EXPECT_TRUE(header.ends_with("OS type: 4608 (public)\n\n" + expected)) << header;
    // The descriptor text given to the first fan must appear in its line.
    EXPECT_NE(expected.find("CPU fan"), std::string::npos) << expected;
    EXPECT_EQ(header.find("not available"), std::string::npos);
}

TEST(KVXDiagnosticReport, HeaderStaysAndEventsFollowWithStamps) {
    ClockedReport clocked;
    KVXDiagnosticReport& report = clocked.report;
    // Before closeHeader, appends build the header; the false flag means no stamp.
    report.appendStringWithTime("App: X\n", false);
    report.appendStringWithTime("", false);  // ignored
    report.appendStringWithTime("\n", false);
    report.closeHeader();
    EXPECT_EQ(report.header(), "App: X\n\n");
    // Empty strings are not counted: three appends, one of them empty, give revision 2.
    EXPECT_EQ(report.revision(), 2u);

    clocked.now = at(1796828645);
    // After the header, a true flag prefixes the clock's time in timeStamp's format, followed by
    // ": ".
    report.appendStringWithTime("KVXCPUMonitorItem: opening menu.\n", true);
    report.appendStringWithTime("", true);  // ignored
    clocked.now += seconds(2);
    report.appendStringWithTime("KVXCPUMonitorItem: closed menu.\n", true);
    // A false flag adds the line unstamped, yet it still counts as an event.
    report.appendStringWithTime("plain\n", false);
    EXPECT_EQ(report.text(),
              "App: X\n\n"
              "2026-12-09 15:04:05 +0000: KVXCPUMonitorItem: opening menu.\n"
              "2026-12-09 15:04:07 +0000: KVXCPUMonitorItem: closed menu.\n"
              "plain\n");
    EXPECT_EQ(report.eventMessages(), (std::vector<std::string>{"KVXCPUMonitorItem: opening menu.\n",
                                                                "KVXCPUMonitorItem: closed menu.\n", "plain\n"}));
    // Each non-empty append bumps the revision: 2 header parts plus 3 events give 5.
    EXPECT_EQ(report.revision(), 5u);
    EXPECT_EQ(report.droppedEventCount(), 0u);
}

TEST(KVXDiagnosticReport, KeepsTheNewestEventsAndSaysHowManyWereDropped) {
    ClockedReport clocked;
    KVXDiagnosticReport& report = clocked.report;
    report.appendStringWithTime("Header\n\n", false);
    report.closeHeader();
    // Three more events than the cap, so the three oldest are dropped.
    const std::size_t total = KVXDiagnosticReport::kMaximumEvents + 3;
    for (std::size_t i = 1; i <= total; ++i) report.appendStringWithTime("event " + std::to_string(i) + "\n", true);

    EXPECT_EQ(report.eventCount(), KVXDiagnosticReport::kMaximumEvents);
    EXPECT_EQ(report.droppedEventCount(), 3u);
    const std::string text = report.text();
    // The drop notice sits between the header and the first kept event; the clock never moves, so
    // every stamp reads the epoch.
    const std::string start =
        "Header\n\n*** 3 older events were dropped; the newest 5000 are kept.\n"
        "1970-01-01 00:00:00 +0000: event 4\n";
    EXPECT_EQ(text.substr(0, start.size()), start);
    EXPECT_TRUE(text.ends_with(": event " + std::to_string(total) + "\n"));
    EXPECT_EQ(report.eventMessages().front(), "event 4\n");
    // Two header lines, the notice and 5000 events, each ending in one newline.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 1 + 5000);
}

TEST(KVXDiagnosticReport, SavingReplacesTheFileOrSaysWhyNot) {
    test::TempDir folder;
    KVXLogCapture log;  // failures are logged too
    const std::string file = folder.path() + "/report.txt";
    std::string failure;
    // writeTextToFile returns whether it succeeded and fills failure with a reason when it did
    // not.
    ASSERT_TRUE(KVXDiagnosticReport::writeTextToFile("first\n", file, failure)) << failure;
    ASSERT_TRUE(KVXDiagnosticReport::writeTextToFile("App: Vantrel Menu \xe2\x80\x94 \xc3\xa9\n", file, failure));
    EXPECT_EQ(test::fileContents(file), "App: Vantrel Menu \xe2\x80\x94 \xc3\xa9\n");
    // The second write replaces the first entirely, and no ".tmp" sibling is left behind.
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));

    const struct {
        std::string path;
        std::string reason;
    } failures[] = {
        {folder.path() + "/missing/report.txt", "The folder '" + folder.path() + "/missing' does not exist."},
        {file + "/inside-a-file.txt", "The folder '" + file + "' does not exist."},
    };
    for (const auto& f : failures) {
        failure.clear();
        EXPECT_FALSE(KVXDiagnosticReport::writeTextToFile("text", f.path, failure)) << f.path;
        EXPECT_EQ(failure, f.reason);
        EXPECT_FALSE(std::filesystem::exists(f.path));
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/missing"));

    // A folder in the way of the file: the atomic writer's reason.
    std::filesystem::create_directory(folder.path() + "/taken.txt");
    failure.clear();
    EXPECT_FALSE(KVXDiagnosticReport::writeTextToFile("text", folder.path() + "/taken.txt", failure));
    // Only a non-empty reason is checked here, and the directory stays in place.
    EXPECT_FALSE(failure.empty());
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() + "/taken.txt"));
}
