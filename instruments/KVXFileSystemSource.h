#pragma once

// Where the mounted file systems and the capacities of volumes come from.
// Each platform provides its source through KVXSources; KVXActiveFileSystem
// and KVXFileSystemInstrument turn its plain records into their answers.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// The statistics of one mounted file system, field for field as the
// instruments use them.
struct KVXFileSystemStatistics {
    // The unit of the block counts, in bytes.
    std::uint32_t f_bsize = 0;
    // The size of transfers the file system prefers, in bytes.
    std::int32_t f_iosize = 0;
    std::uint64_t f_blocks = 0;
    // Free blocks, including those kept for the superuser.
    std::uint64_t f_bfree = 0;
    // Free blocks that unprivileged users may fill.
    std::uint64_t f_bavail = 0;
    std::uint64_t f_files = 0;
    std::uint64_t f_ffree = 0;
    // Two words that tell this file system apart from every other mounted one.
    std::array<std::int32_t, 2> f_fsid{};
    // The user who mounted it.
    std::uint32_t f_owner = 0;
    // The file system's type number.
    std::uint32_t f_type = 0;
    // The mount flag bits (KVXActiveFileSystem::MountFlag).
    std::uint32_t f_flags = 0;
    std::uint32_t f_fssubtype = 0;
    // "ext4", "nfs4"...
    std::string f_fstypename;
    // Where it is mounted.
    std::string f_mntonname;
    // What was mounted there ("/dev/sda1", "server:/export"...).
    std::string f_mntfromname;

    friend bool operator==(const KVXFileSystemStatistics&, const KVXFileSystemStatistics&) = default;
};

// What the system tells about the volume that holds a path; each value is
// absent when the system does not tell it.
struct KVXVolumeResourceValues {
    std::optional<std::string> localizedName;
    std::optional<bool> supportsVolumeSizes;
    // Capacities in bytes.
    std::optional<std::uint64_t> totalCapacity;
    std::optional<std::uint64_t> availableCapacity;
    std::optional<std::uint64_t> availableCapacityForImportantUsage;
    std::optional<std::uint64_t> availableCapacityForOpportunisticUsage;
    // Bytes in use: the total less every free block, the blocks kept for the
    // superuser counted as free (what df counts as used).
    std::optional<std::uint64_t> usedCapacity;
    // Where the volume holding the path is mounted.
    std::optional<std::string> volumeMountPoint;
    // Whether the path, its symbolic links followed, is where that volume is
    // mounted, rather than a folder inside it (the empty folder a volume is
    // mounted on while it is not mounted is a folder of the volume below).
    std::optional<bool> isVolume;

    friend bool operator==(const KVXVolumeResourceValues&, const KVXVolumeResourceValues&) = default;
};

class KVXFileSystemSource {
public:
    using ResourceValuesCompletion = std::function<void(const KVXVolumeResourceValues& values)>;

    virtual ~KVXFileSystemSource() = default;

    // The mounted file systems in mount order. With `enforcingUpdate` every
    // file system's figures are read afresh; without it the source may answer
    // from what it knows without asking a file system that may be slow to
    // answer (its figures then read 0).
    virtual std::vector<KVXFileSystemStatistics> mountedFileSystems(bool enforcingUpdate) = 0;

    // The file system holding PATH; nullopt when that cannot be told.
    virtual std::optional<KVXFileSystemStatistics> fileSystemAtPath(const std::string& path) = 0;

    // Asks for the resource values of the volume holding PATH, its symbolic
    // links followed. `completion` is called exactly once, on the main
    // thread's run loop: at once when the answer is at hand, later when the
    // volume has to be asked elsewhere (without sizes when it did not answer
    // in time). A path that is not there has no values.
    virtual void requestVolumeResourceValues(const std::string& path, ResourceValuesCompletion completion) = 0;

    // The volume identity of the device at SOURCEPATH ("/dev/sda1") as text;
    // nullopt when it has none.
    virtual std::optional<std::string> volumeUUIDOfSource(const std::string& sourcePath) = 0;

    // The name users know the volume mounted at MOUNTPOINT by; nullopt when
    // there is no volume there.
    virtual std::optional<std::string> volumeNameOfMountPoint(const std::string& mountPoint) = 0;
};

}  // namespace vantrel
