#pragma once

// One mounted file system as the system reports it: sizes, flags, type,
// mount point, source and volume identity. The volume page of the
// configuration application lists the mounted file systems with it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instruments/KVXFileSystemSource.h"

namespace vantrel {

class KVXActiveFileSystem {
public:
    // The bits of `mountFlags`.
    enum MountFlag : std::uint32_t {
        readOnly = 0x1,
        synchronous = 0x2,
        noExec = 0x4,
        noSUID = 0x8,
        noDev = 0x10,
        unionMount = 0x20,
        asynchronous = 0x40,
        protectedMount = 0x80,
        exported = 0x100,
        quarantine = 0x400,
        local = 0x1000,
        quota = 0x2000,
        rootFileSystem = 0x4000,
        volfs = 0x8000,
        noBrowse = 0x100000,
        ignoreOwnership = 0x200000,
        automounted = 0x400000,
        journaled = 0x800000,
        noExtendedAttributes = 0x1000000,
        deferWrites = 0x2000000,
        multiLabel = 0x4000000,
        noAccessTime = 0x10000000,
    };

    using List = std::vector<std::shared_ptr<KVXActiveFileSystem>>;
    using Map = std::map<std::string, std::shared_ptr<KVXActiveFileSystem>>;

    // One object per mounted file system, in the system's order; records that
    // form no valid object are left out. With `enforcingUpdate` the figures
    // are read afresh, without it they may come from what the system knows.
    static List mountedFileSystemsEnforcingUpdate(bool enforcingUpdate);
    // The mounted file systems (figures not refreshed) that have a volume identity.
    static List availableFileSystemsWithUUID();
    // The mounted file systems by `fileSystemID` in upper-case hexadecimal
    // without prefix.
    static Map mountedFileSystemsByID();
    // The mounted file systems that have a volume identity, by its text; of
    // mounts sharing one, the first.
    static Map diskFileSystemsByUUIDStrings();
    // The file system that holds PATH; null for an empty path or when the
    // system cannot tell.
    static std::shared_ptr<KVXActiveFileSystem> fileSystemAtPath(const std::string& path);
    // Whether both paths resolve to file systems with the same ID.
    static bool isPathOnSameFileSystemAsPath(const std::string& path, const std::string& otherPath);
    // The mount point of the first automounter file system whose source is
    // "map -NAME"; nullopt for an empty name or when there is none.
    static std::optional<std::string> mountPathForAutoFSMapWithName(const std::string& name);

    // An object copying RECORD; null for no record and for a record without
    // type name, mount point or source (with a log line). The volume identity
    // is looked up for the source; none is no error.
    static std::unique_ptr<KVXActiveFileSystem> initWithBSDStatistics(const KVXFileSystemStatistics* record);

    // Whether TEXT is a UUID in its usual written form (8-4-4-4-12
    // hexadecimal digits).
    static bool isUUIDText(const std::string& text);

    const KVXFileSystemStatistics& stats() const { return stats_; }
    // The volume identity in upper case; nullopt when the source has none.
    const std::optional<std::string>& arbitrationUUID() const { return arbitrationUUID_; }

    std::uint64_t blockSize() const { return stats_.f_bsize; }
    std::uint64_t optimalBlockSize() const {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(stats_.f_iosize));
    }
    std::uint64_t blockCount() const { return stats_.f_blocks; }
    // Free blocks, including those kept for the superuser.
    std::uint64_t freeBlockCount() const { return stats_.f_bfree; }
    // Free blocks unprivileged users may fill.
    std::uint64_t freeBlockCountIncludingSpare() const { return stats_.f_bavail; }
    std::uint64_t fileNodeCount() const { return stats_.f_files; }
    std::uint64_t freeFileNodeCount() const { return stats_.f_ffree; }
    // The first ID word in the upper half, the second in the lower half, both
    // taken as unsigned 32-bit words.
    std::uint64_t fileSystemID() const;
    std::uint32_t userIDOfMountOwner() const { return stats_.f_owner; }
    std::uint64_t fileSystemType() const { return stats_.f_type; }
    std::uint64_t fileSystemSubType() const { return stats_.f_fssubtype; }
    std::uint64_t mountFlags() const { return stats_.f_flags; }
    // The words of the set flags in bit order, joined with ", ".
    std::string mountFlagsDescription() const;
    static std::string mountFlagsDescription(std::uint64_t flags);
    const std::string& fileSystemTypeName() const { return stats_.f_fstypename; }
    const std::string& mountPointPath() const { return stats_.f_mntonname; }
    const std::string& mountSourcePath() const { return stats_.f_mntfromname; }
    // The name of the volume mounted here; empty when there is none.
    std::string volumeName() const;
    bool hasArbitrationUUID() const { return arbitrationUUID_.has_value(); }
    bool isAutomounted() const { return (stats_.f_flags & automounted) != 0; }
    // Blocks unprivileged users may fill as a percentage of all; 0 without blocks.
    double percentageFree() const;

    // The same file system: equal IDs, whatever the figures.
    bool isEqual(const KVXActiveFileSystem& other) const { return fileSystemID() == other.fileSystemID(); }
    friend bool operator==(const KVXActiveFileSystem& a, const KVXActiveFileSystem& b) { return a.isEqual(b); }

    // Three lines of every figure, for diagnostics.
    std::string description() const;

private:
    explicit KVXActiveFileSystem(const KVXFileSystemStatistics& record) : stats_(record) {}

    KVXFileSystemStatistics stats_;
    std::optional<std::string> arbitrationUUID_;
};

}  // namespace vantrel
