#pragma once

// Reading a file of outside origin whole, up to a size limit, without
// waiting on anything that is not a regular file (a FIFO in its place).

#include <cstddef>
#include <optional>
#include <string>

namespace vantrel::strip {

class BoundedFile {
public:
    // The file's first `limit` bytes at most; nothing when it is missing,
    // not a regular file or unreadable.
    static std::optional<std::string> read(const std::string& path, std::size_t limit);
};

}  // namespace vantrel::strip
