/*
 * Checks text layout with a fixed test measurer. It covers where each run of a line lands for left
 * and right tab stops, how multi-line text is sized, and how UTF-8 text is split into characters.
 * It also covers which sweep an arc gets from its angles and direction, and how the radii of a
 * rounded rectangle are limited.
 */
#include <gtest/gtest.h>

#include "foundation/KVXUTF8.h"
#include "menubar/KVXBezierPath.h"
#include "menubar/KVXTextMeasurer.h"
#include "tests/support/FixedTextMeasurer.h"

using namespace vantrel;

namespace {

// Font size 10: characters 5 wide, blanks 2.5, "W" and "M" 9.
const KVXFont kFont = KVXFont::menuBarFontOfSize(10);

struct LayoutCase {
    const char* text;
    std::vector<KVXTabStop> stops;
    std::vector<std::pair<std::string, double>> runs;  // text and x of each run of the first line
};

class KVXTextLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(KVXTextLayout, PlacesRunsAtTheirTabStops) {
    test::FixedTextMeasurer measurer;
    KVXParagraphStyle style;
    style.tabStops = GetParam().stops;
    const auto lines = layOutText(GetParam().text, kFont, style, measurer);
    ASSERT_FALSE(lines.empty());
    std::vector<std::pair<std::string, double>> runs;
    for (const auto& run : lines[0].runs) runs.emplace_back(run.text, run.x);
    EXPECT_EQ(runs, GetParam().runs);
}

using R = KVXTextAlignment;

// At a right stop at 20, "bc" is 10 wide and so starts at 10, while "abc" ends at 15 and "defgh"
// (25 wide) cannot end at 20, so it starts at 15. Without stops a tab is a 2.5 blank: "ab" is 10
// wide, plus 2.5 gives 12.5. In the last case "x" ends at stop 10 (x 5), "y" ends at 30 (x 25) and
// "z" starts at 31.25.
INSTANTIATE_TEST_SUITE_P(
    Cases, KVXTextLayout,
    ::testing::Values(LayoutCase{"abc", {}, {{"abc", 0}}}, LayoutCase{"a\tb", {{R::Left, 20}}, {{"a", 0}, {"b", 20}}},
                      LayoutCase{"a\tbc", {{R::Right, 20}}, {{"a", 0}, {"bc", 10}}},
                      // A run wider than the room before a right stop starts where the text ends.
                      LayoutCase{"abc\tdefgh", {{R::Right, 20}}, {{"abc", 0}, {"defgh", 15}}},
                      // Stops behind the text so far are skipped; without one left a tab is a blank.
                      LayoutCase{"abcde\tf", {{R::Left, 10}, {R::Left, 30}}, {{"abcde", 0}, {"f", 30}}},
                      LayoutCase{"ab\tc", {}, {{"ab", 0}, {"c", 12.5}}},
                      LayoutCase{"\tx\ty\tz",
                                 {{R::Right, 10}, {R::Right, 30}, {R::Left, 31.25}},
                                 {{"", 0}, {"x", 5}, {"y", 25}, {"z", 31.25}}}));

TEST(KVXTextMeasurer, SizeCoversEveryLine) {
    test::FixedTextMeasurer measurer;
    const KVXSize size = measurer.sizeOfString("ab\nabcd\n", kFont);
    EXPECT_EQ(size.width, 20);
    // The trailing newline gives an empty third line, so the height is three lines of 12.5, and
    // the width is that of "abcd", 4 * 5 = 20.
    EXPECT_EQ(size.height, 3 * 12.5);
    // Each character is a whole UTF-8 sequence, of one, two and three bytes here, while the
    // invalid byte 0xff becomes a character of its own.
    EXPECT_EQ(splitIntoCharacters("a\u00E9\u2109\xff"), (std::vector<std::string>{"a", "\u00E9", "\u2109", "\xff"}));
}

struct ArcCase {
    double start, end;
    bool clockwise;
    double sweep;
};

class KVXBezierPathArc : public ::testing::TestWithParam<ArcCase> {};

TEST_P(KVXBezierPathArc, SweepFollowsTheDirection) {
    KVXBezierPath path;
    path.appendArc({0, 0}, 1, GetParam().start, GetParam().end, GetParam().clockwise);
    ASSERT_EQ(path.elements().size(), 2u);
    EXPECT_EQ(path.elements()[0].type, KVXBezierPath::Element::Type::MoveTo);
    EXPECT_DOUBLE_EQ(path.elements()[1].sweep, GetParam().sweep);
}

// Counter-clockwise sweeps are positive and clockwise ones negative, wrapping through 0: 350 to 10
// gives +20 and 70 to 110 clockwise gives -320. Equal angles give 0, while 90 to -270 clockwise
// gives a full -360.
INSTANTIATE_TEST_SUITE_P(Cases, KVXBezierPathArc,
                         ::testing::Values(ArcCase{0, 360, false, 360}, ArcCase{180, 360, false, 180},
                                           ArcCase{90, 90, true, 0}, ArcCase{90, -270, true, -360},
                                           ArcCase{70, 110, true, -320}, ArcCase{90, -138.24, true, -228.24},
                                           ArcCase{350, 10, false, 20}, ArcCase{10, 350, true, -20}));

TEST(KVXBezierPath, RoundedRectRadiiAreLimitedToHalfTheSides) {
    const auto path = KVXBezierPath::roundedRect(KVXRect(0, 0, 10, 2), 3, 3);
    EXPECT_EQ(path.elements()[0].radius, 3);
    // Each radius is capped at half its side: the height of 2 limits radiusY to 1, while the width
    // of 10 leaves radius 3.
    EXPECT_EQ(path.elements()[0].radiusY, 1);
    // The oval's bounds end at y 2 + 6 = 8.
    EXPECT_EQ(KVXBezierPath::oval(KVXRect(1, 2, 4, 6)).bounds().maxY(), 8);
}

}  // namespace
