#pragma once

// Durations such as the system's uptime in words.

#include <string>

namespace vantrel {

class KVXTimeUtilities {
public:
    KVXTimeUtilities() = delete;

    // Days, hours and minutes of the whole seconds, each phrase localized;
    // seconds are shown only when less than an hour is left after the whole
    // days, or when nothing else was shown. A negative interval starts with "-".
    static std::string localizedTextRepresentationForTimeInterval(double seconds);
};

}  // namespace vantrel
