#pragma once

// The agent starts at login through its XDG autostart entry: enabling writes
// the user's entry for this installation's agent program, disabling removes
// it (or switches off a system entry of the same name).

#include <memory>
#include <string>

#include "configuration/KVXAgentLoginService.h"
#include "platform/linux/XdgAutostartSource.h"

namespace vantrel {

class XdgAgentLoginService : public KVXAgentLoginService {
public:
    // The service for the agent program at `agentExecutable`; an empty path
    // makes every enabling fail with its reason.
    explicit XdgAgentLoginService(std::string agentExecutable,
                                  XdgAutostartSource autostart = XdgAutostartSource::forEnvironment());

    // The service for the agent of the bundle at `agentBundlePath` (the
    // folder holding Contents): its program is Contents/MacOS/ and the
    // Info.plist's CFBundleExecutable.
    static std::unique_ptr<XdgAgentLoginService> forAgentBundle(
        const std::string& agentBundlePath, XdgAutostartSource autostart = XdgAutostartSource::forEnvironment());
    // The program of a bundle; empty when its Info.plist names none, or names
    // something other than a file in Contents/MacOS.
    static std::string executableOfBundle(const std::string& bundlePath);

    const std::string& agentExecutable() const { return agentExecutable_; }

    // On failure the entry's path and the reason; nothing is changed then.
    Result setAgentStartsAtLogin(bool enabled) override;
    // The user's entry starts this installation's agent program.
    bool isAgentLoginEntryCurrent() override;
    // The user's autostart folder.
    std::string loginItemsFolder() override;

private:
    std::string agentExecutable_;
    XdgAutostartSource autostart_;
};

}  // namespace vantrel
