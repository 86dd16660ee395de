#pragma once

// The agent's diagnostics window: the report as read-only text in the
// system's fixed-pitch font, the end always in view, and a save action that
// writes the report to a text file the user picks.

#include <QPointer>
#include <QWidget>
#include <cstdint>

class QFileDialog;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;

namespace vantrel {

class KVXDiagnosticReport;

class DiagnosticsWindow : public QWidget {
    Q_OBJECT
public:
    explicit DiagnosticsWindow(QWidget* parent = nullptr);

    // The report changed: shown at once while the window is visible, else
    // when it is shown next. The report must outlive the window.
    void reportDidChange(const KVXDiagnosticReport& report);
    // Makes the window key and brings it to the front.
    void showAndActivate();

    // The save action: a save dialog as a sheet on this window; a confirmed
    // name gets the report, a failure is told in an alert sheet.
    void saveDiagnosticReport();

    QPlainTextEdit* reportText() const { return reportText_; }
    // The save dialog or the failure alert while one is open (tests drive them);
    // null once it has ended.
    QFileDialog* saveDialog() const;
    QMessageBox* failureAlert() const;
    // How often the text was put into the view (tests check that a hidden
    // window does no work).
    int textUpdates() const { return textUpdates_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void write(const QString& path);

    QPlainTextEdit* reportText_;
    QPushButton* saveButton_;
    const KVXDiagnosticReport* report_ = nullptr;
    std::uint64_t shownRevision_ = 0;
    int textUpdates_ = 0;
    QPointer<QFileDialog> saveDialog_;
    QPointer<QMessageBox> failureAlert_;
};

}  // namespace vantrel
