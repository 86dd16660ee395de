#pragma once

// Scanning of the kernel's text files (/proc, /sys): lines, blank-separated
// fields, "name: value" lines and strict unsigned numbers. Every function
// works on views of the text and allocates nothing.
//
// Blanks are spaces and tabs. A number is refused unless it is the whole
// field: no sign, no blanks, no trailing unit, no "0x", no overflow. A field
// the kernel never writes is refused rather than read in part.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace vantrel {

class LinuxTextScanner {
public:
    static bool isBlank(char c) { return c == ' ' || c == '\t'; }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
    // Not empty and only decimal (or hexadecimal) digits, of any length.
    static bool isDigits(std::string_view text);
    static bool isHexDigits(std::string_view text);

    // Takes the text up to the next SEPARATOR off TEXT and returns it; the
    // separator is dropped. Without a separator, the whole rest is taken.
    static std::string_view nextPart(std::string_view& text, char separator);
    // nextPart up to the next line feed.
    static std::string_view nextLine(std::string_view& text) { return nextPart(text, '\n'); }
    // Skips blanks, then takes the field up to the next blank (or the end)
    // off TEXT. Empty when only blanks are left.
    static std::string_view nextField(std::string_view& text);
    // The text before and after the first SEPARATOR; nullopt without one.
    static std::optional<std::pair<std::string_view, std::string_view>> splitAt(std::string_view text, char separator);
    // TEXT without blanks and line ends ('\n', '\r') at either end.
    static std::string_view trim(std::string_view text);

    // The value of a field that is wholly a decimal number.
    static std::optional<std::uint64_t> parseDecimal(std::string_view field);
    // The value of a field that is wholly a hexadecimal number (either case).
    static std::optional<std::uint64_t> parseHex(std::string_view field);

    struct NamedNumber {
        std::string_view name;
        std::uint64_t value = 0;
    };
    // "MemFree:   1234 kB" (SEPARATOR ':', as in /proc/meminfo) or
    // "pgfault 1234" (SEPARATOR ' ', as in /proc/vmstat): the name is all
    // before the first separator and must not be empty; the first field after
    // it must be a decimal number. What follows the number (a unit) is not read.
    static std::optional<NamedNumber> parseNamedNumber(std::string_view line, char separator);
};

}  // namespace vantrel
