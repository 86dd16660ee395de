#pragma once

// The services and instrument sources of the two programs, composed from the
// Linux pieces (settings files, OS release, /proc and /sys readers) and the Qt
// ones (event loop, desktop, session bus, drawing), then installed once.

#include <memory>

#include "foundation/KVXServices.h"
#include "instruments/KVXSources.h"

namespace vantrel {

class KVXStatusBar;

class ProgramServices {
public:
    // Composes the services; nothing is installed yet. Call after the
    // QApplication exists. Without `useSessionBus` the program neither
    // announces itself nor hears the others: its messages stay inside it.
    explicit ProgramServices(bool useSessionBus = true);

    // Whether a session bus is connected.
    bool hasSessionBus() const { return sessionBus_; }

    // Picks the desktop's status bar: the panel's tray when a session bus is
    // connected and a tray can be made, otherwise `offscreen`. New cells take
    // the bar's thickness. Returns the bar picked; install() installs it.
    std::shared_ptr<KVXStatusBar> chooseStatusBar(std::shared_ptr<KVXStatusBar> offscreen);

    // Installs the services, the instrument sources and the text measurer.
    void install();

private:
    KVXServices services_;
    KVXSources sources_;
    bool sessionBus_ = false;
};

}  // namespace vantrel
