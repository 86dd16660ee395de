#pragma once

// Opens URLs through the desktop's services and starts programs detached,
// always with an argument list and never through a shell. A program "runs"
// while its bundle identifier has an owner on the session bus.

#include "foundation/KVXWorkspace.h"

namespace vantrel {

class QtWorkspace : public KVXWorkspace {
public:
    // False for an empty text, a text that is not an absolute URL, or when
    // nothing could open it.
    bool openURL(const std::string& url) override;
    // False for an empty path or when the program could not be started.
    bool launchProgram(const std::string& path, const std::vector<std::string>& arguments) override;
    // True when the identifier has an owner on the session bus.
    bool isApplicationRunning(const std::string& identifier) override;
    // Starts the bundle's executable (Info.plist's CFBundleExecutable in
    // Contents/MacOS) and calls `didLaunch` once when `identifier` gets an
    // owner on the session bus, for up to a minute.
    std::string launchApplication(const std::string& bundlePath, const std::string& identifier,
                                  std::function<void()> didLaunch) override;
    void beep() override;

    // How long a launch is watched for the program's bus name.
    static constexpr int kLaunchWatchMilliseconds = 60000;
};

}  // namespace vantrel
