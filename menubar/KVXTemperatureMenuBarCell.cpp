/*
 * Shows one temperature, stored in Celsius and written in a unit and number format shared by every
 * cell of this class. presentedValue converts and formats the value for both texts: the full text
 * uses the shared formatter, and the compact text uses a whole-degree copy of it. The width is
 * measured from a fixed pattern, so it stays the same whatever the value or unit.
 */
#include "menubar/KVXTemperatureMenuBarCell.h"

#include "foundation/KVXUTF8.h"
#include "menubar/KVXCanvas.h"

namespace vantrel {

static_assert(isOneToOne(KVXTemperatureMenuBarCell::kDetailCodes));

namespace {

// A function-local static, so one unit holds for all cells; it is 0 (Celsius) until set.
int& unitSetting() {
    static int unit = 0;
    return unit;
}

}  // namespace

KVXNumberFormatter& KVXTemperatureMenuBarCell::decimalFormatter() {
    // Built once on first use, and every cell formats through this one instance.
    static KVXNumberFormatter formatter = [] {
        KVXNumberFormatter f(KVXNumberFormatter::Style::Decimal);
        f.setMaximumFractionDigits(1);
        f.setFormatWidth(5);
        f.setPaddingCharacter(" ");
        return f;
    }();
    return formatter;
}

// Changes the shared formatter for all cells. Widths already computed change only when
// recomputeWidth runs again.
void KVXTemperatureMenuBarCell::setSuppressesFractionDigits(bool suppresses) {
    decimalFormatter().setMaximumFractionDigits(suppresses ? 0 : 1);
    decimalFormatter().setFormatWidth(suppresses ? 3 : 5);
}

int KVXTemperatureMenuBarCell::temperatureUnit() { return unitSetting(); }
void KVXTemperatureMenuBarCell::setTemperatureUnit(int unit) { unitSetting() = unit; }

KVXTemperatureMenuBarCell::KVXTemperatureMenuBarCell() { recomputeWidth(); }

// The copy constructor is private, so make_unique cannot reach it.
std::unique_ptr<KVXMenuBarCell> KVXTemperatureMenuBarCell::copy() const {
    return std::unique_ptr<KVXMenuBarCell>(new KVXTemperatureMenuBarCell(*this));
}

std::unique_ptr<KVXTemperatureMenuBarCell> KVXTemperatureMenuBarCell::initWithDetailStringCode(std::string_view) {
    return std::make_unique<KVXTemperatureMenuBarCell>();
}

std::string KVXTemperatureMenuBarCell::stringCode() const {
    return stringCodeWithDetail(detailCodeForStyle(kDetailCodes, 0));
}

void KVXTemperatureMenuBarCell::setCentigradeValue(double value) {
    centigradeValue_ = value;
    recomputeWidth();
}

std::string KVXTemperatureMenuBarCell::stringForValue(double centigrade) const {
    return presentedValue(centigrade, decimalFormatter());
}

std::string KVXTemperatureMenuBarCell::compactText() const {
    // This is a copy, so dropping the fraction digits and padding here leaves the shared formatter
    // unchanged.
    KVXNumberFormatter whole = decimalFormatter();
    whole.setMaximumFractionDigits(0);
    whole.setFormatWidth(0);
    return presentedValue(centigradeValue_, whole);
}

std::string KVXTemperatureMenuBarCell::presentedValue(double centigrade, const KVXNumberFormatter& formatter) const {
    // The comparison is exact, so only the marker value itself counts as missing.
    if (centigrade == kMissingReading) return "---";
    auto withUnit = [&](double value, char32_t unit) { return formatter.stringFromNumber(value) + encodeUTF8(unit); };
    switch (unitSetting()) {
        case 1:
        case 4:
            // Example: 20 °C gives 68 in Fahrenheit and 293.15 in Kelvin.
            return withUnit(centigrade * 9.0 / 5.0 + 32.0, U'\u2109');
        case 2:
            return withUnit(centigrade + 273.15, U'K');
        default:
            return withUnit(centigrade, U'\u2103');
    }
}

std::string KVXTemperatureMenuBarCell::stringForPresentedValueUnit(double value, char32_t unit) const {
    return decimalFormatter().stringFromNumber(value) + encodeUTF8(unit);
}

// Measures 888.8 followed by "W", formatted with the current formatter, in the menu-bar font at
// the cell's height less 8. The width therefore does not follow the value or the unit.
void KVXTemperatureMenuBarCell::recomputeWidth() {
    setWidth(KVXTextMeasurer::current().advanceOfString(stringForPresentedValueUnit(888.8, U'W'),
                                                        KVXFont::menuBarFontOfSize(height() - 8)));
}

void KVXTemperatureMenuBarCell::drawWithFrame(KVXCanvas& canvas, const KVXRect& frame) {
    const KVXFont font = KVXFont::menuBarFontOfSize(frame.height() - 8);
    const std::string text = valueAsString();
    const double textWidth = canvas.textMeasurer().advanceOfString(text, font);
    // Right-aligns the text in the frame, 3 points above its bottom. Example: a frame 22 high
    // gives a 14-point font.
    canvas.drawString(text, {frame.minX() + frame.width() - textWidth, frame.minY() + 3}, {font, textColor(), {}});
}

}  // namespace vantrel
