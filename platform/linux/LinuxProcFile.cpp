/*
 * Reads a kernel text file with one read call into a reused buffer, doubling the buffer and
 * reading again whenever the text filled it.
 */
#include "platform/linux/LinuxProcFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vantrel {

LinuxProcFile::LinuxProcFile(std::string path, std::size_t initialCapacity, std::size_t maximumSize)
    : path_(std::move(path)), buffer_(std::max<std::size_t>(initialCapacity, 64)), maximumSize_(maximumSize) {}

std::optional<std::size_t> readFileOnceInto(const std::string& path, std::span<char> buffer) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    ssize_t n;
    do {
        n = ::read(fd, buffer.data(), buffer.size());
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n < 0) return std::nullopt;
    return static_cast<std::size_t>(n);
}

std::optional<std::string_view> LinuxProcFile::read() {
    for (;;) {
        const std::optional<std::size_t> read = readFileOnceInto(path_, buffer_);
        if (!read) return std::nullopt;
        const std::size_t length = *read;
        // A read that filled the buffer may have cut the text short: grow and read again.
        if (length < buffer_.size()) return std::string_view(buffer_.data(), length);
        // A still-full buffer already above the maximum means the text is larger than allowed.
        if (buffer_.size() > maximumSize_) return std::nullopt;
        // Capped at maximumSize_ + 1 so a text of exactly the maximum fits with a byte to spare.
        // Example: a 5000-byte file fills 4096, the buffer becomes 8192, the second read returns
        // 5000.
        buffer_.resize(std::min(buffer_.size() * 2, maximumSize_ + 1));
    }
}

std::string linuxPathUnderRoot(const std::string& root, std::string_view absolutePath) {
    std::string path = root;
    while (!path.empty() && path.back() == '/') path.pop_back();
    // Root "/" is stripped to empty, so "/proc" stays "/proc"; a relative path gets the separating
    // slash.
    if (absolutePath.empty() || absolutePath.front() != '/') path += '/';
    path += absolutePath;
    return path;
}

}  // namespace vantrel
