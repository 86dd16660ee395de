#pragma once

// The mounted file systems from /proc/self/mountinfo with their figures from
// statvfs and statfs, labels from /dev/disk/by-label and volume identities
// from /dev/disk/by-uuid, everything under a root folder.
//
// Records: f_bsize is statvfs's f_frsize (the unit of the block counts) and
// f_iosize its f_bsize; f_fsid is the mount's device number (major, minor),
// which unlike statfs's f_fsid tells every mount apart; f_type is the statfs
// magic number; f_owner the user of a FUSE mount, else 0.
//
// Paths are taken with their symbolic links followed (never on a network file
// system, see below): a followed path that is a link to a volume's mount
// point is that volume.
//
// A volume (what users mount and unmount: disks, partitions, network
// shares) is "/", or the first mount of a device number whose source is a
// node under /dev/ (or whose type is zfs, but not squashfs) or whose type is
// a network type, mounted outside /proc, /sys, /dev and /run (but /run/media
// counts). Where a device is mounted more than once, its first mount of the
// whole file system is the volume; the other mounts are bind mounts. Every
// other mount carries the "nobrowse" flag and has no volume name.
//
// A network file system whose server is gone can block statvfs for minutes:
// its figures are read on a helper thread, one reading at a time, and a
// request not answered within kNetworkAnswerTimeout seconds is answered
// without figures (so its volume goes offline). The main thread never asks a
// network file system anything.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KVXRunLoop.h"
#include "instruments/KVXFileSystemSource.h"
#include "instruments/KVXMountSource.h"

namespace vantrel {

class LinuxMountSource;

class LinuxFileSystemSource : public KVXFileSystemSource {
public:
    static constexpr double kNetworkAnswerTimeout = 10.0;

    // What statvfs and statfs tell of a mounted file system.
    struct Figures {
        std::uint64_t blockSize = 0;     // statvfs f_bsize
        std::uint64_t fragmentSize = 0;  // statvfs f_frsize, the unit of the counts
        std::uint64_t blocks = 0;
        std::uint64_t freeBlocks = 0;
        std::uint64_t availableBlocks = 0;
        std::uint64_t files = 0;
        std::uint64_t freeFiles = 0;
        std::uint32_t typeMagic = 0;  // statfs f_type
    };
    // Reads the figures of the file system at a path (already under the
    // root); false when they cannot be read. Called on the helper thread for
    // network file systems, so it must not touch the caller's state.
    using FiguresReader = std::function<bool(const std::string& path, Figures& figures)>;

    // Over the files under ROOT; READER defaults to statvfs and statfs.
    explicit LinuxFileSystemSource(std::string root = "/", FiguresReader reader = {});
    ~LinuxFileSystemSource() override;
    LinuxFileSystemSource(const LinuxFileSystemSource&) = delete;
    LinuxFileSystemSource& operator=(const LinuxFileSystemSource&) = delete;

    std::vector<KVXFileSystemStatistics> mountedFileSystems(bool enforcingUpdate) override;
    std::optional<KVXFileSystemStatistics> fileSystemAtPath(const std::string& path) override;
    void requestVolumeResourceValues(const std::string& path, ResourceValuesCompletion completion) override;
    std::optional<std::string> volumeUUIDOfSource(const std::string& sourcePath) override;
    std::optional<std::string> volumeNameOfMountPoint(const std::string& mountPoint) override;

    // The real figures of the file system at PATH.
    static bool readFigures(const std::string& path, Figures& figures);

    // nfs, nfs4, cifs, smb3, 9p, ceph, fuse.sshfs.
    static bool isNetworkType(std::string_view type);
    // Which mounts of TABLE (in mount order) are volumes.
    static std::vector<bool> volumeMask(const std::vector<KVXMountedFileSystem>& table);
    // The flag bits of TABLE[INDEX] (KVXActiveFileSystem::MountFlag).
    static std::uint32_t mountFlags(const std::vector<KVXMountedFileSystem>& table, std::size_t index, bool isVolume);
    // The record of a mount, with FIGURES when they were read.
    static KVXFileSystemStatistics statisticsRecord(const KVXMountedFileSystem& mount, std::uint32_t flags,
                                                    const Figures* figures);
    // The index of the mount holding the absolute PATH (the last mount at the
    // deepest mount point that is a prefix of it, path taken as written);
    // nullopt for a relative path or when none holds it.
    static std::optional<std::size_t> indexOfMountHolding(const std::vector<KVXMountedFileSystem>& table,
                                                          std::string_view path);
    // The absolute PATH with "." and ".." taken out and its symbolic links
    // followed, as the kernel follows them, in the tree under ROOT (targets
    // are read as paths of that tree). A component for which MAYLOOK answers
    // false is taken as written, never looked at. Missing components stay as
    // written. Nullopt for a relative path, more than 40 links or a link that
    // cannot be read.
    static std::optional<std::string> resolvedPath(const std::string& root, std::string_view path,
                                                   const std::function<bool(std::string_view)>& mayLook);

private:
    class NetworkReader;
    struct Waiter;

    // The mount table now; false when it cannot be read.
    bool readTable(std::vector<KVXMountedFileSystem>& table);
    // PATH resolved under the root, looking at nothing on the network file
    // systems of TABLE.
    std::optional<std::string> resolvedPathForTable(const std::vector<KVXMountedFileSystem>& table,
                                                    const std::string& path) const;
    KVXFileSystemStatistics recordOf(const std::vector<KVXMountedFileSystem>& table, std::size_t index, bool isVolume,
                                     bool readFiguresNow);
    void askNetworkReader(const std::string& mountPoint, KVXVolumeResourceValues values,
                          ResourceValuesCompletion completion);
    void takeNetworkAnswers();
    void expireWaiter(std::uint64_t id);

    std::string root_;
    FiguresReader reader_;
    std::unique_ptr<LinuxMountSource> mounts_;
    std::shared_ptr<NetworkReader> networkReader_;
    std::unique_ptr<KVXRunLoop::FileDescriptorWatch> networkAnswerWatch_;
    std::map<std::uint64_t, std::unique_ptr<Waiter>> waiters_;  // by id
    std::uint64_t nextWaiterID_ = 1;
    KVXLifetime lifetime_;
};

}  // namespace vantrel
