/*
 * Tests for KVXTextPairView, which draws a left and a right text on one row. The tests cover the
 * default state, how optimumWidth adds up, where drawRect places each text, when a setter asks for
 * a redraw, and how struck-through text is built and drawn. FixedTextMeasurerScope and
 * RecordingCanvas stand in for real text metrics and drawing, so every width and position can be
 * checked exactly. Struck text is stored as a styledValue on the side's cell. That styledValue
 * keeps the colour, font and alignment the side had when the strike-through was set.
 */
#include "agent/KVXTextPairView.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "tests/support/FixedTextMeasurer.h"
#include "tests/support/RecordingCanvas.h"

using namespace vantrel;
using vantrel::test::RecordingCanvas;

namespace {

const KVXColor kLabel = KVXColor::systemColor(KVXSystemColor::Label);
const KVXColor kText = KVXColor::systemColor(KVXSystemColor::Text);
const KVXColor kRed = KVXColor::systemColor(KVXSystemColor::Red);

// At 20 points every character of the fixed metrics is 10 points wide and
// lines are 25 points high.
const KVXFont kFont = KVXFont::systemFontOfSize(20);

TEST(KVXTextPairView, StartsEmptyInTheMenuFont) {
    KVXTextPairView view;
    EXPECT_EQ(view.leftTextCell().stringValue, "");
    EXPECT_EQ(view.rightTextCell().stringValue, "");
    EXPECT_EQ(view.leftTextCell().alignment, KVXTextAlignment::Left);
    EXPECT_EQ(view.rightTextCell().alignment, KVXTextAlignment::Right);
    EXPECT_EQ(view.leftTextCell().font, KVXFont::systemFontOfSize(14));
    EXPECT_EQ(view.rightTextCell().font, KVXFont::systemFontOfSize(14));
    EXPECT_EQ(view.leftTextCell().textColor, kLabel);
    EXPECT_EQ(view.rightTextCell().textColor, kText);
    // A new view has no inset from either edge of the row.
    EXPECT_EQ(view.horizontalOffsets(), 0);
}

TEST(KVXTextPairView, OptimumWidthLeavesTenPointsBetweenTheTexts) {
    test::FixedTextMeasurerScope metrics;
    KVXTextPairView view;
    view.setFont(kFont);
    view.setHorizontalOffsets(20);
    view.setLeftStringValue("Load");  // 40 points
    view.setRightStringValue("12%");  // 30 points
    // The total is 20 + 40 + 10 + 30 + 20 = 120: the inset on each side, both text widths, and a
    // 10 point gap between the texts.
    EXPECT_EQ(view.optimumWidth(), 120);

    view.setRightStringValueStrikeThrough("12.5%", true);  // the struck text counts the same way
    // The struck text "12.5%" has five characters, so it is 50 points wide, giving 20 + 40 + 10 +
    // 50 + 20 = 140.
    EXPECT_EQ(view.optimumWidth(), 140);
    view.setFont(KVXFont::systemFontOfSize(10));
    // At size 10 each character is half as wide, so "Load" is 20 and "12.5%" is 25. The 10 point
    // gap and the 20 + 20 insets do not scale with the font.
    EXPECT_EQ(view.optimumWidth(), 40 + 10 + 20 + 25);
}

TEST(KVXTextPairView, DrawsBothTextsFromTheEndsOfTheNarrowedRow) {
    KVXTextPairView view(KVXRect(30, 40, 200, 30));
    view.setFont(kFont);
    view.setHorizontalOffsets(20);
    view.setLeftStringValue("Load");
    view.setRightStringValue("12%");
    view.setRightColor(kRed);

    RecordingCanvas canvas;
    // Drawing takes place in the view's own coordinates, so the frame origin (30, 40) never shows
    // up in the recorded points.
    view.drawRect(canvas, view.bounds());
    const auto runs = canvas.runs();
    ASSERT_EQ(runs.size(), 2u);
    // The line box of 25 points is centred in the 30 points of the row.
    EXPECT_EQ(runs[0].text, "Load");
    // The left text starts at the left inset. Its y is (30 - 25) / 2 = 2.5.
    EXPECT_EQ(runs[0].point, (KVXPoint{20, 2.5}));
    EXPECT_EQ(runs[0].color, kLabel);
    EXPECT_EQ(runs[0].attributes.font, kFont);
    EXPECT_EQ(runs[1].text, "12%");
    // The right text ends at the right inset, so it starts at the row width minus the inset minus
    // its own width: 150.
    EXPECT_EQ(runs[1].point, (KVXPoint{200 - 20 - 30, 2.5}));
    EXPECT_EQ(runs[1].color, kRed);
    // Plain text is drawn with no stroked lines.
    EXPECT_TRUE(canvas.strokes().empty());
}

TEST(KVXTextPairView, EverySetterMarksTheViewForRedrawingUnlessTheValueIsUnchanged) {
    const std::vector<std::pair<const char*, std::function<void(KVXTextPairView&)>>> setters = {
        {"left text", [](KVXTextPairView& v) { v.setLeftStringValue("a"); }},
        {"right text", [](KVXTextPairView& v) { v.setRightStringValue("b"); }},
        {"left colour", [](KVXTextPairView& v) { v.setLeftColor(kRed); }},
        {"right colour", [](KVXTextPairView& v) { v.setRightColor(kRed); }},
        {"font", [](KVXTextPairView& v) { v.setFont(kFont); }},
        {"left plain", [](KVXTextPairView& v) { v.setLeftStringValueStrikeThrough("c", false); }},
        {"left struck", [](KVXTextPairView& v) { v.setLeftStringValueStrikeThrough("c", true); }},
        {"right plain", [](KVXTextPairView& v) { v.setRightStringValueStrikeThrough("d", false); }},
        {"right struck", [](KVXTextPairView& v) { v.setRightStringValueStrikeThrough("d", true); }},
        {"offsets", [](KVXTextPairView& v) { v.setHorizontalOffsets(4); }},
    };
    // Each setter runs on a new view, so its first call always differs from the default values.
    for (const auto& [name, set] : setters) {
        KVXTextPairView view;
        int displays = 0;
        view.setDisplayHandler([&] { ++displays; });
        set(view);
        // A real change asks for exactly one display.
        EXPECT_EQ(displays, 1) << name;
        // A row refreshed with the value it shows (every tick, for most rows) is not drawn again.
        set(view);
        EXPECT_EQ(displays, 1) << name << " again";
    }
}

TEST(KVXTextPairView, AnotherFormOfTheSameTextIsAChange) {
    KVXTextPairView view;
    int displays = 0;
    view.setDisplayHandler([&] { ++displays; });
    view.setRightStringValueStrikeThrough("10.0.0.2", true);
    view.setRightStringValue("10.0.0.2");  // the same text, no longer struck through
    // Turning off the strike-through on the same text still counts as a change, so there is a
    // second display.
    EXPECT_EQ(displays, 2);
    EXPECT_EQ(view.rightTextCell().styledValue, std::nullopt);
    view.setRightStringValueStrikeThrough("10.0.0.2", true);
    view.setRightColor(kRed);
    view.setRightStringValueStrikeThrough("10.0.0.2", true);  // struck in the new colour
    // Counting displays: struck (1), plain (2), struck again (3), new colour (4), struck again
    // (5). The last call counts because the stored styled text still has the old colour.
    EXPECT_EQ(displays, 5);
    EXPECT_EQ(view.rightTextCell().styledValue->color, kRed);
}

TEST(KVXTextPairView, StruckTextTakesTheSidesColourFontAndAlignment) {
    KVXTextPairView view;
    view.setFont(kFont);
    view.setLeftColor(kRed);
    // With no string there is nothing to style, so the result is nullopt.
    EXPECT_EQ(view.strikeThroughStringForStringLeftSide(std::nullopt, true), std::nullopt);
    // With true, the result takes the left side's colour (red, set above), the shared font and
    // left alignment.
    EXPECT_EQ(view.strikeThroughStringForStringLeftSide("eth0", true),
              (KVXStyledText{"eth0", true, kRed, kFont, KVXTextAlignment::Left}));
    // With false, the result takes the right side's default text colour and right alignment
    // instead. Both results are always struck through.
    EXPECT_EQ(view.strikeThroughStringForStringLeftSide("10.0.0.2", false),
              (KVXStyledText{"10.0.0.2", true, kText, kFont, KVXTextAlignment::Right}));

    view.setRightStringValueStrikeThrough("10.0.0.2", false);
    // Setting the right text without a strike stores no styled value.
    EXPECT_EQ(view.rightTextCell().styledValue, std::nullopt);
    view.setRightStringValueStrikeThrough("10.0.0.2", true);
    ASSERT_TRUE(view.rightTextCell().styledValue.has_value());
    EXPECT_TRUE(view.rightTextCell().styledValue->strikeThrough);
    EXPECT_EQ(view.rightTextCell().stringValue, "10.0.0.2");
    // Setting plain text replaces the struck text and clears the styled value.
    view.setRightStringValue("10.0.0.3");
    EXPECT_EQ(view.rightTextCell().styledValue, std::nullopt);
}

TEST(KVXTextPairView, StruckTextIsDrawnWithOneLineThroughIt) {
    KVXTextPairView view(KVXRect(0, 0, 200, 30));
    view.setFont(kFont);
    view.setHorizontalOffsets(20);
    view.setLeftStringValue("Address");
    view.setRightStringValueStrikeThrough("1.2.3", true);  // 50 points
    view.setRightColor(kLabel);                            // the struck text keeps its own colour

    RecordingCanvas canvas;
    view.drawRect(canvas, view.bounds());
    const auto runs = canvas.runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].text, "1.2.3");
    // The x is 200 - 20 - 50 = 130. The struck text stays in kText even though kLabel was set
    // afterwards.
    EXPECT_EQ(runs[1].point, (KVXPoint{130, 2.5}));
    EXPECT_EQ(runs[1].color, kText);

    const auto strokes = canvas.strokes();
    ASSERT_EQ(strokes.size(), 1u);
    EXPECT_EQ(strokes[0].color, kText);
    // The strike-through is one stroke with a line width of 1.
    EXPECT_EQ(strokes[0].path.lineWidth(), 1);
    const auto& line = strokes[0].path.elements();
    ASSERT_EQ(line.size(), 2u);
    // The line runs under the whole 50 point text, from x 130 to 180. It sits at y 15, the middle
    // of the 30 point row.
    EXPECT_EQ(line[0].point, (KVXPoint{130, 15}));
    EXPECT_EQ(line[1].point, (KVXPoint{180, 15}));
}

}  // namespace
