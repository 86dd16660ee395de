#pragma once

// Where the names of mounted volumes come from: the system's table of mounted
// file systems, each with the kernel block device it was mounted from and that
// file system's label. Each platform provides its source through KVXSources;
// KVXMountTableSession turns the table into volume names.

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

struct KVXMountedFileSystem {
    // Where the file system is mounted, "/media/user/STICK" for instance.
    std::string mountPoint;
    // The folder of the file system that is mounted there; "/" for all of it.
    std::string rootInFileSystem;
    std::string fileSystemType;
    // What was mounted as the table names it ("/dev/sda1", "tmpfs"...).
    std::string source;
    // The device number the table gives for the mount.
    std::uint32_t deviceMajor = 0;
    std::uint32_t deviceMinor = 0;
    // The kernel's name of the block device holding the file system ("sda1"),
    // empty when it is held by none.
    std::string deviceName;
    // The file system's label; empty when it has none.
    std::string label;
    // The table's number of this mount and of the mount it sits on (0 when
    // the table gives none).
    std::uint64_t mountID = 0;
    std::uint64_t parentID = 0;
    // The options of this mount ("rw,nosuid,relatime") and those of the file
    // system itself ("rw,errors=remount-ro"), as the table writes them.
    std::string mountOptions;
    std::string superOptions;

    friend bool operator==(const KVXMountedFileSystem&, const KVXMountedFileSystem&) = default;
};

class KVXMountSource {
public:
    virtual ~KVXMountSource() = default;

    // The mounted file systems in mount order, read now. False (list emptied)
    // when the table cannot be read.
    virtual bool readMountedFileSystems(std::vector<KVXMountedFileSystem>& fileSystems) = 0;
};

}  // namespace vantrel
