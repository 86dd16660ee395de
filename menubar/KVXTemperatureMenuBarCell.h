#pragma once

// A temperature in the class-wide unit (Celsius, Fahrenheit or Kelvin).

#include <array>

#include "menubar/KVXCellDetailCode.h"
#include "menubar/KVXMenuBarCell.h"
#include "foundation/KVXNumberFormatter.h"

namespace vantrel {

class KVXTemperatureMenuBarCell : public KVXMenuBarCell {
public:
    // The value that stands for a missing reading (smallest normal double).
    static constexpr double kMissingReading = 2.2250738585072014e-308;
    // The kind has one style: its code writes "N", and any detail reads as it.
    static constexpr std::array<KVXCellDetailCode, 1> kDetailCodes{{{"N", 0}}};

    KVXTemperatureMenuBarCell();
    std::unique_ptr<KVXMenuBarCell> copy() const override;
    // Any detail is accepted.
    static std::unique_ptr<KVXTemperatureMenuBarCell> initWithDetailStringCode(std::string_view detail);

    void drawWithFrame(KVXCanvas& canvas, const KVXRect& frame) override;
    std::string stringCode() const override;
    static constexpr std::string_view kClassName = "KVXTemperatureMenuBarCell";
    std::string className() const override { return std::string(kClassName); }

    double centigradeValue() const { return centigradeValue_; }
    void setCentigradeValue(double value);

    // "---" for a missing reading; otherwise the value in the class-wide unit
    // with its unit character.
    std::string stringForValue(double centigrade) const;
    // The formatted number immediately followed by the unit character.
    std::string stringForPresentedValueUnit(double value, char32_t unit) const;
    std::string valueAsString() const { return stringForValue(centigradeValue_); }
    void recomputeWidth();

    CompactRank compactRank() const override { return CompactRank::Number; }
    std::string plainText() const override { return singleLine(valueAsString()); }
    // The temperature in whole degrees with its unit ("---" when missing).
    std::string compactText() const override;

    // Class-wide: the shared decimal formatter (at most 1 fraction digit,
    // width 5; with fraction digits suppressed 0 and 3).
    static KVXNumberFormatter& decimalFormatter();
    static void setSuppressesFractionDigits(bool suppresses);
    // 1 or 4 Fahrenheit, 2 Kelvin, anything else Celsius.
    static int temperatureUnit();
    static void setTemperatureUnit(int unit);

private:
    KVXTemperatureMenuBarCell(const KVXTemperatureMenuBarCell&) = default;
    // The value in the class-wide unit, formatted with `formatter`, and the
    // unit character.
    std::string presentedValue(double centigrade, const KVXNumberFormatter& formatter) const;

    double centigradeValue_ = 0;
};

}  // namespace vantrel
