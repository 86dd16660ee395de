/*
 * Lists the mounted file systems as statistics records and answers volume questions about paths,
 * using the mount table that a LinuxMountSource reads under root_. volumeMask picks which mounts
 * count as volumes, mountFlags derives flags from options and types, and reader_ supplies the size
 * figures, by default from statvfs and statfs. Network and autofs mounts may block, so their
 * figures are read only on request. Resource values for network mounts come from a detached worker
 * thread that signals an eventfd watched by the run loop; each pending request is a Waiter that a
 * deadline timer completes without sizes if no answer arrives in time.
 */
#include "platform/linux/LinuxFileSystemSource.h"

#include <dirent.h>
#include <fmt/format.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include "foundation/KVXFileUtilities.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXActiveFileSystem.h"
#include "instruments/KVXMountTableSession.h"
#include "platform/linux/LinuxMountSource.h"
#include "platform/linux/LinuxProcFile.h"
#include "platform/linux/LinuxTextScanner.h"

namespace vantrel {

namespace {
constexpr std::string_view kLogName = "LinuxFileSystemSource";
// Caps how many /dev/disk/by-uuid entries one lookup examines.
constexpr std::size_t kMaximumUUIDEntries = 4096;

using Scan = LinuxTextScanner;

// Compares whole comma-separated entries, so "ro" never matches an option that merely begins with
// "ro".
bool hasOption(std::string_view options, std::string_view wanted) {
    while (!options.empty()) {
        const std::string_view option = Scan::nextPart(options, ',');
        if (option == wanted) return true;
    }
    return false;
}

bool hasQuotaOption(std::string_view options) {
    static constexpr std::string_view kQuotaOptions[] = {"quota",  "usrquota", "grpquota", "prjquota",
                                                         "uquota", "gquota",   "pquota"};
    while (!options.empty()) {
        const std::string_view option = Scan::nextPart(options, ',');
        // Journaled-quota options carry a file name after '=', so only their prefix is compared.
        if (option.starts_with("usrjquota=") || option.starts_with("grpjquota=")) return true;
        if (std::find(std::begin(kQuotaOptions), std::end(kQuotaOptions), option) != std::end(kQuotaOptions))
            return true;
    }
    return false;
}

// The value of "NAME=VALUE" among OPTIONS.
std::optional<std::string_view> optionValue(std::string_view options, std::string_view name) {
    while (!options.empty()) {
        const std::string_view option = Scan::nextPart(options, ',');
        // For name "user_id", "user_id=1000" yields "1000"; a bare "user_id" without '=' is not
        // matched.
        if (option.size() > name.size() && option.starts_with(name) && option[name.size()] == '=')
            return option.substr(name.size() + 1);
    }
    return std::nullopt;
}

bool isAtOrUnder(std::string_view path, std::string_view folder) {
    // "/mnt/a" is under "/mnt", but "/mntx" is not, because the next character must be '/'.
    return path == folder || (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

// Mounts of the system's own folders are no volumes, whatever they hold.
bool isInSystemFolder(std::string_view mountPoint) {
    // Checked first because /run/media lies under /run, which the next line excludes; mounts there
    // stay eligible.
    if (isAtOrUnder(mountPoint, "/run/media")) return false;
    return isAtOrUnder(mountPoint, "/proc") || isAtOrUnder(mountPoint, "/sys") || isAtOrUnder(mountPoint, "/dev") ||
           isAtOrUnder(mountPoint, "/run");
}

bool isJournaledType(std::string_view type) {
    return type == "ext3" || type == "ext4" || type == "xfs" || type == "jfs";
}

std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b) {
    // Saturates at the largest value instead of wrapping; a zero factor gives 0.
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

void fillSizes(KVXVolumeResourceValues& values, const LinuxFileSystemSource::Figures& figures) {
    // The fragment size is the unit of statvfs block counts; the block size is used only when it
    // is 0. Example: 1000 blocks of 4096 bytes give 4096000 bytes.
    const std::uint64_t unit = figures.fragmentSize != 0 ? figures.fragmentSize : figures.blockSize;
    values.supportsVolumeSizes = true;
    values.totalCapacity = saturatingProduct(figures.blocks, unit);
    values.availableCapacity = saturatingProduct(figures.availableBlocks, unit);
    values.availableCapacityForOpportunisticUsage = values.availableCapacity;
    // Including the superuser's reserve: the space kept for important work.
    values.availableCapacityForImportantUsage = saturatingProduct(figures.freeBlocks, unit);
    // As df counts it: the reserve is free, not in use.
    values.usedCapacity = saturatingProduct(figures.blocks - std::min(figures.freeBlocks, figures.blocks), unit);
}

std::string_view lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    // "/dev/sda1" gives "sda1"; a path without a slash is returned whole.
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}
}  // namespace

// Reads the figures of network file systems on a thread of its own, one at a
// time, and announces each answer through an eventfd the main loop watches.
// It outlives the source while a reading blocks: the thread holds it.
class LinuxFileSystemSource::NetworkReader : public std::enable_shared_from_this<NetworkReader> {
public:
    // figures is empty when the reading failed or threw.
    struct Answer {
        std::string mountPoint;
        std::optional<Figures> figures;
    };

    // The eventfd is non-blocking, so reading it with a zero counter returns at once. If creation
    // fails the descriptor is negative and askNetworkReader never watches it.
    explicit NetworkReader(FiguresReader reader)
        : reader_(std::move(reader)), eventFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~NetworkReader() {
        if (eventFd_ >= 0) ::close(eventFd_);
    }
    NetworkReader(const NetworkReader&) = delete;
    NetworkReader& operator=(const NetworkReader&) = delete;

    int eventFd() const { return eventFd_; }

    // Queues a reading of the file system at MOUNTPOINT (PATH under the root)
    // unless one is queued or under way. False when no thread could be started.
    bool ask(const std::string& mountPoint, const std::string& path) {
        std::lock_guard lock(mutex_);
        // A mount point already running or queued is not queued again; its waiters still get that
        // reading, since answers are matched by mount point.
        if (running_ == mountPoint) return true;
        for (const auto& job : queue_)
            if (job.first == mountPoint) return true;
        // The thread starts at the first ask and holds a shared pointer to this reader. If
        // starting it throws, started_ stays false and a later ask tries again.
        if (!started_) {
            try {
                std::thread([self = shared_from_this()] { self->run(); }).detach();
            } catch (const std::system_error&) {
                return false;
            }
            started_ = true;
        }
        queue_.emplace_back(mountPoint, path);
        wake_.notify_one();
        return true;
    }

    // The answers that came in since the last call.
    std::vector<Answer> takeAnswers() {
        std::uint64_t count = 0;
        // Reading resets the eventfd counter; the result is ignored because the answers come from
        // answers_ under the lock.
        [[maybe_unused]] const ssize_t got = ::read(eventFd_, &count, sizeof count);
        std::lock_guard lock(mutex_);
        std::vector<Answer> answers;
        answers.swap(answers_);
        return answers;
    }

    // Ends the thread once its reading (if any) returns; its answer is dropped.
    void stop() {
        std::lock_guard lock(mutex_);
        // The thread notices this after its wait or after a reading returns, then exits without
        // posting an answer.
        stopping_ = true;
        queue_.clear();
        wake_.notify_one();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            auto [mountPoint, path] = std::move(queue_.front());
            queue_.pop_front();
            running_ = mountPoint;
            // The lock is released during the reading, so ask, takeAnswers and stop never wait on
            // a blocked statvfs.
            lock.unlock();
            Figures figures;
            bool read = false;
            try {
                read = reader_(path, figures);
            } catch (...) {
                read = false;
            }
            lock.lock();
            running_.reset();
            if (stopping_) return;
            // The answer is stored before the eventfd is written, so the run-loop callback finds
            // it when woken.
            answers_.push_back({std::move(mountPoint), read ? std::optional<Figures>(figures) : std::nullopt});
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(eventFd_, &one, sizeof one);
        }
    }

    FiguresReader reader_;
    int eventFd_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<std::string, std::string>> queue_;  // (mount point, path under the root)
    // The mount point being read now, checked by ask to avoid duplicates.
    std::optional<std::string> running_;
    std::vector<Answer> answers_;
    bool started_ = false;
    bool stopping_ = false;
};

// One pending resource-values request: the values gathered so far without sizes, the completion to
// run exactly once, and the timer that ends the wait.
struct LinuxFileSystemSource::Waiter {
    std::string mountPoint;
    KVXVolumeResourceValues values;
    ResourceValuesCompletion completion;
    std::unique_ptr<KVXTimer> deadline;
};

// With no reader given, readFigures is used.
LinuxFileSystemSource::LinuxFileSystemSource(std::string root, FiguresReader reader)
    : root_(std::move(root)),
      reader_(reader ? std::move(reader) : FiguresReader(&LinuxFileSystemSource::readFigures)),
      mounts_(std::make_unique<LinuxMountSource>(root_)) {}

LinuxFileSystemSource::~LinuxFileSystemSource() {
    // The watch goes first so no callback reaches this object again; stop makes the thread drop
    // any answer it is still producing, while the thread's own shared pointer keeps the reader
    // alive.
    networkAnswerWatch_.reset();
    if (networkReader_) networkReader_->stop();
}

bool LinuxFileSystemSource::readFigures(const std::string& path, Figures& figures) {
    struct statvfs vfs {};
    // Only a statvfs failure fails the reading; a statfs failure just leaves typeMagic 0.
    if (::statvfs(path.c_str(), &vfs) != 0) return false;
    figures.blockSize = vfs.f_bsize;
    figures.fragmentSize = vfs.f_frsize;
    figures.blocks = vfs.f_blocks;
    figures.freeBlocks = vfs.f_bfree;
    figures.availableBlocks = vfs.f_bavail;
    figures.files = vfs.f_files;
    figures.freeFiles = vfs.f_ffree;
    struct statfs fs {};
    figures.typeMagic = ::statfs(path.c_str(), &fs) == 0 ? static_cast<std::uint32_t>(fs.f_type) : 0;
    return true;
}

bool LinuxFileSystemSource::isNetworkType(std::string_view type) {
    // Exact names only: "fuse.sshfs" counts as network, while other FUSE types count as local.
    static constexpr std::string_view kNetworkTypes[] = {"nfs", "nfs4", "cifs", "smb3", "9p", "ceph", "fuse.sshfs"};
    return std::find(std::begin(kNetworkTypes), std::end(kNetworkTypes), type) != std::end(kNetworkTypes);
}

// At most one mount per device number (major, minor) is marked as a volume, and "/" is always
// marked.
std::vector<bool> LinuxFileSystemSource::volumeMask(const std::vector<KVXMountedFileSystem>& table) {
    std::vector<bool> mask(table.size(), false);
    std::set<std::pair<std::uint32_t, std::uint32_t>> decided;
    // The root folder is a volume whatever it is (an overlay in a container);
    // the last mount there is the one in sight.
    for (std::size_t i = table.size(); i-- > 0;) {
        if (table[i].mountPoint != "/") continue;
        mask[i] = true;
        decided.emplace(table[i].deviceMajor, table[i].deviceMinor);
        break;
    }
    // Device-backed mounts (a /dev/ source), ZFS and network types qualify; squashfs, system
    // folders and "/" do not.
    auto qualifies = [](const KVXMountedFileSystem& mount) {
        if (mount.mountPoint == "/" || isInSystemFolder(mount.mountPoint)) return false;
        if (isNetworkType(mount.fileSystemType)) return true;
        if (mount.fileSystemType == "squashfs") return false;
        return mount.source.starts_with("/dev/") || mount.fileSystemType == "zfs";
    };
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::pair number(table[i].deviceMajor, table[i].deviceMinor);
        // The first qualifying mount of a device settles it; later mounts of the same device are
        // skipped.
        if (decided.contains(number) || !qualifies(table[i])) continue;
        decided.insert(number);
        // A folder of the device mounted before the whole of it is a bind
        // mount; the mount of the whole file system is the volume.
        std::size_t chosen = i;
        // Example: /dev/sda1 mounted first with root "/home" at /a, then with root "/" at /b,
        // marks /b. If no qualifying mount has root "/", the first one stays chosen.
        for (std::size_t j = i; j < table.size(); ++j) {
            if (table[j].deviceMajor != number.first || table[j].deviceMinor != number.second) continue;
            if (qualifies(table[j]) && table[j].rootInFileSystem == "/") {
                chosen = j;
                break;
            }
        }
        mask[chosen] = true;
    }
    return mask;
}

std::uint32_t LinuxFileSystemSource::mountFlags(const std::vector<KVXMountedFileSystem>& table, std::size_t index,
                                                bool isVolume) {
    // Options are looked up in both the per-mount and the superblock options; at() throws on a bad
    // index.
    const KVXMountedFileSystem& mount = table.at(index);
    auto either = [&](std::string_view option) {
        return hasOption(mount.mountOptions, option) || hasOption(mount.superOptions, option);
    };
    std::uint32_t flags = 0;
    if (either("ro")) flags |= KVXActiveFileSystem::readOnly;
    if (either("sync")) flags |= KVXActiveFileSystem::synchronous;
    if (either("noexec")) flags |= KVXActiveFileSystem::noExec;
    if (either("nosuid")) flags |= KVXActiveFileSystem::noSUID;
    if (either("nodev")) flags |= KVXActiveFileSystem::noDev;
    if (mount.fileSystemType == "overlay") flags |= KVXActiveFileSystem::unionMount;
    if (!isNetworkType(mount.fileSystemType)) flags |= KVXActiveFileSystem::local;
    if (hasQuotaOption(mount.mountOptions) || hasQuotaOption(mount.superOptions)) flags |= KVXActiveFileSystem::quota;
    if (mount.mountPoint == "/") flags |= KVXActiveFileSystem::rootFileSystem;
    if (!isVolume) flags |= KVXActiveFileSystem::noBrowse;
    // A mount that is its own parent has no parent to check; otherwise only the first matching
    // parent entry is examined.
    if (mount.parentID != mount.mountID) {
        for (const KVXMountedFileSystem& parent : table) {
            if (parent.mountID != mount.parentID) continue;
            if (parent.fileSystemType == "autofs") flags |= KVXActiveFileSystem::automounted;
            break;
        }
    }
    if (isJournaledType(mount.fileSystemType)) flags |= KVXActiveFileSystem::journaled;
    if (either("noatime")) flags |= KVXActiveFileSystem::noAccessTime;
    return flags;
}

KVXFileSystemStatistics LinuxFileSystemSource::statisticsRecord(const KVXMountedFileSystem& mount, std::uint32_t flags,
                                                                const Figures* figures) {
    KVXFileSystemStatistics record;
    // Without figures, the size fields keep their default values. Sizes are capped so they fit the
    // record's narrower types.
    if (figures) {
        record.f_bsize = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(figures->fragmentSize, std::numeric_limits<std::uint32_t>::max()));
        record.f_iosize = static_cast<std::int32_t>(
            std::min<std::uint64_t>(figures->blockSize, std::numeric_limits<std::int32_t>::max()));
        record.f_blocks = figures->blocks;
        record.f_bfree = figures->freeBlocks;
        record.f_bavail = figures->availableBlocks;
        record.f_files = figures->files;
        record.f_ffree = figures->freeFiles;
        record.f_type = figures->typeMagic;
    }
    // The device major and minor numbers serve as the file-system id.
    record.f_fsid = {static_cast<std::int32_t>(mount.deviceMajor), static_cast<std::int32_t>(mount.deviceMinor)};
    if (mount.fileSystemType == "fuse" || mount.fileSystemType.starts_with("fuse.")) {
        // For FUSE mounts, the owner is the superblock "user_id" option when it parses and fits 32
        // bits.
        if (const auto user = optionValue(mount.superOptions, "user_id")) {
            const auto id = Scan::parseDecimal(*user);
            if (id && *id <= std::numeric_limits<std::uint32_t>::max())
                record.f_owner = static_cast<std::uint32_t>(*id);
        }
    }
    record.f_flags = flags;
    record.f_fstypename = mount.fileSystemType;
    record.f_mntonname = mount.mountPoint;
    record.f_mntfromname = mount.source;
    return record;
}

// Resolves symbolic links by hand under root, so a link's absolute target is read against root
// rather than the live root folder. Components for which mayLook is false are never examined and
// are kept as plain names. Fails on a relative path, on more than 40 links, or on a link that
// cannot be read.
std::optional<std::string> LinuxFileSystemSource::resolvedPath(const std::string& root, std::string_view path,
                                                               const std::function<bool(std::string_view)>& mayLook) {
    constexpr int kMaximumLinks = 40;  // as the kernel follows in one path
    if (!path.starts_with('/')) return std::nullopt;
    // Components still to walk, the next first.
    std::deque<std::string> pending;
    auto pushFront = [&pending](std::string_view text) {
        std::vector<std::string> parts;
        while (!text.empty()) {
            const std::string_view part = Scan::nextPart(text, '/');
            if (!part.empty() && part != ".") parts.emplace_back(part);
        }
        pending.insert(pending.begin(), parts.begin(), parts.end());
    };
    pushFront(path);
    std::string resolved = "/";
    int links = 0;
    while (!pending.empty()) {
        const std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == "..") {
            const auto slash = resolved.rfind('/');
            // "/a/b" becomes "/a", "/a" becomes "/", and "/" stays "/", because a slash at index 0
            // keeps one character.
            resolved.resize(slash == 0 ? 1 : slash);
            continue;
        }
        std::string next = resolved == "/" ? "/" + part : resolved + "/" + part;
        struct stat status {};
        const std::string underRoot = linuxPathUnderRoot(root, next);
        if (mayLook(next) && ::lstat(underRoot.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
            if (++links > kMaximumLinks) return std::nullopt;
            std::string target(PATH_MAX, '\0');
            const ssize_t length = ::readlink(underRoot.c_str(), target.data(), target.size());
            // A length that fills the buffer may be truncated, and an empty target gives nothing
            // to follow; both fail.
            if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
            target.resize(static_cast<std::size_t>(length));
            // An absolute target starts again at the root folder; a relative
            // one continues from the link's folder.
            if (target.front() == '/') resolved = "/";
            // The target's components go ahead of the remaining ones. Example: in "/a/l/c", with l
            // pointing to "x/y", the walk continues with x, y, c from "/a".
            pushFront(target);
            continue;
        }
        resolved = std::move(next);
    }
    return resolved;
}

// Picks the longest mount point containing the path; ">=" gives a tie to the later entry, which is
// mounted on top. "/" contains every path.
std::optional<std::size_t> LinuxFileSystemSource::indexOfMountHolding(const std::vector<KVXMountedFileSystem>& table,
                                                                      std::string_view path) {
    if (!path.starts_with('/')) return std::nullopt;
    // Removes "." and ".." lexically and strips trailing slashes, so "/mnt/" matches mount point
    // "/mnt".
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.ends_with('/')) normal.pop_back();
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::string& mountPoint = table[i].mountPoint;
        if (mountPoint != "/" && !isAtOrUnder(normal, mountPoint)) continue;
        if (!best || mountPoint.size() >= table[*best].mountPoint.size()) best = i;
    }
    return best;
}

bool LinuxFileSystemSource::readTable(std::vector<KVXMountedFileSystem>& table) {
    return mounts_->readMountedFileSystems(table);
}

KVXFileSystemStatistics LinuxFileSystemSource::recordOf(const std::vector<KVXMountedFileSystem>& table,
                                                        std::size_t index, bool isVolume, bool readFiguresNow) {
    const KVXMountedFileSystem& mount = table[index];
    Figures figures;
    // When readFiguresNow is false, nothing is asked of the file system and the record has no
    // sizes.
    const bool read = readFiguresNow && reader_(linuxPathUnderRoot(root_, mount.mountPoint), figures);
    return statisticsRecord(mount, mountFlags(table, index, isVolume), read ? &figures : nullptr);
}

std::vector<KVXFileSystemStatistics> LinuxFileSystemSource::mountedFileSystems(bool enforcingUpdate) {
    std::vector<KVXFileSystemStatistics> records;
    std::vector<KVXMountedFileSystem> table;
    if (!readTable(table)) return records;
    const std::vector<bool> volumes = volumeMask(table);
    records.reserve(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Asking a network file system or an automount point may hang or mount it.
        const bool mayBlock = isNetworkType(table[i].fileSystemType) || table[i].fileSystemType == "autofs";
        // enforcingUpdate forces figures even for mounts that may block.
        records.push_back(recordOf(table, i, volumes[i], enforcingUpdate || !mayBlock));
    }
    return records;
}

std::optional<std::string> LinuxFileSystemSource::resolvedPathForTable(const std::vector<KVXMountedFileSystem>& table,
                                                                       const std::string& path) const {
    // Nothing at or below a network file system's mount point is looked at:
    // its server may be gone.
    return resolvedPath(root_, path, [&table](std::string_view candidate) {
        for (const KVXMountedFileSystem& mount : table)
            if (isNetworkType(mount.fileSystemType) && isAtOrUnder(candidate, mount.mountPoint)) return false;
        return true;
    });
}

std::optional<KVXFileSystemStatistics> LinuxFileSystemSource::fileSystemAtPath(const std::string& path) {
    std::vector<KVXMountedFileSystem> table;
    if (!readTable(table)) return std::nullopt;
    const auto resolved = resolvedPathForTable(table, path);
    if (!resolved) return std::nullopt;
    const auto index = indexOfMountHolding(table, *resolved);
    if (!index) return std::nullopt;
    const KVXMountedFileSystem& mount = table[*index];
    const bool mayBlock = isNetworkType(mount.fileSystemType) || mount.fileSystemType == "autofs";
    // Figures are read only when the mount cannot block.
    return recordOf(table, *index, volumeMask(table)[*index], !mayBlock);
}

void LinuxFileSystemSource::requestVolumeResourceValues(const std::string& path, ResourceValuesCompletion completion) {
    std::vector<KVXMountedFileSystem> table;
    std::optional<std::string> resolved;
    std::optional<std::size_t> index;
    if (readTable(table)) resolved = resolvedPathForTable(table, path);
    if (resolved) index = indexOfMountHolding(table, *resolved);
    // A failure reading the table, resolving the path or finding its mount completes with empty
    // values.
    if (!index) {
        completion({});
        return;
    }
    const KVXMountedFileSystem& mount = table[*index];
    KVXVolumeResourceValues values;
    values.localizedName = KVXMountTableSession::volumeNameOfMountedFileSystem(mount);
    values.volumeMountPoint = mount.mountPoint;
    // True only when the resolved path is exactly the mount point, not a folder inside it.
    values.isVolume = *resolved == mount.mountPoint;
    if (isNetworkType(mount.fileSystemType)) {
        askNetworkReader(mount.mountPoint, std::move(values), std::move(completion));
        return;
    }
    // A path that is not there has no volume: a folder left behind by an
    // unmounted volume would otherwise be measured as part of its parent.
    std::error_code error;
    // symlink_status does not follow a final link, and the error_code overload reports failure
    // instead of throwing.
    if (!std::filesystem::exists(std::filesystem::symlink_status(linuxPathUnderRoot(root_, *resolved), error))) {
        completion({});
        return;
    }
    Figures figures;
    // If the reading fails, the completion still gets the name and mount point, without sizes.
    if (reader_(linuxPathUnderRoot(root_, mount.mountPoint), figures)) fillSizes(values, figures);
    completion(values);
}

void LinuxFileSystemSource::askNetworkReader(const std::string& mountPoint, KVXVolumeResourceValues values,
                                             ResourceValuesCompletion completion) {
    KVXRunLoop& runLoop = *KVXServices::current().runLoop;
    // The reader and its watch are made once; the watch exists only with a valid eventfd, and
    // lifetime_.guard ties the callback to this object.
    if (!networkReader_) {
        networkReader_ = std::make_shared<NetworkReader>(reader_);
        if (networkReader_->eventFd() >= 0)
            networkAnswerWatch_ = runLoop.watchFileDescriptor(networkReader_->eventFd(), KVXRunLoop::readable,
                                                              lifetime_.guard([this] { takeNetworkAnswers(); }));
    }
    // With no watch or no thread, the request completes at once without sizes, and a rate-limited
    // log line records it.
    if (!networkAnswerWatch_ || !networkReader_->ask(mountPoint, linuxPathUnderRoot(root_, mountPoint))) {
        KVXLog::writeLimited(kLogName, fmt::format("{}: cannot read '{}' aside from the main thread.\n", kLogName,
                                                   KVXLog::excerpt(mountPoint)));
        completion(values);
        return;
    }
    // Each waiter gets a fresh id, so its timer finds only its own waiter; once the waiter is gone
    // the timer does nothing.
    const std::uint64_t id = nextWaiterID_++;
    auto waiter = std::make_unique<Waiter>();
    waiter->mountPoint = mountPoint;
    waiter->values = std::move(values);
    waiter->completion = std::move(completion);
    waiter->deadline =
        runLoop.scheduledTimer(kNetworkAnswerTimeout, false, 0.0, lifetime_, [this, id] { expireWaiter(id); });
    waiters_.emplace(id, std::move(waiter));
}

void LinuxFileSystemSource::expireWaiter(std::uint64_t id) {
    const auto found = waiters_.find(id);
    // An answer that came first has already removed the waiter; a later answer for an expired
    // waiter finds no match and is discarded.
    if (found == waiters_.end()) return;
    std::unique_ptr<Waiter> waiter = std::move(found->second);
    waiters_.erase(found);
    KVXLog::writeLimited(kLogName, fmt::format("{}: '{}' did not answer within {} seconds.\n", kLogName,
                                               KVXLog::excerpt(waiter->mountPoint), kNetworkAnswerTimeout));
    waiter->completion(waiter->values);
}

void LinuxFileSystemSource::takeNetworkAnswers() {
    if (!networkReader_) return;
    std::vector<std::unique_ptr<Waiter>> answered;
    // One answer completes every waiter for that mount point.
    for (const NetworkReader::Answer& answer : networkReader_->takeAnswers()) {
        for (auto it = waiters_.begin(); it != waiters_.end();) {
            if (it->second->mountPoint != answer.mountPoint) {
                ++it;
                continue;
            }
            if (answer.figures) fillSizes(it->second->values, *answer.figures);
            answered.push_back(std::move(it->second));
            it = waiters_.erase(it);
        }
    }
    // Completions may ask again: the bookkeeping is settled before they run.
    for (auto& waiter : answered) {
        // The deadline timer is dropped before the completion runs.
        waiter->deadline.reset();
        waiter->completion(waiter->values);
    }
}

std::optional<std::string> LinuxFileSystemSource::volumeUUIDOfSource(const std::string& sourcePath) {
    // Scans /dev/disk/by-uuid for the link whose resolved target's last component names the same
    // block device as the source; the entry's name, with hex escapes decoded, is the UUID.
    const auto device = mounts_->blockDeviceNameOfNode(sourcePath);
    if (!device) return std::nullopt;
    const std::string folder = linuxPathUnderRoot(root_, "/dev/disk/by-uuid");
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::optional<std::string> uuid;
    std::size_t seen = 0;
    while (dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (++seen > kMaximumUUIDEntries) break;
        const std::string node = KVXFileUtilities::resolveSymbolicLinks(folder + "/" + std::string(name));
        if (lastComponent(node) != *device) continue;
        uuid = LinuxMountSource::decodeHexEscapes(name);
        break;
    }
    ::closedir(dir);
    return uuid;
}

std::optional<std::string> LinuxFileSystemSource::volumeNameOfMountPoint(const std::string& mountPoint) {
    std::vector<KVXMountedFileSystem> table;
    if (!readTable(table)) return std::nullopt;
    const std::vector<bool> volumes = volumeMask(table);
    // Searching from the end makes the last volume at that mount point, the one on top, win.
    for (std::size_t i = table.size(); i-- > 0;)
        if (volumes[i] && table[i].mountPoint == mountPoint)
            return KVXMountTableSession::volumeNameOfMountedFileSystem(table[i]);
    return std::nullopt;
}

}  // namespace vantrel
