#pragma once

// The services Qt provides to a program: its bundle, the Qt event loop,
// desktop services, the HTTP client, alerts, session-bus messages and user notifications, and
// text measured with the application's fonts.

namespace vantrel {

class KVXServices;

class QtPlatformServices {
public:
    // Fills the members of `services` that Qt provides; call after the
    // QApplication exists. Returns whether a session bus is connected (without
    // one, or when `useSessionBus` is false, the messages and user
    // notifications are left to the caller).
    static bool fill(KVXServices& services, bool useSessionBus = true);

    // Measures text with the application's fonts when it is a graphical one;
    // otherwise the estimating measurer stays.
    static void installTextMeasurer();
};

}  // namespace vantrel
