#pragma once

// XML property-list reading and writing.

#include <optional>
#include <string>
#include <string_view>

#include "foundation/KVXValue.h"

namespace vantrel {

class KVXPropertyList {
public:
    // Largest text accepted for parsing; larger input is refused.
    static constexpr std::size_t kMaximumInputSize = 16 * 1024 * 1024;
    // Deepest nesting of arrays and dictionaries accepted.
    static constexpr int kMaximumDepth = 128;

    // Parses an XML property list. Malformed, truncated, oversized or too
    // deeply nested input, and input holding a NUL byte anywhere, gives
    // nullopt and one log line naming `origin`.
    static std::optional<KVXValue> fromXML(std::string_view text, std::string_view origin = "input");
    // The same without a log line: on failure `reason` tells why, for the
    // caller's own line.
    static std::optional<KVXValue> fromXMLQuietly(std::string_view text, std::string& reason);

    // Writes a value as an XML property list. Property lists have no null:
    // a value holding the null marker anywhere gives nullopt and one log line.
    static std::optional<std::string> toXML(const KVXValue& value);

    // Reads and parses a whole file; nullopt (with a log line) when it cannot
    // be read or parsed. A missing file gives nullopt without a line.
    static std::optional<KVXValue> fromFile(const std::string& path);
};

}  // namespace vantrel
