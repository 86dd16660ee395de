/*
 * Wraps POSIX calls for bounded reads, resolving symbolic links, creating folders and replacing
 * files so they survive a crash. readFile opens the file and leaves the reading to readDescriptor;
 * writeFileAtomically builds on createFolders, a retrying write loop and syncFolder, and logs each
 * failure with paths shortened by KVXLog::excerpt. errno is kept across cleanup, so callers and
 * messages see the cause of the call that failed.
 */
#include "foundation/KVXFileUtilities.h"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <cstdio>
#include <system_error>

#include "foundation/KVXLog.h"

namespace vantrel {

namespace {
std::string errorText(int error) { return std::generic_category().message(error); }

void log(std::string_view logName, std::string_view message) {
    KVXLog::write(fmt::format("{}: {}.\n", logName, message));
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Loops because write may accept only part of the text; an interrupted call is retried, and any
// other error stops with errno set.
bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}
}  // namespace

KVXFileUtilities::ReadResult KVXFileUtilities::readFile(const std::string& path, std::string& out,
                                                        std::size_t maximumSize) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Only an absent file or a path part that is not a folder counts as Missing; permission and
    // other errors give Failed.
    if (fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? ReadResult::Missing : ReadResult::Failed;
    ReadResult result = readDescriptor(fd, out, maximumSize);
    // close may change errno, so the value left by the read is restored for the caller.
    int error = errno;
    ::close(fd);
    errno = error;
    return result;
}

KVXFileUtilities::ReadResult KVXFileUtilities::readDescriptor(int fd, std::string& out, std::size_t maximumSize) {
    out.clear();
    ReadResult result = ReadResult::Ok;
    char chunk[16384];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            result = ReadResult::Failed;
            break;
        }
        if (n == 0) break;
        // Checked before appending, so exactly maximumSize bytes are accepted: with a maximum of
        // 10 and 8 bytes read, a chunk of 5 gives 13 and TooLarge.
        if (out.size() + static_cast<std::size_t>(n) > maximumSize) {
            result = ReadResult::TooLarge;
            break;
        }
        out.append(chunk, static_cast<std::size_t>(n));
    }
    if (result != ReadResult::Ok) out.clear();
    return result;
}

std::string KVXFileUtilities::resolveSymbolicLinks(const std::string& path) {
    constexpr int kMaximumLinks = 40;  // as the kernel allows in one path
    std::string current = path;
    for (int n = 0; n < kMaximumLinks; ++n) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::string target(PATH_MAX, '\0');
        ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        // A length that fills the whole buffer may be cut off, so the chain stops there rather
        // than follow a truncated target.
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return current;
        target.resize(static_cast<std::size_t>(length));
        // A relative target is joined to the link's folder: link /etc/a pointing to b continues at
        // /etc/b.
        if (target.front() != '/') {
            const std::string folder = folderOf(current);
            target = (folder == "/" ? "/" : folder + "/") + target;
        }
        current = std::move(target);
    }
    return current;
}

bool KVXFileUtilities::createFolders(const std::string& folder, std::string_view logName) {
    if (isDirectory(folder)) return true;
    int error = 0;
    // Each prefix that ends before a slash or at the end is created in turn, so /a/b makes /a,
    // then /a/b; an existing prefix (EEXIST) is passed over.
    for (std::size_t end = 1; end <= folder.size(); ++end) {
        if (end != folder.size() && folder[end] != '/') continue;
        // Skips repeated and trailing slashes, so /a//b and /a/ create no empty or duplicate
        // prefix.
        if (folder[end - 1] == '/') continue;
        std::string prefix = folder.substr(0, end);
        if (::mkdir(prefix.c_str(), 0700) == 0 || errno == EEXIST) continue;
        error = errno;
        break;
    }
    // Checked again because EEXIST also covers a plain file; then no error was recorded and the
    // message reports ENOTDIR.
    if (isDirectory(folder)) return true;
    log(logName,
        fmt::format("cannot create folder '{}' ({})", KVXLog::excerpt(folder), errorText(error ? error : ENOTDIR)));
    return false;
}

bool KVXFileUtilities::writeFileAtomically(const std::string& path, std::string_view contents,
                                           std::string_view logName) {
    std::string failure;
    return writeFileAtomically(path, contents, logName, failure);
}

bool KVXFileUtilities::writeFileAtomically(const std::string& path, std::string_view contents, std::string_view logName,
                                           std::string& failure) {
    failure.clear();
    // Each failure below is logged and kept for the caller.
    auto log = [&](std::string_view logName, std::string message) {
        vantrel::log(logName, message);
        failure = std::move(message);
    };
    const std::string folder = folderOf(path);
    if (!createFolders(folder, logName)) {
        // createFolders has already logged; the caller's failure text is set here because the
        // lambda is not used.
        failure = fmt::format("cannot create folder '{}'", KVXLog::excerpt(folder));
        return false;
    }
    std::string temporary = path + ".tmp";
    // A temporary file left by a writer that died is removed; writers taking
    // turns make the fixed name safe.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) {
        log(logName, fmt::format("cannot remove '{}' ({}); '{}' is unchanged", KVXLog::excerpt(temporary),
                                 errorText(errno), KVXLog::excerpt(path)));
        return false;
    }
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        log(logName, fmt::format("cannot create '{}' ({}); '{}' is unchanged", KVXLog::excerpt(temporary),
                                 errorText(errno), KVXLog::excerpt(path)));
        return false;
    }
    // errno is taken right after writing and flushing, before close can change it; it is reported
    // only when those failed.
    bool written = writeAll(fd, contents) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    // Removing the temporary file leaves the folder as it was before the call.
    if (!written) {
        ::unlink(temporary.c_str());
        log(logName, fmt::format("cannot write '{}' ({}); '{}' is unchanged", KVXLog::excerpt(temporary),
                                 errorText(error), KVXLog::excerpt(path)));
        return false;
    }
    // rename replaces PATH in one step, so readers see either the old or the new file, never a
    // partial one.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
        ::unlink(temporary.c_str());
        log(logName,
            fmt::format("cannot replace '{}' ({}); the file is unchanged", KVXLog::excerpt(path), errorText(error)));
        return false;
    }
    // The rename has already happened, so PATH holds the new contents; only whether they survive a
    // system crash is in doubt.
    if (!syncFolder(folder, error)) {
        log(logName,
            fmt::format("cannot flush folder '{}' after replacing '{}' ({}); the change may not survive a crash "
                        "of the system",
                        KVXLog::excerpt(folder), KVXLog::excerpt(path), errorText(error)));
        return false;
    }
    return true;
}

bool KVXFileUtilities::syncFolder(const std::string& folder, int& error) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    bool synced = ::fsync(fd) == 0;
    if (!synced) error = errno;
    ::close(fd);
    return synced;
}

// Examples: "a" gives ".", "/a" gives "/", "/a/b" gives "/a", and "a/" gives "a".
std::string KVXFileUtilities::folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace vantrel
