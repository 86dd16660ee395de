/*
 * Checks the text KVXNumberFormatter produces for a given style and settings. A parameterised
 * suite runs each FormatCase row through the setters for fraction digits, width and the grouping
 * and decimal separators, then compares the result of stringFromNumber with the expected text. A
 * separate test covers minimum fraction digits, and shows that lowering the maximum also pulls the
 * minimum down.
 */
#include "foundation/KVXNumberFormatter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vantrel;

namespace {

// One row holds the style, the settings, the number and the exact text expected from them.
struct FormatCase {
    KVXNumberFormatter::Style style;
    int fractionDigits;
    // Minimum field width. Shorter text is padded with leading spaces, so 1.5 at width 5 becomes "
    // 1.5". Longer text is kept whole, so 1,234.6 is not cut to 5.
    int width;
    const char* grouping;
    const char* decimal;
    double value;
    std::string text;
};

class KVXNumberFormatterCase : public ::testing::TestWithParam<FormatCase> {};

TEST_P(KVXNumberFormatterCase, Formats) {
    const FormatCase& c = GetParam();
    KVXNumberFormatter f(c.style);
    f.setMaximumFractionDigits(c.fractionDigits);
    f.setFormatWidth(c.width);
    f.setGroupingSeparator(c.grouping);
    f.setDecimalSeparator(c.decimal);
    EXPECT_EQ(f.stringFromNumber(c.value), c.text);
}

using S = KVXNumberFormatter::Style;

INSTANTIATE_TEST_SUITE_P(Cases, KVXNumberFormatterCase,
                         ::testing::Values(FormatCase{S::Decimal, 1, 5, ",", ".", 1.5, "  1.5"},
                                           FormatCase{S::Decimal, 1, 5, ",", ".", 2.0, "    2"},
                                           FormatCase{S::Decimal, 1, 5, ",", ".", 1234.56, "1,234.6"},
                                           FormatCase{S::Decimal, 1, 5, ".", ",", 1234.56, "1.234,6"},
                                           FormatCase{S::Decimal, 1, 5, "", ".", 1234.56, "1234.6"},
                                           FormatCase{S::Decimal, 0, 0, ",", ".", 1234567.0, "1,234,567"},
                                           FormatCase{S::Decimal, 1, 5, ",", ".", 999.96, "1,000"},
                                           FormatCase{S::Decimal, 1, 5, ",", ".", -0.04, "    0"},
                                           FormatCase{S::Decimal, 1, 5, ",", ".", -12.34, "-12.3"},
                                           FormatCase{S::Decimal, 1, 3, ",", ".", 123456.0, "123,456"},
                                           FormatCase{S::Decimal, 1, 8, "\u202F", ",", 1234.5, " 1\u202F234,5"},
                                           FormatCase{S::Decimal, 1, 5, ",", ".", NAN, "  NaN"},
                                           FormatCase{S::Percent, 1, 6, ",", ".", 0.123, " 12.3%"},
                                           FormatCase{S::Percent, 0, 4, ",", ".", 0.123, " 12%"},
                                           FormatCase{S::Percent, 1, 6, ",", ".", 0.9999, "  100%"},
                                           FormatCase{S::Percent, 1, 6, ",", ".", 0.0, "    0%"},
                                           FormatCase{S::Percent, 1, 6, ",", ".", 12.5, "1,250%"}));

TEST(KVXNumberFormatter, MinimumFractionDigitsKeepTrailingZeros) {
    KVXNumberFormatter f;
    f.setDecimalSeparator(".");
    // With a maximum of 2 and a minimum of 1, 3 keeps one trailing zero and 3.456 rounds to two
    // digits.
    f.setMaximumFractionDigits(2);
    f.setMinimumFractionDigits(1);
    EXPECT_EQ(f.stringFromNumber(3), "3.0");
    EXPECT_EQ(f.stringFromNumber(3.456), "3.46");
    f.setMaximumFractionDigits(0);  // lowers the minimum too
    EXPECT_EQ(f.minimumFractionDigits(), 0);
    EXPECT_EQ(f.stringFromNumber(3.456), "3");
}

}  // namespace
