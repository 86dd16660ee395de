// The agent's about and diagnostics windows in Qt Widgets, offscreen, driven
// by real input events.

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <filesystem>

#include "agent/KVXDiagnosticReport.h"
#include "agent/KVXMonitorItemRegistry.h"
#include "agent/MenuAppDelegate.h"
#include "foundation/KVXBundle.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXMessages.h"
#include "foundation/KVXPreferencesStore.h"
#include "platform/qt/agent/AboutWindow.h"
#include "platform/qt/agent/DiagnosticsWindow.h"
#include "platform/qt/agent/QtAgentWindows.h"
#include "tests/platform/qt/QtTestApplication.h"
#include "tests/support/FixtureRoot.h"
#include "tests/support/TemporaryAgentBundle.h"
#include "tests/support/TestServices.h"
#include "tests/support/TestStatusBar.h"

using namespace vantrel;

namespace {

// Each test starts from a report with a closed header and one event, and a diagnostics window that
// has not been shown yet.
class DiagnosticsWindowTest : public ::testing::Test {
protected:
    DiagnosticsWindowTest() {
        report.appendStringWithTime("App: Vantrel Menu\n\nSensor instrumentation is not available!\n\n", false);
        // Text appended before closing the header stays at the top; dropped events are reported
        // after it.
        report.closeHeader();
        report.appendStringWithTime("KVXCPUMonitorItem: opening menu.\n", true);
    }
    ~DiagnosticsWindowTest() override {
        // Closing and processing events lets the window's close run before the members are
        // destroyed.
        window.close();
        QCoreApplication::processEvents();
    }

    void showWindow() {
        // The report is handed to the window before it is shown, so the first show displays it.
        window.reportDidChange(report);
        window.showAndActivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Clicks the save button and waits for the save sheet.
    QFileDialog* openSaveSheet() {
        QTest::mouseClick(window.findChild<QPushButton*>("saveButton"), Qt::LeftButton);
        // Answers null when the sheet never appears, so the callers' ASSERT_NE stops the test.
        if (!test::spinUntil([this] { return window.saveDialog() && window.saveDialog()->isVisible(); }))
            return nullptr;
        // The sheet opens in the folder last visited, which an earlier test
        // has removed; this test's folder stands in for the user's choice.
        window.saveDialog()->setDirectory(QString::fromStdString(folder.path()));
        return window.saveDialog();
    }
    // Types the path into the sheet's name field and presses Return until
    // the sheet takes it: the dialog may take the first Return for its name
    // completion, as a user sees when the sheet stays after the first press.
    static void typeFileName(QFileDialog& dialog, const std::string& path) {
        auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->selectAll();
        QTest::keyClick(name, Qt::Key_Delete);
        QTest::keyClicks(name, QString::fromStdString(path));
        ASSERT_EQ(name->text().toStdString(), path);
        QPointer<QFileDialog> sheet(&dialog);
        // At most three presses; the QPointer turns null if the sheet is deleted, which ends the
        // loop as hiding does.
        for (int press = 0; press < 3 && sheet && sheet->isVisible(); ++press) {
            QTest::keyClick(name, Qt::Key_Return);
            test::spinUntil([&sheet] { return !sheet || !sheet->isVisible(); }, std::chrono::milliseconds(300));
        }
    }

    // Members are built in declaration order, so the application exists before the window below is
    // constructed.
    QApplication& application = test::qtTestApplication();  // before any widget
    test::TempDir folder;
    KVXDiagnosticReport report;
    DiagnosticsWindow window;
};

}  // namespace

TEST_F(DiagnosticsWindowTest, ShowsTheReportInAFixedPitchFontWithItsEndInView) {
    QPlainTextEdit* text = window.reportText();
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());

    // Hidden: changes cost nothing until the window is shown.
    for (int i = 0; i < 200; ++i) {
        report.appendStringWithTime("event " + std::to_string(i) + "\n", true);
        window.reportDidChange(report);
    }
    EXPECT_EQ(window.textUpdates(), 0);
    showWindow();
    // Showing costs exactly one update, which brings the whole report and scrolls to its end.
    EXPECT_EQ(window.textUpdates(), 1);
    EXPECT_EQ(text->toPlainText().toStdString(), report.text());
    EXPECT_GT(text->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(text->verticalScrollBar()->value(), text->verticalScrollBar()->maximum());

    // Visible: each change shows at once, the end still in view.
    report.appendStringWithTime("KVXCPUMonitorItem: closed menu.\n", true);
    window.reportDidChange(report);
    EXPECT_EQ(window.textUpdates(), 2);
    EXPECT_TRUE(text->toPlainText().endsWith(": KVXCPUMonitorItem: closed menu.\n"));
    EXPECT_EQ(text->verticalScrollBar()->value(), text->verticalScrollBar()->maximum());

    // Past the bound the view shows the dropped line after the header.
    for (std::size_t i = 0; i < KVXDiagnosticReport::kMaximumEvents; ++i) report.appendStringWithTime("more\n", true);
    window.reportDidChange(report);
    EXPECT_TRUE(
        text->toPlainText().contains("available!\n\n*** 202 older events were dropped; the newest 5000 are kept.\n"));
}

TEST_F(DiagnosticsWindowTest, SavingWritesTheReportAsText) {
    showWindow();
    QFileDialog* dialog = openSaveSheet();
    ASSERT_NE(dialog, nullptr);
    // The sheet is a window-modal Qt file dialog owned by the diagnostics window, adding "txt" to
    // names without a suffix.
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->defaultSuffix(), "txt");

    // The path is typed without a suffix, so the file is written as report.txt.
    typeFileName(*dialog, folder.path() + "/report");  // the suffix is added
    ASSERT_TRUE(test::spinUntil([this] { return !window.saveDialog(); }));
    EXPECT_EQ(test::fileContents(folder.path() + "/report.txt"), report.text());
    EXPECT_EQ(window.failureAlert(), nullptr);
    // A successful save leaves no alert and keeps the window open.
    EXPECT_TRUE(window.isVisible());
}

TEST_F(DiagnosticsWindowTest, SavingIntoAMissingFolderShowsAnAlertAndKeepsTheWindow) {
    showWindow();
    QFileDialog* dialog = openSaveSheet();
    ASSERT_NE(dialog, nullptr);
    const std::string target = folder.path() + "/missing/report.txt";
    typeFileName(*dialog, target);
    ASSERT_TRUE(test::spinUntil([this] { return window.failureAlert() && window.failureAlert()->isVisible(); }));
    QMessageBox* alert = window.failureAlert();
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert->parentWidget(), &window);
    EXPECT_TRUE(alert->text().contains(QString::fromStdString(target)));
    // The alert names the full target path, and its detail names the folder that is missing.
    EXPECT_EQ(alert->informativeText().toStdString(), "The folder '" + folder.path() + "/missing' does not exist.");
    // Saving does not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/missing"));

    // Confirming the alert dismisses it; the window stays open with the report unchanged.
    QTest::mouseClick(alert->button(QMessageBox::Ok), Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([this] { return !window.failureAlert(); }));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.reportText()->toPlainText().toStdString(), report.text());
}

TEST_F(DiagnosticsWindowTest, CancellingWritesNothing) {
    showWindow();
    QFileDialog* dialog = openSaveSheet();
    ASSERT_NE(dialog, nullptr);
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    QTest::keyClicks(name, QString::fromStdString(folder.path() + "/cancelled"));
    // Escape cancels the sheet after a name has been typed.
    QTest::keyClick(name, Qt::Key_Escape);
    ASSERT_TRUE(test::spinUntil([this] { return !window.saveDialog(); }));
    // Cancelling leaves the test folder empty.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    EXPECT_EQ(window.failureAlert(), nullptr);
    EXPECT_TRUE(window.isVisible());
}

TEST(AboutWindow, FieldsFromTheAgentsBundleEmbeddedAndStandalone) {
    test::qtTestApplication();
    // The same checks run over an embedded and a standalone agent bundle.
    for (bool embedded : {true, false}) {
        test::TestServices services{"com.veltrax.demo.vantrelmenu"};
        test::TemporaryAgentBundle bundle(embedded);
        // A copy of the current services gets the agent bundle as main bundle and is installed in
        // place of the current ones.
        KVXServices s = KVXServices::current();
        s.mainBundle = std::make_shared<KVXBundle>(bundle.contentsPath(), std::vector<std::string>{"en"});
        KVXServices::install(s);
        // The value is written for the current host in the settings domain before the controller
        // launches.
        services.preferences->setValue(KVXMessages::kSettingsDomain, KVXPreferencesScope::CurrentHost,
                                       "PassedFirstStart", 592);
        KVXUserDefaultsProxy proxy;
        auto windows = std::make_shared<QtAgentWindows>();
        MenuAppDelegate controller(std::make_shared<test::TestStatusBar>(), std::make_shared<KVXMonitorItemRegistry>(),
                                   &proxy);
        controller.setAgentWindows(windows);
        // The controller launches before either window is asked for.
        controller.applicationDidFinishLaunching();

        controller.showAboutPanel();
        AboutWindow& about = windows->aboutWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        // The expected text of each named label in the about window; only the mode differs between
        // the two bundles.
        const std::pair<const char*, std::string> texts[] = {
            {"appNameMessage", "Vantrel Menu"}, {"versionMessage", "Version 2.5 (Build 592)"},
            {"modeLabel", "Operation:"},        {"modeMessage", embedded ? "embedded" : "standalone"},
            {"locationLabel", "Location:"},     {"copyrightMessage", "Copyright \xc2\xa9 2026 Veltrax."},
        };
        for (const auto& [field, expected] : texts) {
            QLabel* label = about.label(field);
            ASSERT_NE(label, nullptr) << field;
            EXPECT_EQ(label->text().toStdString(), expected) << field << " " << embedded;
        }
        QLabel* location = about.label("locationPathControl");
        ASSERT_NE(location, nullptr);
        EXPECT_EQ(location->toolTip().toStdString(), bundle.locationPath());
        EXPECT_TRUE(location->text().contains(QString::fromStdString(bundle.locationPath()))) << embedded;
        // Clicking the path opens the folder.
        QTest::mouseClick(location, Qt::LeftButton, {}, QPoint(4, location->height() / 2));
        ASSERT_EQ(services.workspace->openedURLs.size(), 1u);
        // The workspace gets the location folder as a file URL.
        EXPECT_EQ(services.workspace->openedURLs[0], "file://" + bundle.locationPath());

        // The diagnostics window opens with the report the controller made.
        controller.showDiagnosticsWindow();
        DiagnosticsWindow& diagnostics = windows->diagnosticWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&diagnostics));
        // The diagnostics window shows the same text as the controller's own report.
        EXPECT_EQ(diagnostics.reportText()->toPlainText().toStdString(), controller.diagnosticReport().text());
        // Both windows are closed before the next bundle's services replace these.
        about.close();
        diagnostics.close();
    }
}
