#include "foundation/KVXFileUtilities.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vantrel {

KVXFileUtilities::ReadResult KVXFileUtilities::readFile(const std::string& path, std::string& out,
                                                        std::size_t maximumSize) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? ReadResult::Missing : ReadResult::Failed;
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
        if (out.size() + static_cast<std::size_t>(n) > maximumSize) {
            result = ReadResult::TooLarge;
            break;
        }
        out.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (result != ReadResult::Ok) out.clear();
    return result;
}

}  // namespace vantrel
