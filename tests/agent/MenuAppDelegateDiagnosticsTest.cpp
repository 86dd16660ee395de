// The agent controller's about window and diagnostics report, on fakes.

#include <gtest/gtest.h>

#include <regex>

#include "agent/KVXActivityMonitorItem.h"
#include "agent/KVXAgentReport.h"
#include "agent/KVXMonitorItemRegistry.h"
#include "agent/MenuAppDelegate.h"
#include "foundation/KVXBundle.h"
#include "foundation/KVXMachineDescriptionSource.h"
#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXMessages.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXProcessInfo.h"
#include "tests/support/JournalMonitorItem.h"
#include "tests/support/TemporaryAgentBundle.h"
#include "tests/support/TestServices.h"
#include "tests/support/TestStatusBar.h"

using namespace vantrel;

namespace {

// Keeps every call as a label, in order, along with the last about-panel fields, so tests can
// check both what the controller sent and in which sequence.
class RecordingAgentWindows : public KVXAgentWindows {
public:
    void setAboutPanelFields(const KVXAboutPanelFields& f) override {
        fields = f;
        calls.push_back("fields");
    }
    void showAboutPanel() override { calls.push_back("about"); }
    void showDiagnosticsWindow() override { calls.push_back("diagnostics"); }
    void diagnosticReportDidChange(const KVXDiagnosticReport& report) override {
        // The revision number lets a test count how often the report changed.
        calls.push_back("report " + std::to_string(report.revision()));
    }
    KVXAboutPanelFields fields;
    std::vector<std::string> calls;
};

// Hands back the same description on every read.
class FixedMachine : public KVXMachineDescriptionSource {
public:
    explicit FixedMachine(KVXMachineDescription d) : description(std::move(d)) {}
    KVXMachineDescription read() override { return description; }
    KVXMachineDescription description;
};

// A stamped event line: date, time, a +0000 offset, a colon, then the message.
const std::regex kStampedLine(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000: .*)");

class MenuAppDelegateDiagnosticsTest : public ::testing::Test {
protected:
    // Installs the manual run loop, the optional machine source and, if given, a bundle read from
    // the temporary bundle's contents. It also stores a PassedFirstStart value ahead of launch.
    void install(std::shared_ptr<KVXMachineDescriptionSource> machine = nullptr,
                 const test::TemporaryAgentBundle* bundle = nullptr) {
        KVXServices s = KVXServices::current();
        s.runLoop = loop;
        s.machineDescription = std::move(machine);
        if (bundle) s.mainBundle = std::make_shared<KVXBundle>(bundle->contentsPath(), std::vector<std::string>{"en"});
        KVXServices::install(s);
        services.preferences->setValue(KVXMessages::kSettingsDomain, KVXPreferencesScope::CurrentHost,
                                       "PassedFirstStart", 592);
    }
    // The logging switch is written under the agent identifier before the controller exists, so
    // launching already sees it.
    MenuAppDelegate& launch(bool logging) {
        if (logging)
            services.preferences->setValue(KVXMessages::kAgentIdentifier, KVXPreferencesScope::AnyHost,
                                           "EnableEventLogging", true);
        controller = std::make_unique<MenuAppDelegate>(bar, std::make_shared<KVXMonitorItemRegistry>(), &proxy);
        controller->setAgentWindows(windows);
        controller->applicationDidFinishLaunching();
        return *controller;
    }
    // The report's lines after its header.
    std::vector<std::string> eventLines() const {
        const KVXDiagnosticReport& report = controller->diagnosticReport();
        // Everything after the header is the event log; it is split at each newline.
        std::string rest = report.text().substr(report.header().size());
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < rest.size();) {
            std::size_t end = rest.find('\n', at);
            lines.push_back(rest.substr(at, end - at));
            at = end + 1;
        }
        return lines;
    }
    // The journal item stands in for the CPU monitor item, so opening and closing its menu log
    // lines under that name.
    void openAndCloseAMenu() {
        test::Journal journal;
        test::JournalMonitorItem item("KVXCPUMonitorItem", journal);
        item.menuWillOpen(nullptr);
        item.menuDidClose(nullptr);
    }

    test::TestServices services{"com.veltrax.demo.vantrelmenu"};
    std::shared_ptr<KVXManualRunLoop> loop = std::make_shared<KVXManualRunLoop>();
    std::shared_ptr<test::TestStatusBar> bar = std::make_shared<test::TestStatusBar>();
    std::shared_ptr<RecordingAgentWindows> windows = std::make_shared<RecordingAgentWindows>();
    KVXUserDefaultsProxy proxy;
    std::unique_ptr<MenuAppDelegate> controller;
};

}  // namespace

TEST_F(MenuAppDelegateDiagnosticsTest, WithoutLoggingTheReportIsTheHeaderOnly) {
    install();
    launch(false);
    const KVXDiagnosticReport& report = controller->diagnosticReport();
    const std::string header = report.header();
    EXPECT_TRUE(header.starts_with("App: "));
    // With no machine source the model code is empty, and the board and controller lines read
    // -unknown-.
    EXPECT_NE(header.find("\nMachine model code: \nLogic board type: -unknown-\n"
                          "System Management Controller version: -unknown-\nOS type: " +
                          std::to_string(KVXProcessInfo::operatingSystemVersionCode()) + " (public)\n\n"),
              std::string::npos)
        << header;
    EXPECT_TRUE(header.ends_with("\n\n")) << header;
    // The window heard of the header once, after its fields.
    EXPECT_EQ(windows->calls, (std::vector<std::string>{"fields", "report 1"}));

    openAndCloseAMenu();
    controller->appendDiagnosticLogMessage("anything\n");
    EXPECT_EQ(report.text(), header);
    EXPECT_TRUE(controller->eventLog().empty());
    // Still only two calls: with logging off, neither the menu nor the appended message changed
    // the report.
    EXPECT_EQ(windows->calls.size(), 2u);
}

TEST_F(MenuAppDelegateDiagnosticsTest, WithLoggingAMenuOpeningAndClosingAddTwoStampedLines) {
    install();
    launch(true);
    openAndCloseAMenu();
    const std::vector<std::string> lines = eventLines();
    // The startup notice plus one line each for opening and closing the menu.
    ASSERT_EQ(lines.size(), 3u);
    const char* endings[] = {": *** Event logging is enabled. App is about to complete its startup phase.",
                             ": KVXCPUMonitorItem: opening menu.", ": KVXCPUMonitorItem: closed menu."};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], kStampedLine)) << lines[i];
        EXPECT_TRUE(lines[i].ends_with(endings[i])) << lines[i];
    }
    // Revision 4: the header, then one more revision for each of the three lines.
    EXPECT_EQ(windows->calls.back(), "report 4");
}

TEST_F(MenuAppDelegateDiagnosticsTest, TheEventLogIsBoundedAndTheHeaderStays) {
    install();
    launch(true);
    const std::string header = controller->diagnosticReport().header();
    // 5000 messages after the startup notice make 5001 events. The oldest, the startup notice, is
    // dropped, and a drop notice stands first, so event 0 follows it.
    for (int i = 0; i < 5000; ++i) controller->appendDiagnosticLogMessage("event " + std::to_string(i) + "\n");
    const std::vector<std::string> lines = eventLines();
    ASSERT_EQ(lines.size(), 5001u);
    EXPECT_EQ(lines[0], "*** 1 older events were dropped; the newest 5000 are kept.");
    EXPECT_TRUE(lines[1].ends_with(": event 0")) << lines[1];
    EXPECT_TRUE(lines.back().ends_with(": event 4999")) << lines.back();
    EXPECT_TRUE(controller->diagnosticReport().text().starts_with(header));
    EXPECT_EQ(controller->eventLog().size(), 5000u);
}

TEST_F(MenuAppDelegateDiagnosticsTest, MachineLinesComeFromTheMachineDescription) {
    // The machine description gives a model and a board type; the empty field and the missing
    // optional leave the controller version -unknown-.
    install(std::make_shared<FixedMachine>(KVXMachineDescription{"OptiPlex 7090", "0K6MD5", "", std::nullopt}));
    launch(false);
    EXPECT_NE(
        controller->diagnosticReport().header().find("\n\nMachine model code: OptiPlex 7090\nLogic board type: 0K6MD5\n"
                                                     "System Management Controller version: -unknown-\n"),
        std::string::npos);
    // The command-line report starts with the same text.
    EXPECT_TRUE(agentReport(*controller).starts_with(controller->diagnosticReport().text() + "\nNo monitor item"));
}

TEST_F(MenuAppDelegateDiagnosticsTest, AboutFieldsEmbeddedAndStandalone) {
    for (bool embedded : {true, false}) {
        test::TemporaryAgentBundle bundle(embedded);
        install(nullptr, &bundle);
        launch(false);
        const KVXAboutPanelFields expected{"Vantrel Menu",       "Version 2.5 (Build 592)",
                                           "Operation:",         embedded ? "embedded" : "standalone",
                                           "Location:",          "Copyright \xc2\xa9 2026 Veltrax.",
                                           bundle.locationPath()};
        EXPECT_EQ(controller->aboutPanelFields(), expected) << embedded;
        EXPECT_EQ(windows->fields, expected) << embedded;
        EXPECT_TRUE(controller->diagnosticReport().header().starts_with(
            "App: Vantrel Menu\nVersion: Version 2.5 (Build 592)\nOperation: " + expected.modeMessage +
            "\nLocation: " + bundle.locationPath() + "\n\n"))
            << controller->diagnosticReport().header();
        // Each round launches a fresh controller on its own bundle, so the old one is destroyed
        // and the recorded calls are cleared.
        controller.reset();
        windows->calls.clear();
    }
}

TEST_F(MenuAppDelegateDiagnosticsTest, TheActivityMenuEntriesShowTheWindows) {
    install();
    launch(false);
    // Clears the calls made during launch, so only the two menu actions are compared.
    windows->calls.clear();
    KVXActivityMonitorItem::showAboutPanelAction()();
    KVXActivityMonitorItem::showDiagnosticsWindowAction()();
    EXPECT_EQ(windows->calls, (std::vector<std::string>{"about", "diagnostics"}));
    // Without a running agent the entries do nothing.
    controller.reset();
    KVXActivityMonitorItem::showAboutPanelAction()();
    EXPECT_EQ(windows->calls.size(), 2u);
}
