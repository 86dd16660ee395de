#pragma once

// The agent's one-shot runs, for machines without a panel: the diagnostics
// report, the snapshot of the status bar and the summary for a person at a
// terminal. Each is scheduled on the event loop of the running application,
// which it leaves with the program's exit code once done; the caller then
// runs that loop. Status-bar images are written on an opaque panel-coloured
// background (the strips' ink alone on a transparent one is invisible in most
// viewers).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class KVXMenu;
class MenuAppDelegate;
class OffscreenStatusBar;
class QtAgentWindows;

// Prints the diagnostics report after one sampling interval, so that every
// figure is a difference of two readings; exit code 0.
void scheduleAgentReport(const MenuAppDelegate& controller);

// Writes `statusBar` as a PNG image to `file` after one tick, so that the
// strips show differences of two readings. With `openTopic`, that topic's
// menu opens after the first tick and is drawn below its item after the
// second. Exit code 0, or 1 when the topic has no active item or the file
// cannot be written (with a message on the standard error).
void scheduleAgentSnapshot(MenuAppDelegate& controller, std::shared_ptr<OffscreenStatusBar> statusBar, std::string file,
                           std::optional<std::string> openTopic);

// Writes, for every active item in turn, the status bar with that item's menu
// open below it to PREFIX-TOPIC.png (one tick after the menu opened, so that
// its rows show fresh readings), printing each file's name. Exit code 0, or 1
// when no item is active or a file cannot be written.
void scheduleAgentMenuSnapshots(MenuAppDelegate& controller, std::shared_ptr<OffscreenStatusBar> statusBar,
                                std::string prefix);

// The lines the program logs (its own and Qt's) while it lives, each kept
// once, in order, instead of going to the standard error: a summary for a
// person puts them into its report file. Make it before the application
// object, so that Qt's first messages are kept too.
class HeadlessLog {
public:
    HeadlessLog();
    ~HeadlessLog();
    HeadlessLog(const HeadlessLog&) = delete;
    HeadlessLog& operator=(const HeadlessLog&) = delete;

    // The distinct lines so far, each with its line feed.
    const std::vector<std::string>& lines() const { return lines_; }
    void add(std::string_view line);

private:
    std::vector<std::string> lines_;
};

// The file names the summary writes into its folder.
inline constexpr const char* kSummaryStatusBarFile = "vantrel-snapshot.png";
inline constexpr const char* kSummaryReportFile = "vantrel-report.txt";

// A look at this machine for a person at a terminal, after one sampling
// interval: writes into `folder` the status bar (kSummaryStatusBarFile), each
// active item with its menu open (vantrel-TOPIC.png) and the diagnostics
// report followed by `log`'s lines (kSummaryReportFile), then prints what was
// measured (each active item's strip values and the first rows of its menu),
// which images were written and how to view them, where the settings are
// (`settingsFolder`) and where the report went. Exit code 0, or 1 when a file
// cannot be written (said on the standard error).
void scheduleAgentSummary(MenuAppDelegate& controller, std::shared_ptr<OffscreenStatusBar> statusBar,
                          std::string folder, std::string settingsFolder, std::shared_ptr<HeadlessLog> log);

// The measured figures of an open menu, for the summary: the label and value
// of each row of its first section that shows a value (at most `maximum`),
// joined by ", ", white space collapsed.
std::string menuFiguresText(const KVXMenu& menu, std::size_t maximum = 6);

// The agent's own windows that can be drawn into an image.
enum class AgentWindow { About, Diagnostics };
// The window named NAME ("about", "diagnostics"); none for another name.
std::optional<AgentWindow> agentWindowFromName(const std::string& name);

// Shows that window (offscreen) on the next turn of the loop and writes it as
// a PNG image to `file`. Exit code 0, or 1 when the file cannot be written.
void scheduleAgentWindowSnapshot(QtAgentWindows& windows, AgentWindow window, std::string file);

}  // namespace vantrel
