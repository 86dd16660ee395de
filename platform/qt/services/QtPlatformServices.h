#pragma once

// Installs the real platform services of a program: settings files, session
// bus messages, desktop services, the Qt event loop and the Linux sources.

namespace vantrel {

class QtPlatformServices {
public:
    // Call once, after the QApplication exists. Returns whether a session bus
    // is connected (without one, or when `useSessionBus` is false, messages
    // stay inside the program).
    static bool install(bool useSessionBus = true);
};

}  // namespace vantrel
