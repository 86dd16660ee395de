/*
 * Turns an interval into words by splitting its whole seconds by 86400, 3600 and 60. Each part
 * adds a localized singular phrase or a localized "%d" phrase. The sign comes from the raw value,
 * not from the whole seconds.
 */
#include "agent/KVXTimeUtilities.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "foundation/KVXApplicationDelegate.h"

namespace vantrel {

namespace {

std::string localized(std::string_view phrase) {
    return KVXApplicationDelegate::localizedUIPolitenessAgnosticStringForKeyValueTable(phrase, "", "");
}

// The localized phrase with its first "%d" replaced by the number.
std::string localizedCount(std::string_view phrase, std::int64_t count) {
    std::string text = localized(phrase);
    // Only the first "%d" is filled in; a translation without one shows no number.
    if (const auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, fmt::format("{}", count));
    return text;
}

// The whole seconds of the magnitude; not-a-number counts as 0 and magnitudes
// beyond the 64-bit range as its largest value, so the conversion is defined.
std::int64_t wholeSeconds(double interval) {
    if (std::isnan(interval)) return 0;
    const double magnitude = std::fabs(interval);
    // 9223372036854775808 is 2^63, the first double outside the int64 range, where the cast would
    // be undefined.
    if (magnitude >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(magnitude);
}

}  // namespace

std::string KVXTimeUtilities::localizedTextRepresentationForTimeInterval(double seconds) {
    const std::int64_t s = wholeSeconds(seconds);
    std::string text;
    // Example: -90.4 gives s 90, so "-", then "1 minute ", then with r 90 below 3600 and q 30, "30
    // seconds".
    if (seconds < 0) text += "-";
    bool appended = false;

    const std::int64_t days = s / 86400;
    if (days == 1)
        text += localized("1 day ");
    else if (days > 1)
        text += localizedCount("%d days ", days);
    appended = days >= 1;

    const std::int64_t r = s % 86400;
    const std::int64_t hours = r / 3600;
    if (hours == 1)
        text += localized("1 hour ");
    else if (hours > 1)
        text += localizedCount("%d hours ", hours);
    appended = appended || hours >= 1;

    const std::int64_t minutes = (r % 3600) / 60;
    if (minutes == 1)
        text += localized("1 minute ");
    else if (minutes > 1)
        text += localizedCount("%d minutes ", minutes);
    appended = appended || minutes >= 1;

    const std::int64_t q = r % 60;
    // Example: 3725 gives "1 hour 2 minutes " with the seconds dropped, because r is at least
    // 3600. 0 gives "0 seconds" through the !appended branch. Earlier phrases keep their trailing
    // space.
    if ((r < 3600 && q > 0) || !appended) {
        if (q == 1)
            text += localized("1 second ");
        else
            text += localizedCount("%d seconds", q);
    }
    return text;
}

}  // namespace vantrel
