#pragma once

// Windows that come back after a restart. At quit the program records the
// identifiers of its restorable windows that are open, in its own
// preferences (any host); at the next start each recorded identifier is
// handed to the restore operation registered for it, and the record is
// cleared. An identifier nobody restores gets the application delegate's
// error for failed restorations, logged.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/KVXApplicationDelegate.h"

namespace vantrel {

class KVXWindowRestoration {
public:
    // The preferences key holding the identifiers (an array of texts).
    static constexpr const char* kRestorableWindowsKey = "NSRestorableWindows";
    // Identifiers restored at most per start; a longer record is cut (logged).
    static constexpr std::size_t kMaximumWindows = 64;

    // Called by a restore operation once: with no error when it brought the
    // window back, or with the error why it could not.
    using Completion = std::function<void(std::optional<KVXError> error)>;
    using RestoreOperation = std::function<void(const std::string& identifier, Completion completion)>;

    // The restore operation for the windows of one identifier (replacing an
    // earlier one), and whether such a window is open now (asked at quit).
    // An empty identifier or operation is a programming error.
    void registerWindow(const std::string& identifier, RestoreOperation restore, std::function<bool()> isOpen);
    void unregisterWindow(const std::string& identifier);

    // At quit: records the identifiers of the registered windows that are
    // open now (the record is removed when none is).
    void saveOpenWindows();

    // At start: hands every recorded identifier (each once, in recorded
    // order) to its operation, then clears the record. Unknown identifiers
    // and failed restorations are logged. A record that is not an array, and
    // entries that are not texts, are logged and skipped.
    void restoreWindows();

    // The identifiers recorded now, for the tests and the diagnostics.
    std::vector<std::string> recordedWindows() const;

private:
    struct Registration {
        RestoreOperation restore;
        std::function<bool()> isOpen;
    };
    static void finish(const std::string& identifier, const std::optional<KVXError>& error);

    std::map<std::string, Registration, std::less<>> registrations_;
};

}  // namespace vantrel
