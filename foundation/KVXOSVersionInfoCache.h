#pragma once

// The operating system's name, version and comparable version code.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/KVXOSReleaseSource.h"

namespace vantrel {

struct KVXOSVersionInfoCache {
    std::string osName;
    std::string osMarketingName;
    std::string osVersion;
    std::string osBuild;
    std::int64_t osVersionCode = 4096;
    bool shouldUIUsePoliteForms = true;

    // (major / 10) * 4096 + (major % 10) * 256 + minor * 16 + patch, scanning
    // "major.minor.patch": a missing major counts as 10, a missing minor or
    // patch as 0; an empty text gives 4096.
    static std::int64_t versionCodeForVersionText(std::string_view version);

    // "Mac OS X" up to 4223, "OS X" up to 4287, "macOS" above.
    static std::string marketingNameForVersionCode(std::int64_t code);

    // The cache for the fields as the version file gives them; nullopt (an
    // unreadable or empty file) gives empty texts, code 4096 and polite forms.
    static KVXOSVersionInfoCache fromFields(const std::optional<KVXOSReleaseFields>& fields);
};

}  // namespace vantrel
