#include "platform/linux/XdgPreferencesStore.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "foundation/KVXFileUtilities.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXPropertyList.h"

namespace vantrel {

namespace {

constexpr std::size_t kMaximumNameLength = 255;
// Names tried when moving unparsable files aside: ".corrupt", ".corrupt.1" ...
constexpr int kMaximumCorruptCopies = 1000;

std::string errorText(int error) { return std::generic_category().message(error); }

constexpr std::string_view kLogName = "XdgPreferencesStore";

void log(std::string_view message) { KVXLog::write(fmt::format("{}: {}.\n", kLogName, message)); }

bool createFolders(const std::string& folder) { return KVXFileUtilities::createFolders(folder, kLogName); }

// An exclusive advisory lock on a lock file, held while the object lives.
// Locks belong to the open file, so two stores in one process exclude each
// other as two processes do. A symbolic link in the lock file's place is not
// followed, and the lock cannot be taken then: following it would create a
// file wherever the link points, or lock some other file.
class FileLock {
public:
    explicit FileLock(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool locked() const { return fd_ >= 0; }
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

// The settings in a file's text, or the reason they cannot be taken from it.
std::optional<KVXDictionary> parseSettings(const std::string& text, const std::string& path, std::string& reason) {
    auto value = KVXPropertyList::fromXML(text, fmt::format("'{}'", KVXLog::excerpt(path)));
    if (!value) {
        reason = "it does not parse as a property list";
        return std::nullopt;
    }
    if (!value->isDictionary()) {
        reason = "its top level is not a dictionary";
        return std::nullopt;
    }
    return value->dictionaryValue();
}

std::string tooLargeReason() { return fmt::format("it is larger than {} bytes", KVXPropertyList::kMaximumInputSize); }

void logUnreadable(const std::string& path, std::string_view why) {
    log(fmt::format("cannot read '{}' ({}); its settings read as empty and the file is not overwritten",
                    KVXLog::excerpt(path), why));
}

enum class SettingsRead { Ok, Missing, Unreadable, TooLarge };

// Reads a settings file whose links the caller has resolved. It is opened
// without blocking, so that a FIFO or a device in its place cannot stall the
// program, and without following a link (one put there since is refused).
// Only a regular file is read; anything else is Unreadable with `why`.
SettingsRead readSettingsFile(const std::string& file, std::string& text, std::string& why) {
    text.clear();
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return SettingsRead::Missing;
        why = errorText(errno);
        return SettingsRead::Unreadable;
    }
    SettingsRead result = SettingsRead::Ok;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = errorText(errno);
        result = SettingsRead::Unreadable;
    } else if (!S_ISREG(st.st_mode)) {
        why = "it is not a regular file";
        result = SettingsRead::Unreadable;
    } else {
        switch (KVXFileUtilities::readDescriptor(fd, text, KVXPropertyList::kMaximumInputSize)) {
            case KVXFileUtilities::ReadResult::Ok:
                break;
            case KVXFileUtilities::ReadResult::TooLarge:
                result = SettingsRead::TooLarge;
                break;
            case KVXFileUtilities::ReadResult::Missing:
            case KVXFileUtilities::ReadResult::Failed:
                why = errorText(errno);
                result = SettingsRead::Unreadable;
                break;
        }
    }
    ::close(fd);
    return result;
}

}  // namespace

XdgPreferencesStore::XdgPreferencesStore(std::string folder, std::string machineIdentifier)
    : folder_(std::move(folder)), machineIdentifier_(std::move(machineIdentifier)) {
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
}

bool XdgPreferencesStore::isUsableName(std::string_view name) {
    return !name.empty() && name.size() <= kMaximumNameLength && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string XdgPreferencesStore::folderForEnvironment(const char* xdgConfigHome, const char* home) {
    auto withoutTrailingSlashes = [](std::string path) {
        while (!path.empty() && path.back() == '/') path.pop_back();
        return path;
    };
    // XDG base directories must be absolute paths; relative values are ignored.
    if (xdgConfigHome && xdgConfigHome[0] == '/') return withoutTrailingSlashes(xdgConfigHome) + "/vantrel";
    std::string homeFolder = home ? home : "";
    if (homeFolder.empty()) {
        std::vector<char> buffer(16384);
        struct passwd entry {};
        struct passwd* result = nullptr;
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
            homeFolder = result->pw_dir;
    }
    if (homeFolder.empty()) return {};
    return withoutTrailingSlashes(homeFolder) + "/.config/vantrel";
}

std::string XdgPreferencesStore::defaultFolder() {
    return folderForEnvironment(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

std::string XdgPreferencesStore::folderFor(KVXPreferencesScope scope) const {
    return scope == KVXPreferencesScope::CurrentHost ? folder_ + "/ByHost" : folder_;
}

std::string XdgPreferencesStore::pathForDomain(std::string_view domain, KVXPreferencesScope scope) const {
    if (folder_.empty() || !isUsableName(domain)) return {};
    if (scope == KVXPreferencesScope::AnyHost) return fmt::format("{}/{}.plist", folder_, domain);
    if (!isUsableName(machineIdentifier_)) return {};
    return fmt::format("{}/ByHost/{}.{}.plist", folder_, domain, machineIdentifier_);
}

bool XdgPreferencesStore::checkDomain(std::string_view domain, KVXPreferencesScope scope) const {
    if (folder_.empty()) {
        log(fmt::format("no configuration folder is known, so domain '{}' cannot be used", KVXLog::excerpt(domain)));
        return false;
    }
    if (!isUsableName(domain)) {
        log(fmt::format("refusing domain name '{}': it must be a single file name inside '{}'", KVXLog::excerpt(domain),
                        KVXLog::excerpt(folder_)));
        return false;
    }
    if (scope == KVXPreferencesScope::CurrentHost && !isUsableName(machineIdentifier_)) {
        log(
            fmt::format("no usable machine identifier, so the current-host settings of '{}' in '{}/ByHost' "
                        "cannot be used",
                        KVXLog::excerpt(domain), KVXLog::excerpt(folder_)));
        return false;
    }
    return true;
}

bool XdgPreferencesStore::moveAside(const std::string& path, std::string_view reason) const {
    int error = 0;
    for (int n = 0; n < kMaximumCorruptCopies; ++n) {
        std::string aside = n == 0 ? path + ".corrupt" : fmt::format("{}.corrupt.{}", path, n);
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) {
            error = errno;
            if (error == EEXIST) continue;
            if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) break;
            // The file system cannot rename without replacing: check first.
            // The caller holds the domain's lock, so no other writer interferes.
            struct stat st {};
            if (::lstat(aside.c_str(), &st) == 0) continue;
            if (errno != ENOENT || ::rename(path.c_str(), aside.c_str()) != 0) {
                error = errno;
                break;
            }
        }
        log(
            fmt::format("'{}' is not a readable settings file ({}); moved it aside to '{}' and the domain "
                        "starts empty",
                        KVXLog::excerpt(path), reason, KVXLog::excerpt(aside)));
        int syncError = 0;
        const std::string folder = KVXFileUtilities::folderOf(path);
        if (!KVXFileUtilities::syncFolder(folder, syncError))
            log(fmt::format("cannot flush folder '{}' ({})", KVXLog::excerpt(folder), errorText(syncError)));
        return true;
    }
    log(
        fmt::format("'{}' is not a readable settings file ({}) and cannot be moved aside ({}); it is left in "
                    "place and not overwritten",
                    KVXLog::excerpt(path), reason, errorText(error ? error : EEXIST)));
    return false;
}

XdgPreferencesStore::Load XdgPreferencesStore::loadLocked(const std::string& path, KVXDictionary& out,
                                                          const Unparsable* seen) const {
    out.clear();
    std::string text;
    std::string reason;
    switch (readSettingsFile(path, text, reason)) {
        case SettingsRead::Missing:
            return Load::Ok;
        case SettingsRead::Unreadable:
            logUnreadable(path, reason);
            return Load::Refused;
        case SettingsRead::TooLarge:
            reason = tooLargeReason();
            break;
        case SettingsRead::Ok:
            if (seen && seen->text == text) {
                reason = seen->reason;
                break;
            }
            if (auto settings = parseSettings(text, path, reason)) {
                out = std::move(*settings);
                return Load::Ok;
            }
            break;
    }
    return moveAside(path, reason) ? Load::Ok : Load::Refused;
}

KVXDictionary XdgPreferencesStore::copyDomain(std::string_view domain, KVXPreferencesScope scope) {
    if (!checkDomain(domain, scope)) return {};
    const std::string path = pathForDomain(domain, scope);
    const std::string file = KVXFileUtilities::resolveSymbolicLinks(path);
    Unparsable found;
    switch (readSettingsFile(file, found.text, found.reason)) {
        case SettingsRead::Missing:
            return {};
        case SettingsRead::Unreadable:
            logUnreadable(file, found.reason);
            return {};
        case SettingsRead::TooLarge:
            found.reason = tooLargeReason();
            break;
        case SettingsRead::Ok:
            if (auto settings = parseSettings(found.text, file, found.reason)) return std::move(*settings);
            break;
    }
    // Writers replace the file atomically, so reading needs no lock; moving an
    // unparsable file aside does, or a file a writer has just put in its place
    // could be moved instead.
    FileLock lock(path + ".lock");
    if (!lock.locked()) {
        log(
            fmt::format("'{}' is not a readable settings file ({}) and cannot be locked to move it aside ({}); "
                        "its settings read as empty",
                        KVXLog::excerpt(file), found.reason, errorText(lock.error())));
        return {};
    }
    KVXDictionary settings;
    loadLocked(file, settings, &found);
    return settings;
}

bool XdgPreferencesStore::writeLocked(const std::string& path, const KVXDictionary& dictionary) const {
    auto xml = KVXPropertyList::toXML(KVXValue(dictionary));
    if (!xml) {
        log(
            fmt::format("cannot write '{}': the settings hold a value a property list cannot store; the file is "
                        "unchanged",
                        KVXLog::excerpt(path)));
        return false;
    }
    // Never write a file that reading would refuse (too large, nested too deeply).
    if (!KVXPropertyList::fromXML(*xml, fmt::format("the new contents of '{}'", KVXLog::excerpt(path)))) {
        log(fmt::format("cannot write '{}': the new settings could not be read back; the file is unchanged",
                        KVXLog::excerpt(path)));
        return false;
    }
    return KVXFileUtilities::writeFileAtomically(path, *xml, kLogName);
}

bool XdgPreferencesStore::setValue(std::string_view domain, KVXPreferencesScope scope, std::string_view key,
                                   const std::optional<KVXValue>& value) {
    if (!checkDomain(domain, scope)) return false;
    const std::string path = pathForDomain(domain, scope);
    // A property-list key ends at a NUL byte, so such a key would be stored
    // under another key's name.
    if (key.find('\0') != std::string_view::npos) {
        log(fmt::format("refusing key '{}' for '{}': it contains a NUL byte", KVXLog::excerpt(key),
                        KVXLog::excerpt(path)));
        return false;
    }
    if (!createFolders(folderFor(scope))) return false;
    FileLock lock(path + ".lock");
    if (!lock.locked()) {
        log(fmt::format("cannot lock '{}.lock' ({}); '{}' is unchanged", KVXLog::excerpt(path), errorText(lock.error()),
                        KVXLog::excerpt(path)));
        return false;
    }
    // A settings file that is a link (kept so by a dotfile manager) is
    // changed where the link points, and stays a link. The lock stays beside
    // the link: it names the domain, wherever its file is kept.
    const std::string file = KVXFileUtilities::resolveSymbolicLinks(path);
    // Re-read under the lock so that keys other processes wrote are kept.
    KVXDictionary settings;
    if (loadLocked(file, settings, nullptr) == Load::Refused) return false;
    if (!value || value->isNull()) {
        auto it = settings.find(key);
        if (it == settings.end()) return true;
        settings.erase(it);
    } else {
        auto it = settings.find(key);
        if (it != settings.end() && it->second == *value) return true;
        settings.insert_or_assign(std::string(key), *value);
    }
    return writeLocked(file, settings);
}

bool XdgPreferencesStore::synchronize(std::string_view domain, KVXPreferencesScope scope) {
    if (!checkDomain(domain, scope)) return false;
    std::string folder = folderFor(scope);
    if (!createFolders(folder)) return false;
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        log(fmt::format("folder '{}' is not writable ({}), so '{}' cannot be written", KVXLog::excerpt(folder),
                        errorText(errno), KVXLog::excerpt(pathForDomain(domain, scope))));
        return false;
    }
    return true;
}

}  // namespace vantrel
