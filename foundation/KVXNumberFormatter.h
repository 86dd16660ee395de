#pragma once

// Number formatting for display: decimal and percent styles, at most a given
// number of fraction digits (trailing zeros dropped down to the minimum), the
// locale's grouping and decimal separators, and a minimum width padded on the
// left with blanks.

#include <string>

namespace vantrel {

class KVXNumberFormatter {
public:
    enum class Style { Decimal, Percent };

    // Separators from the C library's current numeric locale (the programs
    // adopt the user's locale at start-up).
    explicit KVXNumberFormatter(Style style = Style::Decimal);

    Style numberStyle() const { return style_; }
    void setNumberStyle(Style style) { style_ = style; }

    int maximumFractionDigits() const { return maximumFractionDigits_; }
    void setMaximumFractionDigits(int digits);
    int minimumFractionDigits() const { return minimumFractionDigits_; }
    void setMinimumFractionDigits(int digits);

    // Minimum length in characters; shorter results are padded on the left
    // with the padding character. 0 means no padding.
    int formatWidth() const { return formatWidth_; }
    void setFormatWidth(int width) { formatWidth_ = width < 0 ? 0 : width; }
    const std::string& paddingCharacter() const { return padding_; }
    void setPaddingCharacter(std::string padding) { padding_ = std::move(padding); }

    const std::string& decimalSeparator() const { return decimalSeparator_; }
    void setDecimalSeparator(std::string separator) { decimalSeparator_ = std::move(separator); }
    // Grouping by thousands; an empty separator groups nothing.
    const std::string& groupingSeparator() const { return groupingSeparator_; }
    void setGroupingSeparator(std::string separator) { groupingSeparator_ = std::move(separator); }
    bool usesGroupingSeparator() const { return usesGrouping_; }
    void setUsesGroupingSeparator(bool uses) { usesGrouping_ = uses; }

    // The number as text: percent style shows value x 100 with "%".
    std::string stringFromNumber(double value) const;

private:
    Style style_;
    int maximumFractionDigits_ = 3;
    int minimumFractionDigits_ = 0;
    int formatWidth_ = 0;
    std::string padding_ = " ";
    std::string decimalSeparator_ = ".";
    std::string groupingSeparator_;
    bool usesGrouping_ = true;
};

}  // namespace vantrel
