/*
 * Implements the scanner's view-only helpers: cutters that take a part, field or line off the
 * front of a string_view and shorten the caller's view, a trimmer, and strict number parsing built
 * on std::from_chars. parseNamedNumber chains them: splitAt finds the name, nextField the first
 * field after the separator, parseDecimal its value.
 */
#include "platform/linux/LinuxTextScanner.h"

#include <algorithm>
#include <charconv>

namespace vantrel {

namespace {
// Example: "1234" in base 10 gives 1234; "12kB" stops at 'k', so stop differs from end and it is
// refused; "18446744073709551616" is one past the largest uint64_t, so from_chars reports
// result_out_of_range and it is refused.
std::optional<std::uint64_t> parseWhole(std::string_view field, int base) {
    // from_chars takes no '+', and no '-' for an unsigned type; the checks
    // below refuse an empty field, a field with more after the number and
    // an overflowing one.
    std::uint64_t value = 0;
    const char* end = field.data() + field.size();
    auto [stop, error] = std::from_chars(field.data(), end, value, base);
    if (field.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }
}  // namespace

bool LinuxTextScanner::isDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

bool LinuxTextScanner::isHexDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isHexDigit);
}

// With "a,b,c" and ',' it returns "a" and leaves "b,c". A trailing separator, as in "a,", leaves
// an empty view, so a loop on a non-empty view returns no empty last part.
std::string_view LinuxTextScanner::nextPart(std::string_view& text, char separator) {
    const auto end = text.find(separator);
    const std::string_view part = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return part;
}

// The blanks after the field stay in TEXT and are skipped by the next call: "  12 kB" gives "12"
// and leaves " kB". Line ends are not blanks, so a '\n' is part of a field.
std::string_view LinuxTextScanner::nextField(std::string_view& text) {
    std::size_t start = 0;
    while (start < text.size() && isBlank(text[start])) ++start;
    std::size_t end = start;
    while (end < text.size() && !isBlank(text[end])) ++end;
    const std::string_view field = text.substr(start, end - start);
    text.remove_prefix(end);
    return field;
}

std::optional<std::pair<std::string_view, std::string_view>> LinuxTextScanner::splitAt(std::string_view text,
                                                                                       char separator) {
    const auto at = text.find(separator);
    if (at == std::string_view::npos) return std::nullopt;
    return std::pair{text.substr(0, at), text.substr(at + 1)};
}

// Unlike nextField, this also strips '\r' and '\n', so an attribute read whole as "value\n"
// becomes "value".
std::string_view LinuxTextScanner::trim(std::string_view text) {
    while (!text.empty() && (isBlank(text.front()) || isLineEnd(text.front()))) text.remove_prefix(1);
    while (!text.empty() && (isBlank(text.back()) || isLineEnd(text.back()))) text.remove_suffix(1);
    return text;
}

std::optional<std::uint64_t> LinuxTextScanner::parseDecimal(std::string_view field) { return parseWhole(field, 10); }

std::optional<std::uint64_t> LinuxTextScanner::parseHex(std::string_view field) { return parseWhole(field, 16); }

// For "MemFree:   1234 kB" with ':', the name is "MemFree", the rest "   1234 kB", and nextField
// skips the blanks to yield "1234". The name is not trimmed, so blanks before the separator stay
// part of it.
std::optional<LinuxTextScanner::NamedNumber> LinuxTextScanner::parseNamedNumber(std::string_view line, char separator) {
    auto parts = splitAt(line, separator);
    if (!parts || parts->first.empty()) return std::nullopt;
    auto value = parseDecimal(nextField(parts->second));
    if (!value) return std::nullopt;
    return NamedNumber{parts->first, *value};
}

}  // namespace vantrel
