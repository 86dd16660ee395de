/*
 * Turns the fields read from the version file into a cache. The version text is scanned as up to
 * three dot-separated integers and packed into one comparable code, and the marketing name and the
 * polite-forms flag are derived from that code. Scanning stops at the first part that is not
 * digits, and the defaults are kept for everything after it.
 */
#include "foundation/KVXOSVersionInfoCache.h"

#include <cctype>

namespace vantrel {

namespace {
// Reads a run of decimal digits at the front of `text`, consuming it.
std::optional<std::int64_t> scanInteger(std::string_view& text) {
    std::size_t i = 0;
    std::int64_t value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        // Once the value reaches 100000000, further digits are consumed but ignored, so a long run
        // of digits cannot overflow.
        if (value < 100000000) value = value * 10 + (text[i] - '0');  // bounded: no overflow
        ++i;
    }
    if (i == 0) return std::nullopt;
    text.remove_prefix(i);
    return value;
}

bool scanDot(std::string_view& text) {
    if (text.empty() || text.front() != '.') return false;
    text.remove_prefix(1);
    return true;
}
}  // namespace

std::int64_t KVXOSVersionInfoCache::versionCodeForVersionText(std::string_view version) {
    if (version.empty()) return 4096;
    std::int64_t major = 10, minor = 0, patch = 0;
    // Example: "12.3.1" gives 1*4096 + 2*256 + 3*16 + 1 = 4657; "10.15" gives 4096 + 0 + 240 + 0 =
    // 4336; a text that starts with no digit keeps major 10 and gives 4096.
    if (auto m = scanInteger(version)) {
        major = *m;
        if (scanDot(version)) {
            if (auto n = scanInteger(version)) {
                minor = *n;
                if (scanDot(version))
                    if (auto p = scanInteger(version)) patch = *p;
            }
        }
    }
    return (major / 10) * 4096 + (major % 10) * 256 + minor * 16 + patch;
}

std::string KVXOSVersionInfoCache::marketingNameForVersionCode(std::int64_t code) {
    if (code <= 0x107F) return "Mac OS X";
    if (code <= 0x10BF) return "OS X";
    return "macOS";
}

KVXOSVersionInfoCache KVXOSVersionInfoCache::fromFields(const std::optional<KVXOSReleaseFields>& fields) {
    KVXOSVersionInfoCache cache;
    // Fields that are present but all empty are treated like an unreadable file, leaving every
    // default.
    if (!fields || (fields->productName.empty() && fields->version.empty() && fields->build.empty())) return cache;
    cache.osName = fields->productName;
    cache.osVersion = fields->version;
    cache.osBuild = fields->build;
    cache.osVersionCode = versionCodeForVersionText(cache.osVersion);
    cache.osMarketingName = marketingNameForVersionCode(cache.osVersionCode);
    // True for codes below 4288, the same bound above which marketingNameForVersionCode returns
    // its last name.
    cache.shouldUIUsePoliteForms = cache.osVersionCode < 0x10C0;
    return cache;
}

}  // namespace vantrel
