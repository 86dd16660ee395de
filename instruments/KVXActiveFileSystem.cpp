/*
 * Builds objects for mounted file systems from the statistics records of the file-system source in
 * the current KVXSources, and answers lookups over them. The list and map functions all start from
 * mountedFileSystemsEnforcingUpdate, which turns each record into an object through
 * initWithBSDStatistics; the others filter that list, key it, or search it. initWithBSDStatistics
 * rejects records lacking a type name, mount point or source, and attaches an upper-cased volume
 * UUID when the source reports one in UUID form. Accessors read the copied record, while
 * volumeName asks the source again on each call. Without an installed source, lists come back
 * empty and path lookups null.
 */
#include "instruments/KVXActiveFileSystem.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "foundation/KVXLog.h"
#include "instruments/KVXSources.h"

namespace vantrel {

namespace {
// Pairs one mount-flag bit with the word mountFlagsDescription prints for it.
struct FlagWord {
    std::uint32_t bit;
    const char* word;
};

// The entry order fixes the word order in the description, and a set bit with no entry here prints
// nothing.
constexpr FlagWord kFlagWords[] = {
    {KVXActiveFileSystem::readOnly, "read-only"},
    {KVXActiveFileSystem::synchronous, "sync"},
    {KVXActiveFileSystem::noExec, "noexec"},
    {KVXActiveFileSystem::noSUID, "nosuid"},
    {KVXActiveFileSystem::noDev, "nodev"},
    {KVXActiveFileSystem::unionMount, "union"},
    {KVXActiveFileSystem::asynchronous, "asynchronous"},
    {KVXActiveFileSystem::protectedMount, "protected"},
    {KVXActiveFileSystem::exported, "NFS-exported"},
    {KVXActiveFileSystem::quarantine, "quarantine"},
    {KVXActiveFileSystem::local, "local"},
    {KVXActiveFileSystem::quota, "quota"},
    {KVXActiveFileSystem::rootFileSystem, "root"},
    {KVXActiveFileSystem::volfs, "volfs"},
    {KVXActiveFileSystem::noBrowse, "nobrowse"},
    {KVXActiveFileSystem::ignoreOwnership, "noowners"},
    {KVXActiveFileSystem::automounted, "automounted"},
    {KVXActiveFileSystem::journaled, "journaled"},
    {KVXActiveFileSystem::noExtendedAttributes, "noextattr"},
    {KVXActiveFileSystem::deferWrites, "defer"},
    {KVXActiveFileSystem::multiLabel, "multilabel"},
    {KVXActiveFileSystem::noAccessTime, "noatime"},
};

// Can be null, so every caller checks the result before use.
KVXFileSystemSource* source() { return KVXSources::current().fileSystems.get(); }

// Casts to unsigned char first because std::isxdigit is undefined for negative char values other
// than EOF.
bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
}  // namespace

KVXActiveFileSystem::List KVXActiveFileSystem::mountedFileSystemsEnforcingUpdate(bool enforcingUpdate) {
    List fileSystems;
    KVXFileSystemSource* fileSystemSource = source();
    if (!fileSystemSource) return fileSystems;
    // A record that initWithBSDStatistics rejects is skipped, so the result can be shorter than
    // the source's list; each unique_ptr becomes a shared_ptr on push_back.
    for (const KVXFileSystemStatistics& record : fileSystemSource->mountedFileSystems(enforcingUpdate))
        if (auto fileSystem = initWithBSDStatistics(&record)) fileSystems.push_back(std::move(fileSystem));
    return fileSystems;
}

KVXActiveFileSystem::List KVXActiveFileSystem::availableFileSystemsWithUUID() {
    List withUUID;
    // No refresh is requested; objects without an arbitration UUID are dropped and the rest are
    // moved into the result.
    for (auto& fileSystem : mountedFileSystemsEnforcingUpdate(false))
        if (fileSystem->hasArbitrationUUID()) withUUID.push_back(std::move(fileSystem));
    return withUUID;
}

KVXActiveFileSystem::Map KVXActiveFileSystem::mountedFileSystemsByID() {
    Map byID;
    for (auto& fileSystem : mountedFileSystemsEnforcingUpdate(false))
        byID[fmt::format("{:X}", fileSystem->fileSystemID())] = std::move(fileSystem);
    return byID;
}

KVXActiveFileSystem::Map KVXActiveFileSystem::diskFileSystemsByUUIDStrings() {
    Map byUUID;
    // Several mounts of one file system (btrfs subvolumes) share its
    // identity: the first mounted stands for it.
    for (auto& fileSystem : availableFileSystemsWithUUID()) {
        // Dereferencing is valid because only objects with a UUID come back; the key is copied out
        // before the object is moved on the next line.
        const std::string key = *fileSystem->arbitrationUUID();
        byUUID.emplace(key, std::move(fileSystem));
    }
    return byUUID;
}

std::shared_ptr<KVXActiveFileSystem> KVXActiveFileSystem::fileSystemAtPath(const std::string& path) {
    KVXFileSystemSource* fileSystemSource = source();
    // An empty path returns null without asking the source.
    if (path.empty() || !fileSystemSource) return nullptr;
    const auto record = fileSystemSource->fileSystemAtPath(path);
    if (!record) return nullptr;
    // The record is copied into the new object, so the pointer to the local record need not
    // outlive this call.
    return initWithBSDStatistics(&*record);
}

bool KVXActiveFileSystem::isPathOnSameFileSystemAsPath(const std::string& path, const std::string& otherPath) {
    const auto fileSystem = fileSystemAtPath(path);
    // If the first path cannot be resolved, the second is never looked up; two unresolvable paths
    // also count as not the same.
    if (!fileSystem) return false;
    const auto otherFileSystem = fileSystemAtPath(otherPath);
    return otherFileSystem && fileSystem->fileSystemID() == otherFileSystem->fileSystemID();
}

std::optional<std::string> KVXActiveFileSystem::mountPathForAutoFSMapWithName(const std::string& name) {
    if (name.empty()) return std::nullopt;
    // For the name "net", the match is a mount whose source is "map -net" and whose type name is
    // "autofs"; the first match in list order wins.
    const std::string source = "map -" + name;
    for (const auto& fileSystem : mountedFileSystemsEnforcingUpdate(false))
        if (fileSystem->mountSourcePath() == source && fileSystem->fileSystemTypeName() == "autofs")
            return fileSystem->mountPointPath();
    return std::nullopt;
}

std::unique_ptr<KVXActiveFileSystem> KVXActiveFileSystem::initWithBSDStatistics(const KVXFileSystemStatistics* record) {
    if (!record) return nullptr;
    // Uses plain new because the constructor is private and std::make_unique cannot reach it.
    std::unique_ptr<KVXActiveFileSystem> fileSystem(new KVXActiveFileSystem(*record));
    const KVXFileSystemStatistics& stats = fileSystem->stats_;
    if (stats.f_fstypename.empty() || stats.f_mntonname.empty() || stats.f_mntfromname.empty()) {
        // Each ID word is cast to an unsigned 32-bit value, so a negative word prints as its bit
        // pattern rather than with a minus sign.
        KVXLog::writeLimited(
            "KVXActiveFileSystem: invalid file system description",
            fmt::format("Notice: Received invalid file system description with ID 0x{:x}-0x{:x}.\n",
                        static_cast<std::uint32_t>(stats.f_fsid[0]), static_cast<std::uint32_t>(stats.f_fsid[1])));
        return nullptr;
    }
    if (KVXFileSystemSource* fileSystemSource = source()) {
        // A reported text that is not in UUID form is ignored, as is a missing source;
        // arbitrationUUID_ then stays nullopt.
        if (auto text = fileSystemSource->volumeUUIDOfSource(stats.f_mntfromname); text && isUUIDText(*text)) {
            // Upper-casing makes keys in diskFileSystemsByUUIDStrings match whatever case the
            // source reported; the lambda takes unsigned char for the same reason as isHexDigit.
            std::transform(text->begin(), text->end(), text->begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            fileSystem->arbitrationUUID_ = std::move(*text);
        }
    }
    return fileSystem;
}

bool KVXActiveFileSystem::isUUIDText(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Dashes must sit at offsets 8, 13, 18 and 23, which gives the 8-4-4-4-12 groups; hex
        // digits of either case are accepted.
        const bool dashPosition = i == 8 || i == 13 || i == 18 || i == 23;
        if (dashPosition ? text[i] != '-' : !isHexDigit(text[i])) return false;
    }
    return true;
}

// For example, words 1 and -1 give 0x00000001FFFFFFFF.
std::uint64_t KVXActiveFileSystem::fileSystemID() const {
    // Both words as unsigned: a negative second word must not fill the upper
    // half with ones and so erase the first word.
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(stats_.f_fsid[0])) << 32) |
           static_cast<std::uint32_t>(stats_.f_fsid[1]);
}

std::string KVXActiveFileSystem::mountFlagsDescription() const { return mountFlagsDescription(stats_.f_flags); }

std::string KVXActiveFileSystem::mountFlagsDescription(std::uint64_t flags) {
    std::string text;
    for (const FlagWord& flag : kFlagWords) {
        // Flags 0x5001 give "read-only, local, root", and zero flags give an empty string.
        if ((flags & flag.bit) == 0) continue;
        if (!text.empty()) text += ", ";
        text += flag.word;
    }
    return text;
}

std::string KVXActiveFileSystem::volumeName() const {
    KVXFileSystemSource* fileSystemSource = source();
    if (!fileSystemSource) return {};
    // Not cached: each call queries the source, and a missing name becomes an empty string.
    return fileSystemSource->volumeNameOfMountPoint(stats_.f_mntonname).value_or(std::string());
}

double KVXActiveFileSystem::percentageFree() const {
    // Guards the division; a file system reporting no blocks reads as 0 rather than NaN.
    if (stats_.f_blocks == 0) return 0.0;
    // Uses f_bavail, not f_bfree: 250 available of 1000 blocks gives 25.0.
    return static_cast<double>(stats_.f_bavail) / static_cast<double>(stats_.f_blocks) * 100.0;
}

std::string KVXActiveFileSystem::description() const {
    // The owner ID is printed as signed 32-bit, so 0xFFFFFFFF shows as -1; without a UUID the text
    // "none" appears.
    return fmt::format(
        "KVXActiveFileSystem: {} on {} (flags {:x}: {})\n"
        "block size: {} (optimum: {}), blocks: {} (free: {}, including spare: {}), file nodes: {} (free: {})\n"
        "ID: {:x}, owned by {}, type {} subtype {} ({}), UUID: {} Volume: '{}'\n",
        mountSourcePath(), mountPointPath(), mountFlags(), mountFlagsDescription(), blockSize(), optimalBlockSize(),
        blockCount(), freeBlockCount(), freeBlockCountIncludingSpare(), fileNodeCount(), freeFileNodeCount(),
        fileSystemID(), static_cast<std::int32_t>(userIDOfMountOwner()), fileSystemType(), fileSystemSubType(),
        fileSystemTypeName(), arbitrationUUID_.value_or("none"), volumeName());
}

}  // namespace vantrel
