#pragma once

// Bounded file reading for outside input (/proc, /sys, settings, resources).

#include <cstddef>
#include <string>

namespace vantrel {

class KVXFileUtilities {
public:
    enum class ReadResult { Ok, Missing, Failed, TooLarge };

    // Reads the whole file into `out` (replacing its contents, keeping its
    // capacity). Files larger than `maximumSize` are refused.
    static ReadResult readFile(const std::string& path, std::string& out, std::size_t maximumSize);
};

}  // namespace vantrel
