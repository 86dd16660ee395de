/*
 * Manages a host's announcement file hosts/KIND.PID under the runtime folder. The constructor
 * checks the kind and pid and fixes the path; create() makes both private folders and then the
 * empty file; remove() deletes it. removeThoseOfEndedProcesses sweeps a folder for files whose
 * process is gone. makePrivateFolder also serves PanelColorsMessenger's genmon folder.
 */
#include "desktop/genmon/StripHostFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <stdexcept>

namespace vantrel::strip {

namespace {

constexpr std::size_t kMaximumKindLength = 32;

// The agent takes lower-case kinds only.
bool isLowerCaseLetter(char c) { return c >= 'a' && c <= 'z'; }

// Signal 0 only probes. Only ESRCH counts as ended, so a living process that cannot be signalled
// (EPERM) keeps its file.
bool processEnded(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

std::optional<std::string> StripHostFile::vantrelFolder(const char* runtimeDirectory) {
    if (!runtimeDirectory || runtimeDirectory[0] != '/') return std::nullopt;
    std::string folder(runtimeDirectory);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder == "/") folder.clear();
    return folder + "/vantrel";
}

bool StripHostFile::isKind(std::string_view text) {
    return !text.empty() && text.size() <= kMaximumKindLength &&
           std::all_of(text.begin(), text.end(), isLowerCaseLetter);
}

StripHostFile::StripHostFile(std::string vantrelFolder, std::string_view kind, pid_t pid)
    : folder_(std::move(vantrelFolder)) {
    if (!isKind(kind) || pid <= 0) throw std::logic_error("StripHostFile: not a host kind and process");
    path_ = folder_ + "/hosts/";
    path_ += kind;
    path_ += '.';
    path_ += std::to_string(pid);
}

bool StripHostFile::exists() const {
    struct stat status {};
    return ::lstat(path_.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool StripHostFile::makePrivateFolder(const std::string& path) {
    // The chmod sets exactly 0700 whatever the umask. An existing folder is accepted whatever its
    // mode, and stat follows a symbolic link to a directory.
    if (::mkdir(path.c_str(), 0700) == 0) return ::chmod(path.c_str(), 0700) == 0;
    struct stat status {};
    return errno == EEXIST && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool StripHostFile::create() const {
    if (!makePrivateFolder(folder_) || !makePrivateFolder(folder_ + "/hosts")) return false;
    // No O_TRUNC is needed because the file stays empty, and an existing file is simply reused.
    // O_NOFOLLOW refuses a symbolic link.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// A file that was already gone (ENOENT) also counts as removed.
bool StripHostFile::remove() const { return ::unlink(path_.c_str()) == 0 || errno == ENOENT; }

void StripHostFile::removeThoseOfEndedProcesses(const std::string& path, std::string_view kind) {
    DIR* folder = ::opendir(path.c_str());
    if (!folder) return;
    while (const dirent* item = ::readdir(folder)) {
        const std::string_view name = item->d_name;
        // The name must be KIND, a dot and then a whole positive number. With kind "panel",
        // "panel.123" gives 123, while "panels.1" fails the dot check and "panel.-5" fails pid <=
        // 0.
        if (name.size() <= kind.size() + 1 || !name.starts_with(kind) || name[kind.size()] != '.') continue;
        const std::string_view digits = name.substr(kind.size() + 1);
        pid_t pid = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
        if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0) continue;
        if (processEnded(pid)) ::unlinkat(::dirfd(folder), item->d_name, 0);
    }
    ::closedir(folder);
}

}  // namespace vantrel::strip
