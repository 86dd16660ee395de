/*
 * Splits and counts text with lenient rules, under which every byte lands in some piece.
 * validUTF8Prefix checks strictly instead and stops at the first ill-formed byte, and encodeUTF8
 * goes the other way, from code point to bytes. Splitting and counting share lengthAt, so the
 * count always equals the number of pieces split makes.
 */
#include "foundation/KVXUTF8.h"

namespace vantrel {

namespace {

// Reads the length from the lead byte's high bits: 110xxxxx gives 2, 1110xxxx gives 3, 11110xxx
// gives 4. A stray continuation byte or a byte from 0xF8 up gives 1, so it comes out alone.
std::size_t characterLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// The length of the character starting at `i`: its lead byte's length when
// the continuation bytes are all there, otherwise 1.
std::size_t lengthAt(std::string_view text, std::size_t i) {
    std::size_t n = characterLength(static_cast<unsigned char>(text[i]));
    // A character cut off by the end of the text counts as one byte, so the scan never reads past
    // the end.
    if (i + n > text.size()) return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

}  // namespace

std::vector<std::string> splitIntoCharacters(std::string_view text) {
    std::vector<std::string> result;
    // lengthAt is at least 1, so i always advances and the loop ends.
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = lengthAt(text, i);
        result.emplace_back(text.substr(i, n));
        i += n;
    }
    return result;
}

std::size_t countCharacters(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); i += lengthAt(text, i)) ++count;
    return count;
}

std::string encodeUTF8(char32_t c) {
    // Bad values are replaced before the length is chosen. For example, U+20AC takes the
    // three-byte branch: 0x20AC>>12 is 2, giving E2; (0x20AC>>6)&0x3F is 2, giving 82; 0x20AC&0x3F
    // is 0x2C, giving AC.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Here c is at most 0x10FFFF, so c>>18 is at most 4 and the lead byte stays at or below
        // F4.
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

std::size_t validUTF8Prefix(std::string_view data, bool& restIsIncomplete) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t size = data.size();
    std::size_t i = 0;
    restIsIncomplete = false;
    while (i < size) {
        const unsigned char c = bytes[i];
        std::size_t length;
        // The narrower second-byte bounds shut out overlong forms (E0 needs A0 or more, F0 needs
        // 90 or more), surrogates (ED stops at 9F) and values past U+10FFFF (F4 stops at 8F).
        unsigned char low = 0x80, high = 0xBF;  // range of the second byte
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return i;
        }
        std::size_t j = 1;
        for (; j < length && i + j < size; ++j) {
            const unsigned char lowest = j == 1 ? low : 0x80, highest = j == 1 ? high : 0xBF;
            if (bytes[i + j] < lowest || bytes[i + j] > highest) return i;
        }
        // The data ran out in the middle of a character whose bytes so far were valid. For
        // "A\xE2\x82" this returns 1 with restIsIncomplete set.
        if (j < length) {
            restIsIncomplete = true;
            return i;
        }
        i += length;
    }
    return i;
}

}  // namespace vantrel
