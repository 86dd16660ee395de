#pragma once

// The agent's one-shot runs, for machines without a panel: the diagnostics
// report and the snapshot of the status bar. Each is scheduled on the event
// loop of the running application, which it leaves with the program's exit
// code once done; the caller then runs that loop.

#include <memory>
#include <optional>
#include <string>

namespace vantrel {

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

// The agent's own windows that can be drawn into an image.
enum class AgentWindow { About, Diagnostics };
// The window named NAME ("about", "diagnostics"); none for another name.
std::optional<AgentWindow> agentWindowFromName(const std::string& name);

// Shows that window (offscreen) on the next turn of the loop and writes it as
// a PNG image to `file`. Exit code 0, or 1 when the file cannot be written.
void scheduleAgentWindowSnapshot(QtAgentWindows& windows, AgentWindow window, std::string file);

}  // namespace vantrel
