#pragma once

// UTF-8 text handling shared by the formatters, the cells and the readers of
// outside text: splitting into characters, encoding a code point, finding
// where well-formed text ends.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// The code points of UTF-8 text, each as its own UTF-8 string; invalid bytes
// come out one by one.
std::vector<std::string> splitIntoCharacters(std::string_view text);

// The number of pieces splitIntoCharacters makes, without making them.
std::size_t countCharacters(std::string_view text);

// The UTF-8 form of one code point (up to U+FFFF and beyond); surrogates and
// values above U+10FFFF give U+FFFD.
std::string encodeUTF8(char32_t codePoint);

// The length of the longest prefix of `data` that is well-formed UTF-8, and
// whether the rest is only the beginning of one more character.
std::size_t validUTF8Prefix(std::string_view data, bool& restIsIncomplete);

}  // namespace vantrel
