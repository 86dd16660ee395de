/*
 * Formats a double by letting fmt round it to the maximum number of fraction digits. It then trims
 * trailing zeros, adds the sign and the grouping and decimal separators, the percent sign and left
 * padding. The separators are read from the C locale once, at construction.
 */
#include "foundation/KVXNumberFormatter.h"

#include <fmt/format.h>

#include <algorithm>
#include <clocale>
#include <cmath>

#include "foundation/KVXUTF8.h"

namespace vantrel {

KVXNumberFormatter::KVXNumberFormatter(Style style) : style_(style) {
    if (const std::lconv* conv = std::localeconv()) {
        // An empty decimal point is ignored and "." is kept; an empty thousands separator, as in
        // the C locale, leaves grouping off in effect.
        if (conv->decimal_point && *conv->decimal_point) decimalSeparator_ = conv->decimal_point;
        if (conv->thousands_sep) groupingSeparator_ = conv->thousands_sep;
    }
}

void KVXNumberFormatter::setMaximumFractionDigits(int digits) {
    // Digits are clamped to 0...17 and the minimum is lowered if needed, so the minimum never
    // exceeds the maximum; the minimum setter raises the maximum in the same way.
    maximumFractionDigits_ = std::clamp(digits, 0, 17);
    minimumFractionDigits_ = std::min(minimumFractionDigits_, maximumFractionDigits_);
}

void KVXNumberFormatter::setMinimumFractionDigits(int digits) {
    minimumFractionDigits_ = std::clamp(digits, 0, 17);
    maximumFractionDigits_ = std::max(minimumFractionDigits_, maximumFractionDigits_);
}

std::string KVXNumberFormatter::stringFromNumber(double value) const {
    std::string result;
    // Scaling comes first, so 0.125 becomes "12.5%"; NaN and infinity also get the "%".
    if (style_ == Style::Percent) value *= 100.0;
    if (std::isnan(value)) {
        result = "NaN";
    } else if (std::isinf(value)) {
        result = value < 0 ? "-\u221E" : "\u221E";
    } else {
        // Formats the absolute value with exactly maximumFractionDigits_ digits, rounded; with 0
        // digits there is no point and fraction stays empty.
        std::string digits = fmt::format("{:.{}f}", std::abs(value), maximumFractionDigits_);
        std::string integer = digits;
        std::string fraction;
        if (const auto point = digits.find('.'); point != std::string::npos) {
            integer = digits.substr(0, point);
            fraction = digits.substr(point + 1);
        }
        // Example: 1234.5 with maximum 3 and minimum 0 gives "1234.500", and the fraction is
        // trimmed to "5".
        while (static_cast<int>(fraction.size()) > minimumFractionDigits_ && !fraction.empty() &&
               fraction.back() == '0') {
            fraction.pop_back();
        }
        // A negative value that rounds to zero, such as -0.0004 with three digits, prints "0"
        // without a minus sign.
        const bool isZero = std::all_of(integer.begin(), integer.end(), [](char c) { return c == '0'; }) &&
                            std::all_of(fraction.begin(), fraction.end(), [](char c) { return c == '0'; });
        if (value < 0 && !isZero) result.push_back('-');
        if (usesGrouping_ && !groupingSeparator_.empty()) {
            for (std::size_t i = 0; i < integer.size(); ++i) {
                // A separator goes before each digit that has a multiple of three digits after it,
                // so "1234567" becomes 1,234,567.
                if (i > 0 && (integer.size() - i) % 3 == 0) result += groupingSeparator_;
                result += integer[i];
            }
        } else {
            result += integer;
        }
        if (!fraction.empty()) {
            result += decimalSeparator_;
            result += fraction;
        }
    }
    if (style_ == Style::Percent) result += "%";
    // Width counts characters, not bytes, so the infinity sign counts as one; the padding text is
    // repeated once for each missing character.
    const int length = static_cast<int>(countCharacters(result));
    if (length < formatWidth_ && !padding_.empty()) {
        std::string padded;
        for (int i = length; i < formatWidth_; ++i) padded += padding_;
        padded += result;
        result = std::move(padded);
    }
    return result;
}

}  // namespace vantrel
