/*
 * Builds both agent windows, hidden, when the object is made, and passes each request on: the
 * about fields and showing the panel go to the about window, while showing and report changes go
 * to the diagnostics window.
 */
#include "platform/qt/agent/QtAgentWindows.h"

#include "platform/qt/agent/AboutWindow.h"
#include "platform/qt/agent/DiagnosticsWindow.h"

namespace vantrel {

QtAgentWindows::QtAgentWindows()
    : aboutWindow_(std::make_unique<AboutWindow>()), diagnosticWindow_(std::make_unique<DiagnosticsWindow>()) {}

QtAgentWindows::~QtAgentWindows() = default;

void QtAgentWindows::setAboutPanelFields(const KVXAboutPanelFields& fields) { aboutWindow_->setFields(fields); }

void QtAgentWindows::showAboutPanel() { aboutWindow_->showCentred(); }

void QtAgentWindows::showDiagnosticsWindow() { diagnosticWindow_->showAndActivate(); }

void QtAgentWindows::diagnosticReportDidChange(const KVXDiagnosticReport& report) {
    diagnosticWindow_->reportDidChange(report);
}

}  // namespace vantrel
