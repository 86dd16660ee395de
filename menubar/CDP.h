#pragma once

// Turns byte counts into short display texts with a unit, in the terminology
// the user chose for memory sizes ("KVXMemoryDisplayMode": 0 KB/MB by 1024,
// 1 KiB/MiB by 1024, 2 kB/MB by 1000).

#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

class CDP {
public:
    CDP() = delete;

    static std::string defaultsKeyForMemoryDisplayMode() { return "KVXMemoryDisplayMode"; }

    // Same as the next with accuracy 1.
    static std::string displayTextForMemorySize(std::uint64_t bytes);
    // A whole scaled value prints without fraction; otherwise with 1, 2 or 3
    // fraction digits by accuracy.
    static std::string displayTextForMemorySizeAccuracy(std::uint64_t bytes, int accuracy);

    // The unit text translated through the application's localization table.
    static std::string localizedUnitForKey(std::string_view key);

    // The mode from the program's own preferences, read at every call; any
    // value other than 1 and 2 counts as 0.
    static int memoryDisplayMode();
};

}  // namespace vantrel
