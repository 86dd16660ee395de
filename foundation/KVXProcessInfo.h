#pragma once

// Operating-system information of the running process, read once from the
// system's version file and cached.

#include <cstdint>
#include <string>

#include "foundation/KVXOSVersionInfoCache.h"

namespace vantrel {

class KVXProcessInfo {
public:
    static std::int64_t operatingSystemVersionCode();
    static std::string operatingSystemMarketingName();
    static std::string operatingSystemProductName();
    static std::string operatingSystemVersionNumberString();
    static std::string operatingSystemBuildCode();
    static bool shouldUIUsePoliteForms();

    // Rebuilds the cache from the installed version source. The version code
    // follows the version text; the marketing name and polite forms are this
    // platform's answers.
    static void updateVersionInfo();

    static const KVXOSVersionInfoCache& versionInfo();
};

}  // namespace vantrel
