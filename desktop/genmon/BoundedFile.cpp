#include "desktop/genmon/BoundedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vantrel::strip {

std::optional<std::string> BoundedFile::read(const std::string& path, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    // The buffer starts at the size the file gives (files of the kernel give
    // none) and grows while the file goes on: a small file costs a small buffer.
    const auto given = static_cast<std::size_t>(std::max<off_t>(status.st_size, 0));
    std::string text(std::min(limit, given > 0 ? given + 1 : std::size_t(4096)), '\0');
    std::size_t filled = 0;
    bool failed = false;
    while (filled < limit) {
        if (filled == text.size()) text.resize(std::min(limit, text.size() * 2));
        const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        failed = got < 0;
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (failed) return std::nullopt;
    text.resize(filled);
    return text;
}

}  // namespace vantrel::strip
