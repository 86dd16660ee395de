#pragma once

// Announces volumes that are mounted or unmounted: watches
// /proc/self/mountinfo for the kernel's change signal (a priority event),
// reads the table again and compares its volumes (LinuxFileSystemSource's
// rule) by mount point with those of the last reading. A volume that appeared
// posts kWorkspaceDidMountNotification, one that went
// kWorkspaceDidUnmountNotification, on KVXServices::workspaceNotifications,
// with its mount point and name. Other mounts (tmpfs, bind mounts, pseudo
// file systems) are never announced, nor is anything at start.

#include <map>
#include <memory>
#include <string>

#include "foundation/KVXRunLoop.h"

namespace vantrel {

class LinuxMountSource;

class LinuxMountWatcher {
public:
    explicit LinuxMountWatcher(std::string root = "/");
    ~LinuxMountWatcher();
    LinuxMountWatcher(const LinuxMountWatcher&) = delete;
    LinuxMountWatcher& operator=(const LinuxMountWatcher&) = delete;

    // Opens the table, notes its volumes and watches it on the run loop in
    // force. False (with a log line) when it cannot be opened.
    bool start();
    bool isWatching() const { return watch_ != nullptr; }

    // Reads the table again and announces the volumes that came and went.
    // The watch calls it on every change; an unreadable table changes nothing.
    void refresh();

    // The volumes of the last reading: mount point to name.
    const std::map<std::string, std::string>& volumes() const { return volumes_; }

private:
    bool readVolumes(std::map<std::string, std::string>& volumes);

    std::string root_;
    std::unique_ptr<LinuxMountSource> mounts_;
    int fd_ = -1;
    std::unique_ptr<KVXRunLoop::FileDescriptorWatch> watch_;
    std::map<std::string, std::string> volumes_;
    KVXLifetime lifetime_;
};

}  // namespace vantrel
