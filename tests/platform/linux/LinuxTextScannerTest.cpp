/*
 * Drives LinuxTextScanner's static parsers and splitters through one table of cases, each naming a
 * scan, an input and the expected result. scan() turns whatever the scanner returns into
 * comparable text, and the single test compares the two, printing the scan's name and the quoted
 * input on a failure. The table pins numbers that are strict (no sign, blank, unit, prefix or
 * overflow), "name: value" lines, and how lines, fields and comma parts are cut, including empty
 * pieces.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/linux/LinuxTextScanner.h"

using namespace vantrel;

namespace {

// The order must match the names array in nameOf, which is indexed by the enumerator's value, so a
// new kind needs its name at the same place.
enum class Scan {
    Decimal,
    Hex,
    ColonLine,
    BlankLine,
    Lines,
    Fields,
    CommaParts,
    SplitAtEquals,
    Trim,
    Digits,
    HexDigits
};

const char* nameOf(Scan how) {
    constexpr const char* names[] = {"parseDecimal", "parseHex",  "parseNamedNumber ':'", "parseNamedNumber ' '",
                                     "nextLine",     "nextField", "nextPart ','",         "splitAt '='",
                                     "trim",         "isDigits",  "isHexDigits"};
    return names[static_cast<int>(how)];
}

// One scan's result as text, so that one table holds every kind: a number,
// "<name>=number", the pieces taken one after the other as "<a><b>", or
// "refused" when nothing can be read.
std::string scan(Scan how, std::string_view text) {
    // A refused parse becomes the word "refused", so a parsed 0 and a failure stay apart in the
    // table.
    auto number = [](std::optional<std::uint64_t> value) { return value ? std::to_string(*value) : "refused"; };
    auto piece = [](std::string_view part) { return "<" + std::string(part) + ">"; };
    std::string pieces;
    switch (how) {
        case Scan::Decimal:
            return number(LinuxTextScanner::parseDecimal(text));
        case Scan::Hex:
            return number(LinuxTextScanner::parseHex(text));
        case Scan::ColonLine:
        case Scan::BlankLine: {
            // Both line kinds share one call and differ only in the separator: "pgfault   5 6"
            // with ' ' gives <pgfault>=5, and "high: 378" keeps the colon in the name.
            auto line = LinuxTextScanner::parseNamedNumber(text, how == Scan::ColonLine ? ':' : ' ');
            return line ? piece(line->name) + "=" + std::to_string(line->value) : "refused";
        }
        // The loop stops once nextLine has consumed the text, so "a\nb\n" yields two pieces and no
        // empty third, while "\n" still yields one empty line.
        case Scan::Lines:
            while (!text.empty()) pieces += piece(LinuxTextScanner::nextLine(text));
            return pieces;
        case Scan::Fields:
            // Fields end at the first empty result, since nextField gives empty once only blanks
            // remain; an all-blank text gives no pieces at all.
            for (auto field = LinuxTextScanner::nextField(text); !field.empty();
                 field = LinuxTextScanner::nextField(text))
                pieces += piece(field);
            return pieces;
        // Like lines, parts loop on the remaining text, so a trailing comma adds no empty last
        // part, but ",," in the middle does.
        case Scan::CommaParts:
            while (!text.empty()) pieces += piece(LinuxTextScanner::nextPart(text, ','));
            return pieces;
        case Scan::SplitAtEquals: {
            auto parts = LinuxTextScanner::splitAt(text, '=');
            return parts ? piece(parts->first) + piece(parts->second) : "refused";
        }
        case Scan::Trim:
            return piece(LinuxTextScanner::trim(text));
        case Scan::Digits:
            return LinuxTextScanner::isDigits(text) ? "yes" : "no";
        case Scan::HexDigits:
            return LinuxTextScanner::isHexDigits(text) ? "yes" : "no";
    }
    // Reached only with a value outside the enumerators; it keeps every path returning.
    return "unknown scan";
}

struct Case {
    Scan how;
    std::string_view text;
    std::string_view expected;
};

// Each expected text is in scan()'s form: a number, <name>=number, concatenated <piece>s, yes or
// no, or refused.
constexpr Case kCases[] = {
    // Numbers are whole fields: no sign, no blanks, no unit, no prefix, no overflow.
    {Scan::Decimal, "0", "0"},
    {Scan::Decimal, "007", "7"},
    {Scan::Decimal, "18446744073709551615", "18446744073709551615"},
    {Scan::Decimal, "18446744073709551616", "refused"},
    {Scan::Decimal, "99999999999999999999999", "refused"},
    {Scan::Decimal, "-1", "refused"},
    {Scan::Decimal, "+1", "refused"},
    {Scan::Decimal, "", "refused"},
    {Scan::Decimal, " 1", "refused"},
    {Scan::Decimal, "1 ", "refused"},
    {Scan::Decimal, "1\n", "refused"},
    {Scan::Decimal, "12kB", "refused"},
    {Scan::Decimal, "1.5", "refused"},
    {Scan::Decimal, "0x10", "refused"},
    {Scan::Decimal, "ff", "refused"},
    {Scan::Hex, "ff", "255"},
    {Scan::Hex, "FF", "255"},
    {Scan::Hex, "0", "0"},
    {Scan::Hex, "ffffffffffffffff", "18446744073709551615"},
    {Scan::Hex, "10000000000000000", "refused"},
    {Scan::Hex, "0x1f", "refused"},
    {Scan::Hex, "-1", "refused"},
    {Scan::Hex, "fg", "refused"},
    {Scan::Hex, "", "refused"},
    // "Name:   value kB" lines: the unit after the number is allowed, not read.
    {Scan::ColonLine, "MemFree:        1234 kB", "<MemFree>=1234"},
    {Scan::ColonLine, "HugePages_Total:       0", "<HugePages_Total>=0"},
    {Scan::ColonLine, "MemFree:\t12\tkB", "<MemFree>=12"},
    {Scan::ColonLine, "MemFree:12 kB", "<MemFree>=12"},
    {Scan::ColonLine, "Mem Free: 1 kB", "<Mem Free>=1"},
    {Scan::ColonLine, "MemFree 12 kB", "refused"},
    {Scan::ColonLine, ": 12 kB", "refused"},
    {Scan::ColonLine, "MemFree:", "refused"},
    {Scan::ColonLine, "MemFree:   kB", "refused"},
    {Scan::ColonLine, "MemFree: 12kB", "refused"},
    {Scan::ColonLine, "MemFree: -12 kB", "refused"},
    {Scan::ColonLine, "MemFree: 99999999999999999999 kB", "refused"},
    {Scan::BlankLine, "pgfault 5000000", "<pgfault>=5000000"},
    {Scan::BlankLine, "pgfault   5 6", "<pgfault>=5"},
    {Scan::BlankLine, "high: 378", "<high:>=378"},
    {Scan::BlankLine, "pgfault", "refused"},
    {Scan::BlankLine, " pgfault 5", "refused"},
    {Scan::BlankLine, "pgfault\t5", "refused"},
    // Lines end at a line feed only; a last line feed starts no further line.
    {Scan::Lines, "", ""},
    {Scan::Lines, "a", "<a>"},
    {Scan::Lines, "a\nb\n", "<a><b>"},
    {Scan::Lines, "a\n\nb", "<a><><b>"},
    {Scan::Lines, "\n", "<>"},
    {Scan::Lines, "a\r\n", "<a\r>"},
    // Fields are separated by runs of spaces and tabs.
    {Scan::Fields, "cpu0 1 2", "<cpu0><1><2>"},
    {Scan::Fields, "  a \t b  ", "<a><b>"},
    {Scan::Fields, " \t ", ""},
    {Scan::Fields, "a\nb", "<a\nb>"},
    // Parts keep empty pieces between separators.
    {Scan::CommaParts, "0-3,6", "<0-3><6>"},
    {Scan::CommaParts, "0,,1", "<0><><1>"},
    {Scan::CommaParts, "0,", "<0>"},
    {Scan::CommaParts, ",", "<>"},
    {Scan::SplitAtEquals, "NAME=\"a=b\"", "<NAME><\"a=b\">"},
    {Scan::SplitAtEquals, "=x", "<><x>"},
    {Scan::SplitAtEquals, "x=", "<x><>"},
    {Scan::SplitAtEquals, "no separator", "refused"},
    {Scan::Trim, " \t 0-3 \r\n", "<0-3>"},
    {Scan::Trim, "a b", "<a b>"},
    {Scan::Trim, "\n", "<>"},
    {Scan::Digits, "0123", "yes"},
    {Scan::Digits, "", "no"},
    {Scan::Digits, "12a", "no"},
    {Scan::Digits, "-1", "no"},
    {Scan::HexDigits, "09afAF", "yes"},
    {Scan::HexDigits, "0x1", "no"},
    {Scan::HexDigits, "", "no"},
};

}  // namespace

TEST(LinuxTextScanner, ScansLinesFieldsAndStrictNumbers) {
    // PrintToString shows the input with its escapes, so cases that differ only in blanks, tabs or
    // line feeds can be told apart in a failure.
    for (const Case& c : kCases)
        EXPECT_EQ(scan(c.how, c.text), c.expected)
            << nameOf(c.how) << " of " << testing::PrintToString(std::string(c.text));
}
