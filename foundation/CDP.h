#pragma once

// Byte and bit counts as short display texts with a unit, in the memory
// terminology the user chose (the process's "KVXMemoryDisplayMode"
// preference: 0 = 1024-based with KB/MB..., 1 = KiB/MiB..., 2 = 1000-based).
// Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/KVXNumberFormatter.h"
#include "foundation/KVXSettingsSchema.h"
#include "foundation/KVXValue.h"

namespace vantrel {

class CDP {
public:
    CDP() = delete;

    static std::string defaultsKeyForMemoryDisplayMode() {
        return std::string(KVXSettingsSchema::kMemoryDisplayMode.suffix);
    }
    // The mode in force. It is read once from the running program's own
    // preferences (any host) and kept: again only after the preferences store
    // in force was replaced or invalidateMemoryDisplayMode was called. Absent,
    // not a number, or other than 1 and 2 counts as 0.
    static int memoryDisplayMode();
    // Makes a new mode (a value as stored, read as above) the one in force,
    // as the agent does when the configuration application announces one.
    static void setMemoryDisplayMode(const KVXValue& mode);
    // The next call of memoryDisplayMode reads the preferences again.
    static void invalidateMemoryDisplayMode();

    static std::string displayTextForMemorySize(std::uint64_t bytes) {
        return displayTextForMemorySizeAccuracy(bytes, 1);
    }
    // "%g %@" for whole numbers, otherwise one, two or three fraction digits
    // by the accuracy (1, 2 or 3).
    static std::string displayTextForMemorySizeAccuracy(std::uint64_t bytes, int accuracy);
    // The number through the shared formatter (padded to 5), a tab or a
    // blank, the unit. The number never shows more than three whole digits
    // ("999.9" at most): from there on it is given in the next unit.
    static std::string displayTextForMemorySizeUsingTabStopForUnitSeparation(std::uint64_t bytes, bool useTab);
    // The same for the count in bits (bytes x 8, 1000-based bit units).
    static std::string displayTextAsBitsForMemorySizeUsingTabStopForUnitSeparation(std::uint64_t bytes, bool useTab);

    // The unit text from the application's localization table (the text
    // itself when untranslated); none for none.
    static std::optional<std::string> localizedUnitForKey(std::optional<std::string_view> key);

    // Decimal style, at most 1 fraction digit, padded with blanks to 5.
    static KVXNumberFormatter& sharedNumberFormatter();
};

}  // namespace vantrel
