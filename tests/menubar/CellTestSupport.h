/*
 * Provides a fixture and drawing-description helpers for the cell tests. CellTest puts back the
 * class-wide cell settings listed in reset before and after each test, so a test that changes them
 * affects no other test. Each test also gets its own measurer scope, measurer and recording
 * canvas. describe turns one recorded stroke or fill into a single comparable string, and
 * describeShapes applies it to a canvas's strokes and fills in recorded order.
 */
#pragma once

// Shared helpers of the cell tests: class-wide settings reset around each
// test, and one-line descriptions of recorded drawing.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXMenuBarCell.h"
#include "menubar/KVXNumericMenuBarCell.h"
#include "menubar/KVXTemperatureMenuBarCell.h"
#include "tests/support/FixedTextMeasurer.h"
#include "tests/support/RecordingCanvas.h"

namespace vantrel::test {

class CellTest : public ::testing::Test {
protected:
    // Resetting in both SetUp and TearDown means a test starts from known values even after a test
    // outside this fixture changed them, and leaves nothing changed for later tests.
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    // Every call here is a static setter or a static formatter, so the value is shared by all
    // cells of that class and a per-cell reset would not undo it.
    static void reset() {
        KVXMenuBarCell::setStatusBarThickness(22);
        KVXNumericMenuBarCell::setBarChartWidthScalingFactor(1.0);
        KVXNumericMenuBarCell::setSuppressesFractionDigits(false);
        KVXNumericMenuBarCell::percentFormatter().setDecimalSeparator(".");
        KVXNumericMenuBarCell::percentFormatter().setGroupingSeparator(",");
        KVXGraphMenuBarCell::setWidthScalingFactor(1.0);
        KVXTemperatureMenuBarCell::setSuppressesFractionDigits(false);
        KVXTemperatureMenuBarCell::setTemperatureUnit(0);
        KVXTemperatureMenuBarCell::decimalFormatter().setDecimalSeparator(".");
        KVXTemperatureMenuBarCell::decimalFormatter().setGroupingSeparator(",");
    }

    // Declared first, so it is constructed before the measurer and canvas and destroyed after
    // them.
    FixedTextMeasurerScope metrics;
    FixedTextMeasurer measurer;
    RecordingCanvas canvas;
};

// The array is indexed by the enum's integer value, so it must list the system colours in the
// enum's order. Any non-system colour prints as plain "RGBA", so tests cannot tell two such
// colours apart. A highlight level of 0.5 on Text reads "Text+0.5".
inline std::string colorName(const KVXColor& c) {
    static const char* names[] = {"Text", "HighlightedMenuText", "Label",         "SecondaryLabel", "TertiaryLabel",
                                  "Grid", "WindowBackground",    "ControlAccent", "Green",          "Red"};
    std::string name = c.isSystemColor() ? names[static_cast<int>(c.systemName())] : "RGBA";
    if (c.highlightLevel() != 0) name += fmt::format("+{:g}", c.highlightLevel());
    return name;
}

// "stroke/fill COLOUR lw=W: ELEMENT ELEMENT ..." with coordinates rounded to
// four decimals.
inline std::string describe(const RecordingCanvas::Operation& op) {
    using Type = KVXBezierPath::Element::Type;
    // Four decimals, then trailing zeros and a bare point are removed: 2.5 gives "2.5000" then
    // "2.5", and 20 gives "20.0000" then "20". A tiny negative such as -0.00001 prints "-0.0000",
    // is cut to "-0" and becomes "0", so the sign of a rounded zero never shows.
    auto n = [](double v) {
        std::string s = fmt::format("{:.4f}", v);
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
        if (s == "-0") s = "0";
        return s;
    };
    // Written as origin and size, not as two corners, e.g. "(2.5,2.5,85,17)".
    auto rect = [&](const KVXRect& r) {
        return fmt::format("({},{},{},{})", n(r.minX()), n(r.minY()), n(r.width()), n(r.height()));
    };
    // Only Stroke is tested; any other kind would be labelled "fill", which is why describeShapes
    // filters before calling.
    std::string s = op.kind == RecordingCanvas::Operation::Kind::Stroke ? "stroke " : "fill ";
    s += colorName(op.color) + " lw=" + n(op.path.lineWidth()) + ":";
    // Each element adds a leading space in path order, giving lines such as "fill Text lw=1:
    // M(2,2) L(2,4) Z".
    for (const auto& e : op.path.elements()) {
        switch (e.type) {
            case Type::MoveTo:
                s += fmt::format(" M({},{})", n(e.point.x), n(e.point.y));
                break;
            case Type::LineTo:
                s += fmt::format(" L({},{})", n(e.point.x), n(e.point.y));
                break;
            case Type::Arc:
                s += fmt::format(" Arc(c={},{} r={} from {} sweep {})", n(e.point.x), n(e.point.y), n(e.radius),
                                 n(e.startAngle), n(e.sweep));
                break;
            case Type::ClosePath:
                s += " Z";
                break;
            case Type::Rect:
                s += " Rect" + rect(e.rect);
                break;
            case Type::RoundedRect:
                s += " RoundRect" + rect(e.rect) + " r=" + n(e.radius);
                break;
            case Type::Oval:
                s += " Oval" + rect(e.rect);
                break;
        }
    }
    return s;
}

// Every other kind of recorded operation is skipped, so the result holds only shapes.
inline std::vector<std::string> describeShapes(const RecordingCanvas& canvas) {
    std::vector<std::string> result;
    for (const auto& op : canvas.operations()) {
        if (op.kind == RecordingCanvas::Operation::Kind::Stroke || op.kind == RecordingCanvas::Operation::Kind::Fill) {
            result.push_back(describe(op));
        }
    }
    return result;
}

}  // namespace vantrel::test
