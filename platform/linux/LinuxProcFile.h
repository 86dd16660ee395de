#pragma once

// A small kernel text file read again and again: one open, one read into a
// buffer kept between reads, one close. The buffer grows (and the file is read
// again) only when the text did not fit, so steady-state reads allocate nothing.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class LinuxProcFile {
public:
    explicit LinuxProcFile(std::string path, std::size_t initialCapacity = 4096,
                           std::size_t maximumSize = 4 * 1024 * 1024);

    // The whole text; nullopt when the file is missing, unreadable or larger
    // than the maximum size. The view lives until the next read.
    std::optional<std::string_view> read();

    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::vector<char> buffer_;
    std::size_t maximumSize_;
};

// One open, read and close of `path` into `buffer`: the number of bytes read
// (a full buffer may mean a longer text), or nullopt when the file cannot be
// opened or read.
std::optional<std::size_t> readFileOnceInto(const std::string& path, std::span<char> buffer);

// ROOT joined with an absolute path, without doubling the slash.
std::string linuxPathUnderRoot(const std::string& root, std::string_view absolutePath);

}  // namespace vantrel
