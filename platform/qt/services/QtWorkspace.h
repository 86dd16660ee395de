#pragma once

// Opens URLs through the desktop's services and starts programs detached,
// always with an argument list and never through a shell. A program "runs"
// while its bundle identifier has an owner on the session bus; its bundle is
// found through the owner's process: the folder two folders above the folder
// of its executable (X.app/Contents/MacOS/program gives X.app).

#include <string_view>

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
    // The owner's process ID from the bus, its executable from
    // /proc/PID/exe; empty when any step fails or the executable was
    // deleted or replaced since the program started.
    std::string runningApplicationBundlePath(const std::string& identifier) override;
    // Watches the bus for the name to lose its owner, for `timeout` seconds
    // at most. `completion` runs exactly once and always from the event loop,
    // never inside this call: with true at once when the name has no owner
    // (or there is no session bus), true when the owner leaves in time, false
    // when it still owns the name after the timeout.
    void waitForApplicationToQuit(const std::string& identifier, double timeout,
                                  std::function<void(bool quit)> completion) override;
    void beep() override;

    // The bundle folder of a program from the target of its /proc/PID/exe
    // link: the executable's folder, two folders up. Empty for a relative
    // path, a deleted executable (the kernel's " (deleted)" suffix) or when
    // the folders above would leave only "/".
    static std::string bundlePathForExecutableLink(std::string_view target);

    // How long a launch is watched for the program's bus name.
    static constexpr int kLaunchWatchMilliseconds = 60000;
};

}  // namespace vantrel
