#pragma once

// The one place where questions that the system decides by comparing
// operating-system version codes are answered for this platform (Linux).

#include <cstdint>
#include <string>

namespace vantrel {

struct KVXOSVersionInfoCache;

class KVXPlatformFeatures {
public:
    // User-interface texts never use the polite form of address.
    static bool shouldUIUsePoliteForms() { return false; }
    // The memory terminology recommended for this system (2: the newest one).
    static std::int64_t recommendedMemoryTerminology() { return 2; }
    // The three definitions of free volume space are all available.
    static bool supportsFreeSpaceModes() { return true; }
    // The desktop panel does not let the user rearrange status items.
    static bool panelRearrangesStatusItems() { return false; }
    // File handles of child processes are closed the modern way.
    static bool usesModernFileHandleClose() { return true; }
    // The system's name in texts: its product name ("Debian GNU/Linux"), or
    // "Linux" when the version file does not say.
    static std::string marketingName(const KVXOSVersionInfoCache& info);
};

}  // namespace vantrel
