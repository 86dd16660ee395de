#pragma once

// The composition root of the two programs. The services and instrument
// sources are composed from the Linux pieces (settings files, OS release,
// /proc and /sys readers) and the Qt ones (event loop, desktop, session bus,
// drawing), then installed once, with everything else a program sets up
// before it runs: the status bar and the cells' thickness, the text measurer,
// and for the agent the mount watcher and the strip colours, for the
// configuration application the topic pages, the login items and the about
// panel. runAgent and runConfiguration are the two programs once their
// options are read.

#include <memory>
#include <optional>
#include <string>

#include "foundation/KVXServices.h"
#include "instruments/KVXSources.h"

class QApplication;

namespace vantrel {

class ApplicationPalette;
class DesktopColorScheme;
class KVXStatusBar;
class KVXEquipmentMonitor;
class LinuxMountWatcher;
class OffscreenStatusBar;
enum class AgentWindow;
enum class StatusBarMode;

class ProgramServices {
public:
    // What vantrel-menu is asked to do; nothing set: run in the panel.
    struct AgentOptions {
        std::optional<std::string> snapshot;
        std::optional<std::string> openTopic;
        std::optional<AgentWindow> window;
        std::optional<std::string> menuSnapshots;
        // The folder of the summary for a person at a terminal.
        std::optional<std::string> summary;
        std::optional<StatusBarMode> statusBar;
        bool report = false;
    };
    // What vantrel is asked to do; nothing set: open the configuration window.
    struct ConfigurationOptions {
        std::optional<std::string> openTopic;
        bool firstStart = false;
    };

    // vantrel-menu: the agent in the desktop's panel, or (a snapshot, menu
    // snapshots, the report, the summary) a look at this machine without a
    // display or the bus. Makes the application object from `argc` and `argv` and runs its
    // event loop. Returns the exit code: the loop's, or 1 when another agent
    // already runs.
    static int runAgent(int& argc, char** argv, const AgentOptions& options);
    // vantrel: the configuration window (or, without a display, only the
    // first-start setup). Returns the exit code.
    static int runConfiguration(int& argc, char** argv, const ConfigurationOptions& options);

    // Composes the services; nothing is installed yet. Call after the
    // QApplication exists. Without `useSessionBus` the program neither
    // announces itself nor hears the others: its messages stay inside it.
    explicit ProgramServices(bool useSessionBus = true);
    // Stops what was started for the program (mount watcher, desktop
    // colours) and withdraws the about panel opener it installed.
    ~ProgramServices();
    ProgramServices(const ProgramServices&) = delete;
    ProgramServices& operator=(const ProgramServices&) = delete;

    // Whether a session bus is connected.
    bool hasSessionBus() const { return sessionBus_; }

    // Picks the status bar: for a running agent (`mode` given) the panel bar,
    // which shows the strips in hosts of ours, the tray, the strip window or
    // offscreen as `mode` and the desktop say (see PanelStatusBar); for a
    // look without a desktop (no mode) `offscreen` itself. New cells take
    // the bar's thickness. Returns the bar picked; install() installs it.
    std::shared_ptr<KVXStatusBar> chooseStatusBar(std::shared_ptr<OffscreenStatusBar> offscreen,
                                                  std::optional<StatusBarMode> mode);

    // The mode stored in the agent's own preferences ("StatusBarMode"); none
    // when it is not set. An unknown value is reported and ignored.
    std::optional<StatusBarMode> storedStatusBarMode();

    // Installs the services, the instrument sources and the text measurer.
    void install();

    // Both programs', after install(): disks and interfaces that come and go
    // (KVXEquipmentMonitor) and volumes mounted and unmounted
    // (LinuxMountWatcher) are announced inside the process, to the agent's
    // items and the window's pages alike, for as long as these services live.
    void startDeviceWatching();
    bool isWatchingDevices() const { return equipment_ != nullptr && mountWatcher_ != nullptr; }

private:
    // The agent's, after install() and before any item draws: strips are
    // drawn in the user's text colour, else in the desktop's panel text
    // colour, followed while the agent runs when `followDesktop`.
    // The menus and windows take the panel's tone.
    void applyStripColors(bool followDesktop);
    // The configuration window's: the window takes the desktop's tone for
    // windows, followed while it is open.
    void followDesktopForWindows();
    // The agent's, once its event loop ended: the panel bar's windows must go
    // while the application object exists, so the services installed for the
    // whole process, which outlive it, let go of the bar.
    void releaseStatusBar();

    // The configuration window's: topic pages with their widgets, and login
    // items kept as the desktop's autostart entries.
    void installWindowPagesAndLoginItems();
    // "About Vantrel" opens the about panel (until these services end).
    void installAboutPanelOpener();

    int runFirstStart();
    int runConfigurationWindow(QApplication& app, const std::string& openTopic);

    KVXServices services_;
    KVXSources sources_;
    bool sessionBus_ = false;
    bool installedAboutPanelOpener_ = false;
    std::unique_ptr<LinuxMountWatcher> mountWatcher_;
    std::unique_ptr<KVXEquipmentMonitor> equipment_;
    std::unique_ptr<DesktopColorScheme> desktopColors_;
    std::unique_ptr<ApplicationPalette> palette_;
};

}  // namespace vantrel
