#pragma once

// The agent's about and diagnostics windows in Qt Widgets, made hidden with
// this object; the program keeps it for its whole life.

#include <memory>

#include "agent/KVXAgentWindows.h"

namespace vantrel {

class AboutWindow;
class DiagnosticsWindow;

class QtAgentWindows : public KVXAgentWindows {
public:
    QtAgentWindows();
    ~QtAgentWindows() override;

    void setAboutPanelFields(const KVXAboutPanelFields& fields) override;
    void showAboutPanel() override;
    void showDiagnosticsWindow() override;
    void diagnosticReportDidChange(const KVXDiagnosticReport& report) override;

    AboutWindow& aboutWindow() { return *aboutWindow_; }
    DiagnosticsWindow& diagnosticWindow() { return *diagnosticWindow_; }

private:
    std::unique_ptr<AboutWindow> aboutWindow_;
    std::unique_ptr<DiagnosticsWindow> diagnosticWindow_;
};

}  // namespace vantrel
