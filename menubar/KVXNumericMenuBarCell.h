#pragma once

// A fraction (1.0 = 100 %) shown as a percentage text, a vertical bar or a pie.

#include <array>

#include "menubar/KVXCellDetailCode.h"
#include "menubar/KVXMenuBarCell.h"
#include "foundation/KVXNumberFormatter.h"

namespace vantrel {

class KVXNumericMenuBarCell : public KVXMenuBarCell {
public:
    enum DisplayStyle { TextStyle = 0, BarStyle = 1, PieStyle = 2 };
    // The detail of each style in the configuration code; text first, as the
    // style an unknown one writes.
    static constexpr std::array<KVXCellDetailCode, 3> kDetailCodes{{
        {"T", TextStyle},
        {"B", BarStyle},
        {"P", PieStyle},
    }};

    KVXNumericMenuBarCell();
    std::unique_ptr<KVXMenuBarCell> copy() const override;
    // A cell of the detail's style; none for a detail not in the table.
    static std::unique_ptr<KVXNumericMenuBarCell> initWithDetailStringCode(std::string_view detail);

    void drawWithFrame(KVXCanvas& canvas, const KVXRect& frame) override;
    std::string stringCode() const override;
    static constexpr std::string_view kClassName = "KVXNumericMenuBarCell";
    std::string className() const override { return std::string(kClassName); }

    double doubleValue() const { return doubleValue_; }
    void setDoubleValue(double value);
    int displayStyle() const { return displayStyle_; }
    void setDisplayStyle(int style);

    std::string stringForValue(double value) const;
    std::string valueAsString() const { return stringForValue(doubleValue_); }
    void recomputeWidth();

    // Bars and pies are pictures, the text style a number.
    CompactRank compactRank() const override;
    // The percentage as the strip shows it.
    std::string plainText() const override { return singleLine(valueAsString()); }
    // The percentage in whole percents.
    std::string compactText() const override;

    // Class-wide: the shared percent formatter (at most 1 fraction digit,
    // width 6; with fraction digits suppressed 0 and 4).
    static KVXNumberFormatter& percentFormatter();
    static void setSuppressesFractionDigits(bool suppresses);
    // Class-wide bar width factor, 0.5 to 2.0; other values are ignored.
    static double barChartWidthScalingFactor();
    static void setBarChartWidthScalingFactor(double factor);

private:
    KVXNumericMenuBarCell(const KVXNumericMenuBarCell&) = default;

    double doubleValue_ = 0;
    int displayStyle_ = TextStyle;
};

}  // namespace vantrel
