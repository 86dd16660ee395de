/*
 * Parses dotted decimal text into at most four numeric groups; groups the text does not reach keep
 * the array's initial 0.
 */
#include "foundation/KVXVersionNumber.h"

namespace vantrel {

std::optional<KVXVersionNumber> KVXVersionNumber::parse(std::string_view text) {
    KVXVersionNumber version;
    std::size_t group = 0;
    std::size_t digits = 0;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c == '.') {
            // Fails on an empty group, such as a leading or doubled dot, and on a dot that would
            // open a fifth group.
            if (digits == 0 || group + 1 >= kMaximumGroups) return std::nullopt;
            version.groups_[group++] = value;
            digits = 0;
            value = 0;
        } else if (c >= '0' && c <= '9') {
            // Nine digits stay below 2^32.
            if (++digits > kMaximumDigitsPerGroup) return std::nullopt;
            value = value * 10 + static_cast<std::uint32_t>(c - '0');
        } else {
            return std::nullopt;
        }
    }
    // Rejects empty text and a trailing dot; "2.9.3" ends here with 3 stored as the third group,
    // leaving {2, 9, 3, 0}.
    if (digits == 0) return std::nullopt;
    version.groups_[group] = value;
    return version;
}

}  // namespace vantrel
