/*
 * Stores a fraction and a display style, and recomputes the cell's width whenever either changes.
 * The text style uses one percent formatter shared by every numeric cell, and bars use one
 * class-wide width factor. Changing either setting therefore affects all cells, but a cell's
 * stored width changes only at its next recompute. kDetailCodes maps styles to code details in
 * both directions.
 */
#include "menubar/KVXNumericMenuBarCell.h"

#include <algorithm>

#include "menubar/KVXCanvas.h"

namespace vantrel {

static_assert(isOneToOne(KVXNumericMenuBarCell::kDetailCodes));

namespace {

// A function-local static, created on first use and starting at 1.0.
double& barFactor() {
    static double factor = 1.0;
    return factor;
}

}  // namespace

KVXNumberFormatter& KVXNumericMenuBarCell::percentFormatter() {
    // Built once, on the first call; setSuppressesFractionDigits later changes this same shared
    // object.
    static KVXNumberFormatter formatter = [] {
        KVXNumberFormatter f(KVXNumberFormatter::Style::Percent);
        f.setMaximumFractionDigits(1);
        f.setFormatWidth(6);
        f.setPaddingCharacter(" ");
        return f;
    }();
    return formatter;
}

void KVXNumericMenuBarCell::setSuppressesFractionDigits(bool suppresses) {
    percentFormatter().setMaximumFractionDigits(suppresses ? 0 : 1);
    percentFormatter().setFormatWidth(suppresses ? 4 : 6);
}

double KVXNumericMenuBarCell::barChartWidthScalingFactor() { return barFactor(); }

void KVXNumericMenuBarCell::setBarChartWidthScalingFactor(double factor) {
    // Values outside 0.5 to 2.0, and NaN, which fails both tests, leave the factor unchanged.
    if (factor >= 0.5 && factor <= 2.0) barFactor() = factor;
}

KVXNumericMenuBarCell::KVXNumericMenuBarCell() { recomputeWidth(); }

std::unique_ptr<KVXMenuBarCell> KVXNumericMenuBarCell::copy() const {
    return std::unique_ptr<KVXMenuBarCell>(new KVXNumericMenuBarCell(*this));
}

std::unique_ptr<KVXNumericMenuBarCell> KVXNumericMenuBarCell::initWithDetailStringCode(std::string_view detail) {
    const std::optional<int> style = styleForDetailCode(kDetailCodes, detail);
    // A detail missing from the table gives null, which the factory logs as invalid detail
    // parameters.
    if (!style) return nullptr;
    auto cell = std::make_unique<KVXNumericMenuBarCell>();
    cell->setDisplayStyle(*style);
    return cell;
}

std::string KVXNumericMenuBarCell::stringCode() const {
    return stringCodeWithDetail(detailCodeForStyle(kDetailCodes, displayStyle_));
}

void KVXNumericMenuBarCell::setDoubleValue(double value) {
    doubleValue_ = value;
    recomputeWidth();
}

void KVXNumericMenuBarCell::setDisplayStyle(int style) {
    displayStyle_ = style;
    recomputeWidth();
}

std::string KVXNumericMenuBarCell::stringForValue(double value) const {
    return percentFormatter().stringFromNumber(value);
}

KVXMenuBarCell::CompactRank KVXNumericMenuBarCell::compactRank() const {
    return displayStyle_ == BarStyle || displayStyle_ == PieStyle ? CompactRank::Picture : CompactRank::Number;
}

std::string KVXNumericMenuBarCell::compactText() const {
    // Works on a copy, so the shared formatter keeps its fraction digits and padding width; 0.437
    // is formatted with no fraction digits and no padding.
    KVXNumberFormatter whole = percentFormatter();
    whole.setMaximumFractionDigits(0);
    whole.setFormatWidth(0);
    return whole.stringFromNumber(doubleValue_);
}

void KVXNumericMenuBarCell::recomputeWidth() {
    const double h = height();
    switch (displayStyle_) {
        case BarStyle:
            // Bars are 0.67 of the height times the factor: height 22 with factor 1.5 gives about
            // 22.1.
            setWidth(h * 0.67 * barFactor());
            break;
        case PieStyle:
            setWidth(h);
            break;
        default:
            // Measured on the text for 1.0 rather than the current value, so the width stays put
            // as the value changes.
            setWidth(
                KVXTextMeasurer::current().advanceOfString(stringForValue(1.0), KVXFont::menuBarFontOfSize(h - 8)));
            break;
    }
}

void KVXNumericMenuBarCell::drawWithFrame(KVXCanvas& canvas, const KVXRect& frame) {
    const double x = frame.minX(), y = frame.minY(), w = frame.width(), h = frame.height();
    const KVXColor color = textColor();
    // Clamped to 0 to 1 for drawing only; the stored value, and the text drawn from it, stay
    // unclamped.
    const double value = std::clamp(doubleValue_, 0.0, 1.0);
    switch (displayStyle_) {
        case BarStyle: {
            const KVXRect r(x + 0.125 * w, y + 0.1 * h, 0.75 * w, 0.8 * h);
            KVXBezierPath outline = KVXBezierPath::roundedRect(r, h / 10, h / 10);
            outline.setLineWidth(h / 15);
            canvas.stroke(outline, color);
            KVXBezierPath level =
                KVXBezierPath::roundedRect(KVXRect(r.minX(), r.minY(), r.width(), 0.8 * h * value), h / 10, h / 10);
            level.setLineWidth(h / 15);
            canvas.fill(level, color);
            break;
        }
        case PieStyle: {
            // Both sides and both offsets come from w so the pie stays round; recomputeWidth makes
            // w equal h for this style.
            const KVXRect square(x + 0.1 * w, y + 0.1 * w, 0.8 * w, 0.8 * w);
            KVXBezierPath circle = KVXBezierPath::oval(square);
            circle.setLineWidth(h / 15);
            canvas.stroke(circle, color);
            const KVXPoint centre{square.minX() + square.width() / 2, square.minY() + square.height() / 2};
            KVXBezierPath sector;
            sector.setLineWidth(h / 15);
            sector.moveTo(centre);
            // The arc runs from 90° to 90° − 360° × value; a value of 0.25 ends at 0°, a quarter
            // of the disc.
            sector.appendArc(centre, 0.4 * w, 90.0, 90.0 - 360.0 * value, true);
            sector.closePath();
            canvas.fill(sector, color);
            break;
        }
        default: {
            const KVXFont font = KVXFont::menuBarFontOfSize(h - 8);
            const std::string text = valueAsString();
            const double textWidth = canvas.textMeasurer().advanceOfString(text, font);
            // Right-aligned against the frame's edge, 3 points in from its minimum y.
            canvas.drawString(text, {x + w - textWidth, y + 3}, {font, color, {}});
            break;
        }
    }
}

}  // namespace vantrel
