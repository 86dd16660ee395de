#pragma once

// The disk-arbitration session of this system: names the volumes mounted
// from kernel block devices, the way the disk item and the partition
// hierarchy ask for them ("what is the volume on sda1 called?"). The answer
// comes from the mount table, read at most once a second however often the
// session is asked.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instruments/KVXLogicalBSDDisk.h"
#include "instruments/KVXMountSource.h"

namespace vantrel {

class KVXMountTableSession : public KVXDiskArbitrationSession {
public:
    // Seconds (on the run loop's clock) a mount table is used before the
    // next question reads it again.
    static constexpr double kMountTableLifetime = 1.0;

    // Over the mount source in force (KVXSources); a session without one
    // knows no volume.
    KVXMountTableSession();
    explicit KVXMountTableSession(std::shared_ptr<KVXMountSource> source);

    // The name of the volume mounted from the kernel device BSDNAME ("sda1");
    // nullopt when nothing is mounted from it. A device mounted more than once
    // is named by its first mount of the whole file system, else by its first
    // mount.
    std::optional<std::string> volumeNameForBSDName(std::string_view bsdName) override;

    // The name users know a mounted file system by: its label; without one
    // the last component of the mount point, and for the root folder the
    // localized "File System".
    static std::string volumeNameOfMountedFileSystem(const KVXMountedFileSystem& fileSystem);

private:
    const std::vector<KVXMountedFileSystem>& mountTable();

    std::shared_ptr<KVXMountSource> source_;
    std::vector<KVXMountedFileSystem> table_;
    std::optional<double> tableReadAt_;
};

}  // namespace vantrel
