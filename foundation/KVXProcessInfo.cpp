/*
 * Reads the operating-system version on first use, through the release source of the current
 * services, and keeps it in a function-local optional. Every accessor goes through versionInfo().
 * updateVersionInfo() rereads the source and replaces the cached values.
 */
#include "foundation/KVXProcessInfo.h"

#include <optional>

#include "foundation/KVXPlatformFeatures.h"
#include "foundation/KVXServices.h"

namespace vantrel {

namespace {
std::optional<KVXOSVersionInfoCache>& cache() {
    static std::optional<KVXOSVersionInfoCache> c;
    return c;
}
}  // namespace

void KVXProcessInfo::updateVersionInfo() {
    KVXOSVersionInfoCache info = KVXOSVersionInfoCache::fromFields(KVXServices::current().osRelease->read());
    // The name and polite-forms flag computed by fromFields are replaced by this platform's
    // answers, so neither depends on the version code.
    info.osMarketingName = KVXPlatformFeatures::marketingName(info);
    info.shouldUIUsePoliteForms = KVXPlatformFeatures::shouldUIUsePoliteForms();
    cache() = std::move(info);
}

const KVXOSVersionInfoCache& KVXProcessInfo::versionInfo() {
    if (!cache()) updateVersionInfo();
    // The reference points into the cache, so a later updateVersionInfo() changes what it refers
    // to.
    return *cache();
}

std::int64_t KVXProcessInfo::operatingSystemVersionCode() { return versionInfo().osVersionCode; }
std::string KVXProcessInfo::operatingSystemMarketingName() { return versionInfo().osMarketingName; }
std::string KVXProcessInfo::operatingSystemProductName() { return versionInfo().osName; }
std::string KVXProcessInfo::operatingSystemVersionNumberString() { return versionInfo().osVersion; }
std::string KVXProcessInfo::operatingSystemBuildCode() { return versionInfo().osBuild; }
bool KVXProcessInfo::shouldUIUsePoliteForms() { return versionInfo().shouldUIUsePoliteForms; }

}  // namespace vantrel
