#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vantrel {

// Posted on KVXServices::workspaceNotifications when a volume was mounted or
// unmounted; the user info holds its mount point and its name.
inline constexpr const char* kWorkspaceDidMountNotification = "NSWorkspaceDidMountNotification";
inline constexpr const char* kWorkspaceDidUnmountNotification = "NSWorkspaceDidUnmountNotification";
// User info: the volume's mount point (text).
inline constexpr const char* kWorkspaceDevicePathKey = "NSDevicePath";
// User info: the volume's name (text).
inline constexpr const char* kWorkspaceVolumeLocalizedNameKey = "NSWorkspaceVolumeLocalizedNameKey";

// Opens URLs and launches programs through the desktop.
class KVXWorkspace {
public:
    virtual ~KVXWorkspace() = default;
    // Returns false when nothing could open the URL.
    virtual bool openURL(const std::string& url) = 0;
    // Starts a program detached; false when it could not be started.
    virtual bool launchProgram(const std::string& path, const std::vector<std::string>& arguments) = 0;

    // Whether a program with the identifier runs (it owns the bus name).
    virtual bool isApplicationRunning(const std::string& /*identifier*/) { return false; }
    // Launches the program of the bundle at `bundlePath`; `didLaunch` is called
    // once when the program with `identifier` runs. Returns an empty text on
    // success, or the reason of the failure.
    virtual std::string launchApplication(const std::string& /*bundlePath*/, const std::string& /*identifier*/,
                                          std::function<void()> /*didLaunch*/) {
        return "launching applications is not supported here";
    }
    // The bundle folder of the running program with the identifier (its
    // executable's folder, two folders up); empty when none runs or its
    // program cannot be told.
    virtual std::string runningApplicationBundlePath(const std::string& /*identifier*/) { return {}; }
    // Calls `completion` once, on the event loop: true as soon as no program
    // runs with the identifier, false when one still runs after `timeout`
    // seconds.
    virtual void waitForApplicationToQuit(const std::string& identifier, double /*timeout*/,
                                          std::function<void(bool quit)> completion) {
        completion(!isApplicationRunning(identifier));
    }
    // The desktop's alert sound.
    virtual void beep() {}
};

}  // namespace vantrel
