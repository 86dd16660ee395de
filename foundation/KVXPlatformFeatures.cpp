/*
 * Gives the system's name from the cached version info, with a fixed fallback when the product
 * name is empty.
 */
#include "foundation/KVXPlatformFeatures.h"

#include "foundation/KVXOSVersionInfoCache.h"

namespace vantrel {

std::string KVXPlatformFeatures::marketingName(const KVXOSVersionInfoCache& info) {
    return info.osName.empty() ? std::string("Linux") : info.osName;
}

}  // namespace vantrel
