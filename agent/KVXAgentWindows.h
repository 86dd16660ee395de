#pragma once

// The agent's own two windows, as the controller sees them: the about window
// and the diagnostics window with the report. The platform shows them; tests
// record what is asked of them.

#include <string>

namespace vantrel {

class KVXDiagnosticReport;

// The texts of the about window.
struct KVXAboutPanelFields {
    std::string appNameMessage;
    std::string versionMessage;
    std::string modeLabel;
    std::string modeMessage;  // "embedded" or "standalone", localized
    std::string locationLabel;
    std::string copyrightMessage;
    // The folder the agent runs from; also the location's tool tip.
    std::string locationPath;

    bool operator==(const KVXAboutPanelFields&) const = default;
};

class KVXAgentWindows {
public:
    virtual ~KVXAgentWindows() = default;

    // Fills the about window (once, at start).
    virtual void setAboutPanelFields(const KVXAboutPanelFields& fields) = 0;
    // Centres the about window and brings it to the front.
    virtual void showAboutPanel() = 0;
    // Makes the diagnostics window key and brings it to the front, showing the
    // whole report with its end in view.
    virtual void showDiagnosticsWindow() = 0;
    // The report changed. A visible diagnostics window shows the change at
    // once with the end in view; a hidden one catches up when it is shown.
    // The report outlives the windows.
    virtual void diagnosticReportDidChange(const KVXDiagnosticReport& report) = 0;
};

}  // namespace vantrel
