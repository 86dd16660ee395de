/*
 * Checks the text cell's three styles: one line in the 14 point menu bar font, and two lines or
 * vertical letters in smaller bold fonts. For each style it checks the font, the width and where
 * the text is drawn. Widths are the measured text plus 4, with the text drawn 2 points in, unless
 * a fixed width takes over, set either directly or from a maximum string. Tab stops built from a
 * label pattern and a number pattern line up labels, numbers and units in columns, and empty
 * patterns throw.
 */
#include "menubar/KVXTextMenuBarCell.h"

#include <stdexcept>

#include "tests/menubar/CellTestSupport.h"

using namespace vantrel;

namespace {

class KVXTextMenuBarCellTest : public test::CellTest {};

TEST_F(KVXTextMenuBarCellTest, FontsOfTheThreeStyles) {
    KVXTextMenuBarCell cell;
    EXPECT_EQ(cell.font(), KVXFont::menuBarFontOfSize(14));
    cell.setTextStyle(KVXTextMenuBarCell::TwoLines);
    EXPECT_EQ(cell.font(), KVXFont::boldSystemFontOfSize(8));
    cell.setTextStyle(KVXTextMenuBarCell::Vertical);
    // Vertical text uses a bold font of 20 / 3 points, the size on which the letter spacing tested
    // below is based.
    EXPECT_EQ(cell.font(), KVXFont::boldSystemFontOfSize(20.0 / 3));
}

TEST_F(KVXTextMenuBarCellTest, WidthFollowsTheTextOfTheStyle) {
    KVXTextMenuBarCell cell;
    cell.setStringValue("CPU");
    // The width is the measured advance of the text plus 4.
    EXPECT_DOUBLE_EQ(cell.width(), measurer.advanceOfString("CPU", KVXFont::menuBarFontOfSize(14)) + 4);
    cell.setTextStyle(KVXTextMenuBarCell::TwoLines);
    cell.setSecondaryStringValue("MEMORY");
    // With two lines the wider one decides: "MEMORY" here, and "CPU" once the secondary line is
    // just "M".
    EXPECT_DOUBLE_EQ(cell.width(), measurer.advanceOfString("MEMORY", KVXFont::boldSystemFontOfSize(8)) + 4);
    cell.setSecondaryStringValue("M");
    EXPECT_DOUBLE_EQ(cell.width(), measurer.advanceOfString("CPU", KVXFont::boldSystemFontOfSize(8)) + 4);
    cell.setTextStyle(KVXTextMenuBarCell::Vertical);
    // In vertical style the width is that of one "W", not of the text.
    EXPECT_DOUBLE_EQ(cell.width(), measurer.advanceOfString("W", KVXFont::boldSystemFontOfSize(20.0 / 3)) + 4);
}

TEST_F(KVXTextMenuBarCellTest, FixedWidthWinsWhateverTheText) {
    KVXTextMenuBarCell cell;
    cell.setFixedWidth(30);
    for (const char* text : {"", "A", "A MUCH LONGER LABEL THAN THIRTY POINTS"}) {
        cell.setStringValue(text);
        EXPECT_EQ(cell.width(), 30) << text;
    }
    // A fixed width of 0 turns the fixed width off, and the width follows the text again.
    cell.setFixedWidth(0);
    EXPECT_DOUBLE_EQ(cell.width(), measurer.advanceOfString("A MUCH LONGER LABEL THAN THIRTY POINTS", cell.font()) + 4);
}

TEST_F(KVXTextMenuBarCellTest, FixedWidthFromAMaximumString) {
    KVXTextMenuBarCell cell;
    cell.setFixedWidthBasedOnMaximumString("888 KB");
    const double expected = measurer.advanceOfString("888 KB", cell.font()) + 4;
    EXPECT_DOUBLE_EQ(cell.fixedWidth(), expected);
    cell.setStringValue("1");
    EXPECT_DOUBLE_EQ(cell.width(), expected);
    cell.setFixedWidthBasedOnMaximumString("");  // ignored
    EXPECT_DOUBLE_EQ(cell.fixedWidth(), expected);
    cell.setTextStyle(KVXTextMenuBarCell::Vertical);
    cell.setFixedWidthBasedOnMaximumString("ABCDEFG");
    // In vertical style the maximum string is not measured, and the width is that of a "W".
    EXPECT_DOUBLE_EQ(cell.fixedWidth(), measurer.advanceOfString("W", cell.font()) + 4);
}

TEST_F(KVXTextMenuBarCellTest, OneAndTwoLinesAreDrawnAtTheirOrigins) {
    KVXTextMenuBarCell cell;
    cell.setStringValue("NET");
    cell.drawWithFrame(canvas, KVXRect(40, 0, cell.width(), 22));
    cell.setTextStyle(KVXTextMenuBarCell::TwoLines);
    cell.setSecondaryStringValue("OUT");
    cell.drawWithFrame(canvas, KVXRect(40, 0, cell.width(), 22));
    const auto strings = canvas.strings();
    ASSERT_EQ(strings.size(), 2u);
    EXPECT_EQ(strings[0].text, "NET");
    // One line starts 2 points in at y 3. Two lines start at y 1 and are drawn as one string,
    // joined by a newline, in the smaller font.
    EXPECT_EQ(strings[0].point, (KVXPoint{42, 3}));
    EXPECT_EQ(strings[0].attributes.font, KVXFont::menuBarFontOfSize(14));
    EXPECT_EQ(strings[1].text, "NET\nOUT");
    EXPECT_EQ(strings[1].point, (KVXPoint{42, 1}));
    EXPECT_EQ(strings[1].attributes.font, KVXFont::boldSystemFontOfSize(8));
    // The primary line lies above the secondary one.
    const auto runs = canvas.runs();
    // runs[0] is the single line from the first drawing, and the next two come from the two-line
    // drawing.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[1].text, "NET");
    EXPECT_EQ(runs[2].text, "OUT");
    EXPECT_DOUBLE_EQ(runs[2].point.y, 1);
    // The primary line's y is one line height more than the secondary's, so y grows upwards here.
    EXPECT_DOUBLE_EQ(runs[1].point.y, 1 + measurer.lineHeight(KVXFont::boldSystemFontOfSize(8)));
}

struct VerticalCase {
    const char* text;
    std::vector<std::string> letters;
};

class KVXVerticalText : public test::CellTest, public ::testing::WithParamInterface<VerticalCase> {};

TEST_P(KVXVerticalText, FirstLetterAtTheTopAndBlanksBeyondTheEnd) {
    KVXTextMenuBarCell cell;
    cell.setTextStyle(KVXTextMenuBarCell::Vertical);
    cell.setStringValue(GetParam().text);
    cell.drawWithFrame(canvas, KVXRect(10, 0, cell.width(), 22));
    const auto strings = canvas.strings();
    ASSERT_EQ(strings.size(), 3u);
    const double size = 20.0 / 3;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(strings[i].text, GetParam().letters[i]);
        EXPECT_DOUBLE_EQ(strings[i].point.x, 12);
        // Each letter is drawn alone at x 10 + 2. The first has the largest y, and each following
        // one is 0.9 of the font size lower: 1 + 2 * 0.9 * 20/3 = 13, then 7, then 1.
        EXPECT_DOUBLE_EQ(strings[i].point.y, 1 + static_cast<double>(2 - i) * 0.9 * size);
    }
    EXPECT_GT(strings[0].point.y, strings[1].point.y);
    EXPECT_GT(strings[1].point.y, strings[2].point.y);
}

// Exactly three letters are drawn: shorter text is filled with blanks, longer text is cut after
// the third letter, and letters are whole UTF-8 characters.
INSTANTIATE_TEST_SUITE_P(Letters, KVXVerticalText,
                         ::testing::Values(VerticalCase{"CPU", {"C", "P", "U"}}, VerticalCase{"HD", {"H", "D", " "}},
                                           VerticalCase{"", {" ", " ", " "}}, VerticalCase{"NETWORK", {"N", "E", "T"}},
                                           VerticalCase{"\u00C4\u00D6\u00DC", {"\u00C4", "\u00D6", "\u00DC"}}));

TEST_F(KVXTextMenuBarCellTest, TabStopsAlignLabelsNumbersAndUnitsInColumns) {
    KVXTextMenuBarCell cell;
    cell.setTextStyle(KVXTextMenuBarCell::TwoLines);
    cell.setTabStopsForLabelMaximumStringNumberMaximumString("OUT:", "888.8");
    const KVXFont font = cell.font();
    const double L = measurer.advanceOfString("OUT:", font);
    const double N = measurer.advanceOfString("888.8", font);
    const double B = measurer.advanceOfString(" ", font);
    const std::vector<KVXTabStop> expected = {
        {KVXTextAlignment::Right, L}, {KVXTextAlignment::Right, L + N}, {KVXTextAlignment::Left, L + N + B / 2}};
    EXPECT_EQ(cell.outputStyle().tabStops, expected);

    // Each line starts with a tab so that the label, too, is right-aligned.
    cell.setStringValue("\tIN:\t12.5\tKB");
    cell.setSecondaryStringValue("\tOUT:\t3\tMB");
    cell.drawWithFrame(canvas, KVXRect(0, 0, cell.width(), 22));
    const auto runs = canvas.runs();
    // Two lines of label, number and unit give six runs, so the empty text before each leading tab
    // is not among them.
    ASSERT_EQ(runs.size(), 6u);
    // Labels end at L, numbers at L + N, units start at L + N + B / 2 (the
    // text starts 2 points into the cell).
    EXPECT_DOUBLE_EQ(runs[0].point.x + measurer.advanceOfString("IN:", font), 2 + L);
    EXPECT_DOUBLE_EQ(runs[1].point.x + measurer.advanceOfString("12.5", font), 2 + L + N);
    EXPECT_DOUBLE_EQ(runs[2].point.x, 2 + L + N + B / 2);
    EXPECT_DOUBLE_EQ(runs[3].point.x + measurer.advanceOfString("OUT:", font), 2 + L);
    EXPECT_DOUBLE_EQ(runs[4].point.x + measurer.advanceOfString("3", font), 2 + L + N);
    EXPECT_DOUBLE_EQ(runs[5].point.x, 2 + L + N + B / 2);
    // The width is that of the wider line, measured with the tab stops ("MB" is wider than "KB").
    EXPECT_DOUBLE_EQ(cell.width(), L + N + B / 2 + measurer.advanceOfString("MB", font) + 4);
}

TEST_F(KVXTextMenuBarCellTest, EmptyTabPatternsAreProgrammingErrors) {
    KVXTextMenuBarCell cell;
    try {
        cell.setTabStopsForLabelMaximumStringNumberMaximumString("", "888");
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "label pattern must not be empty");
    }
    try {
        cell.setTabStopsForLabelMaximumStringNumberMaximumString("IN:", "");
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "number pattern must not be empty");
    }
    // A refused pattern leaves the tab stops as they were, here still empty.
    EXPECT_TRUE(cell.outputStyle().tabStops.empty());
}

}  // namespace
