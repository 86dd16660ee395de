#pragma once

// Turns a volume row's "IsAPFS" flag into the text of its marker column:
// "APFS" for true, an empty text for false.

#include <optional>
#include <string>
#include <string_view>

#include "foundation/KVXValue.h"

namespace vantrel {

class KVXBoolToAPFSMarkerTransformer {
public:
    static constexpr std::string_view kName = "KVXBoolToAPFSMarkerTransformer";
    static constexpr std::string_view kMarker = "APFS";

    // None for no value; the marker or an empty text for a boolean. Any other
    // value is a fault of the caller's data, not of the program: it gives an
    // empty text and a log line.
    static std::optional<std::string> transformedValue(const KVXValue* value);
};

}  // namespace vantrel
