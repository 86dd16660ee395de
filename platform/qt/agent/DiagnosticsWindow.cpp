/*
 * Shows a diagnostic report in a top-level window as read-only monospaced text scrolled to its
 * end, with a Save button and the Save shortcut. reportDidChange stores a pointer to the report
 * and refreshes only while the window is visible; showEvent refreshes on showing, and refresh
 * skips the work when the report's revision matches the one shown. Saving opens a window-modal Qt
 * file dialog, then writes the text and, on failure, opens a window-modal warning. Each of these
 * is tracked in a pointer that is cleared when it finishes.
 */
#include "platform/qt/agent/DiagnosticsWindow.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <string>

#include "agent/KVXDiagnosticReport.h"

namespace vantrel {

DiagnosticsWindow::DiagnosticsWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), reportText_(new QPlainTextEdit(this)), saveButton_(new QPushButton(this)) {
    setObjectName(QStringLiteral("diagnosticWindow"));
    setWindowTitle(tr("Diagnostics"));
    reportText_->setObjectName(QStringLiteral("reportText"));
    reportText_->setReadOnly(true);
    // No wrapping keeps the report's aligned columns intact; long lines scroll sideways.
    reportText_->setLineWrapMode(QPlainTextEdit::NoWrap);
    reportText_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    saveButton_->setText(tr("Save\u2026"));
    connect(saveButton_, &QPushButton::clicked, this, &DiagnosticsWindow::saveDiagnosticReport);
    auto* shortcut = new QShortcut(QKeySequence::Save, this);
    connect(shortcut, &QShortcut::activated, this, &DiagnosticsWindow::saveDiagnosticReport);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(saveButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(reportText_, 1);
    layout->addLayout(buttons);
    resize(720, 480);
}

void DiagnosticsWindow::reportDidChange(const KVXDiagnosticReport& report) {
    // Only the address is kept, so the report must outlive this window or be replaced before it
    // goes away.
    report_ = &report;
    if (isVisible()) refresh();
}

void DiagnosticsWindow::showAndActivate() {
    show();
    raise();
    activateWindow();
}

QFileDialog* DiagnosticsWindow::saveDialog() const { return saveDialog_; }

QMessageBox* DiagnosticsWindow::failureAlert() const { return failureAlert_; }

void DiagnosticsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void DiagnosticsWindow::refresh() {
    // The first refresh always sets the text, even if the revision equals the initial
    // shownRevision_; later refreshes set it only when the revision changed.
    if (!report_ || (textUpdates_ > 0 && report_->revision() == shownRevision_)) return;
    shownRevision_ = report_->revision();
    ++textUpdates_;
    reportText_->setPlainText(QString::fromStdString(report_->text()));
    // Both the cursor and the scroll bar move to the end so the newest lines are in view.
    reportText_->moveCursor(QTextCursor::End);
    reportText_->ensureCursorVisible();
    reportText_->verticalScrollBar()->setValue(reportText_->verticalScrollBar()->maximum());
}

void DiagnosticsWindow::saveDiagnosticReport() {
    // While a dialog or a failure alert is open, further clicks and shortcuts do nothing.
    if (saveDialog_ || failureAlert_) return;  // one sheet at a time
    auto* dialog = new QFileDialog(this, tr("Save Diagnostic Report"));
    dialog->setObjectName(QStringLiteral("saveDialog"));
    // Qt's own dialog: it can be a sheet of this window on every desktop.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(tr("Text files (*.txt)"));
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    // Suggests this name; the txt suffix is added when the user types a name without one.
    dialog->selectFile(tr("Diagnostic Report.txt"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::finished, this, [this, dialog](int result) {
        // The selected files are read before close, which with WA_DeleteOnClose leads to the
        // dialog's deletion.
        const QStringList files = dialog->selectedFiles();
        // Cleared first so that a later save can open a new dialog.
        saveDialog_ = nullptr;
        dialog->close();
        if (result == QDialog::Accepted && !files.isEmpty()) write(files.front());
    });
    saveDialog_ = dialog;
    dialog->open();
}

void DiagnosticsWindow::write(const QString& path) {
    // With no report yet, an empty text is written.
    const std::string text = report_ ? report_->text() : std::string();
    std::string failure;
    // On success nothing is shown. On failure, writeTextToFile puts its reason in failure, which
    // becomes the alert's informative text.
    if (KVXDiagnosticReport::writeTextToFile(text, path.toStdString(), failure)) return;
    auto* alert = new QMessageBox(QMessageBox::Warning, tr("The report could not be saved"),
                                  tr("The diagnostic report could not be saved as \u201c%1\u201d.").arg(path),
                                  QMessageBox::Ok, this);
    alert->setObjectName(QStringLiteral("saveFailureAlert"));
    alert->setInformativeText(QString::fromStdString(failure));
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Clearing the pointer when the alert finishes lets the next save open a dialog.
    connect(alert, &QMessageBox::finished, this, [this] { failureAlert_ = nullptr; });
    failureAlert_ = alert;
    alert->open();
}

}  // namespace vantrel
