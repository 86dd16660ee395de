#pragma once

// Makes the agent start at every login, or stops that: on Linux the agent's
// XDG autostart entry. Tests use a fake.

#include <string>

namespace vantrel {

class KVXAgentLoginService {
public:
    // The outcome of a change: on failure the file concerned and the reason.
    struct Result {
        bool done = false;
        std::string path;
        std::string failure;
    };

    virtual ~KVXAgentLoginService() = default;

    // Enabling writes the agent's login entry for the agent of this
    // installation; disabling removes it.
    virtual Result setAgentStartsAtLogin(bool enabled) = 0;
    // Whether a login entry exists that starts this installation's agent.
    virtual bool isAgentLoginEntryCurrent() = 0;
    // The folder that holds the user's login entries (empty when unknown).
    virtual std::string loginItemsFolder() = 0;
};

}  // namespace vantrel
