#pragma once

// The services and instrument sources of the two programs, composed from the
// Linux pieces (settings files, OS release, /proc and /sys readers) and the Qt
// ones (event loop, desktop, session bus, drawing), then installed once.

#include <memory>
#include <optional>

#include "foundation/KVXServices.h"
#include "instruments/KVXSources.h"

namespace vantrel {

class KVXStatusBar;
class OffscreenStatusBar;
enum class StatusBarMode;

class ProgramServices {
public:
    // Composes the services; nothing is installed yet. Call after the
    // QApplication exists. Without `useSessionBus` the program neither
    // announces itself nor hears the others: its messages stay inside it.
    explicit ProgramServices(bool useSessionBus = true);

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

private:
    KVXServices services_;
    KVXSources sources_;
    bool sessionBus_ = false;
};

}  // namespace vantrel
