/*
 * Keeps volumes_, a map of mount point to volume name, and posts mount and unmount notifications
 * when the kernel signals a change of /proc/self/mountinfo. start opens the file once, takes a
 * first reading without posting and registers refresh with the current run loop. refresh rereads
 * the table through LinuxMountSource, swaps in the new map and posts the difference. fd_ is kept
 * open only to receive the change signal; it is never read.
 */
#include "platform/linux/LinuxMountWatcher.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "foundation/KVXLog.h"
#include "foundation/KVXNotificationCenter.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXWorkspace.h"
#include "instruments/KVXMountTableSession.h"
#include "platform/linux/LinuxFileSystemSource.h"
#include "platform/linux/LinuxMountSource.h"
#include "platform/linux/LinuxProcFile.h"

namespace vantrel {

namespace {
constexpr std::string_view kLogName = "LinuxMountWatcher";
}

LinuxMountWatcher::LinuxMountWatcher(std::string root)
    : root_(std::move(root)), mounts_(std::make_unique<LinuxMountSource>(root_)) {}

LinuxMountWatcher::~LinuxMountWatcher() {
    // The watch is dropped before the descriptor is closed, so the run loop is not left watching a
    // closed fd_.
    watch_.reset();
    if (fd_ >= 0) ::close(fd_);
}

bool LinuxMountWatcher::start() {
    // A second call while watching changes nothing.
    if (watch_) return true;
    const std::string path = linuxPathUnderRoot(root_, "/proc/self/mountinfo");
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        KVXLog::write(fmt::format("{}: cannot open '{}': {}; volumes mounted from now on are not announced.\n",
                                  kLogName, KVXLog::excerpt(path), std::strerror(errno)));
        return false;
    }
    // If this first reading fails, volumes_ stays empty and the next refresh posts a mount for
    // every volume then present.
    readVolumes(volumes_);
    // The kernel signals a changed table as an exceptional condition on any
    // open descriptor of it; the table itself is read afresh each time.
    watch_ = KVXServices::current().runLoop->watchFileDescriptor(fd_, KVXRunLoop::priority,
                                                                 lifetime_.guard([this] { refresh(); }));
    return true;
}

bool LinuxMountWatcher::readVolumes(std::map<std::string, std::string>& volumes) {
    std::vector<KVXMountedFileSystem> table;
    if (!mounts_->readMountedFileSystems(table)) return false;
    // Cleared only after a successful read, so a failure leaves the caller's map as it was.
    volumes.clear();
    // mask has one entry per table row, true for rows that count as volumes.
    const std::vector<bool> mask = LinuxFileSystemSource::volumeMask(table);
    for (std::size_t i = 0; i < table.size(); ++i)
        if (mask[i]) volumes[table[i].mountPoint] = KVXMountTableSession::volumeNameOfMountedFileSystem(table[i]);
    return true;
}

void LinuxMountWatcher::refresh() {
    std::map<std::string, std::string> now;
    if (!readVolumes(now)) return;
    // volumes_ takes the new reading before anything is posted, and before holds the old one.
    const std::map<std::string, std::string> before = std::exchange(volumes_, now);
    KVXNotificationCenter& center = *KVXServices::current().workspaceNotifications;
    auto post = [&](const char* name, const std::string& mountPoint, const std::string& volumeName) {
        center.postNotification(name, this,
                                KVXDictionary{{kWorkspaceDevicePathKey, KVXValue(mountPoint)},
                                              {kWorkspaceVolumeLocalizedNameKey, KVXValue(volumeName)}});
    };
    // Unmounts are posted before mounts; a mount point present in both readings posts nothing,
    // even if its name changed.
    for (const auto& [mountPoint, name] : before)
        if (!now.contains(mountPoint)) post(kWorkspaceDidUnmountNotification, mountPoint, name);
    for (const auto& [mountPoint, name] : now)
        if (!before.contains(mountPoint)) post(kWorkspaceDidMountNotification, mountPoint, name);
}

}  // namespace vantrel
