/*
 * Checks the "Class:Detail" string codes that name menu-bar cells. Accepted codes must survive a
 * round trip through newMenuBarCellForStringCode and stringCode, for the cell and its copy,
 * without logging. Each refused code must give null and exactly one log line whose text is pinned
 * here. Temperature and spacer cells take any detail. Further tests check that copy carries each
 * field, that out-of-range styles write a default detail, and that log lines from bad codes stay
 * short, single and limited per window.
 */
#include <gtest/gtest.h>

#include "foundation/KVXLog.h"
#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXMenuBarCell.h"
#include "menubar/KVXNumericMenuBarCell.h"
#include "menubar/KVXSpacerMenuBarCell.h"
#include "menubar/KVXStateMenuBarCell.h"
#include "menubar/KVXTemperatureMenuBarCell.h"
#include "menubar/KVXTextMenuBarCell.h"
#include "tests/support/FixedTextMeasurer.h"

using namespace vantrel;

namespace {

// One accepted code and the class name the new cell must report.
struct AcceptedCode {
    const char* code;
    const char* className;
};

// Gives each parameter its own fixture, so a fresh measurer scope surrounds each accepted code.
class KVXMenuBarCellCode : public ::testing::TestWithParam<AcceptedCode> {
protected:
    test::FixedTextMeasurerScope metrics;
};

TEST_P(KVXMenuBarCellCode, ParsesAndWritesBackUnchanged) {
    KVXLogCapture log;
    auto cell = KVXMenuBarCell::newMenuBarCellForStringCode(GetParam().code);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->className(), GetParam().className);
    // The parsed cell must write back exactly the code it was made from, so each accepted detail
    // maps both ways.
    EXPECT_EQ(cell->stringCode(), GetParam().code);
    // A copy writes the same code again.
    EXPECT_EQ(cell->copy()->stringCode(), GetParam().code);
    // An accepted code must log nothing.
    EXPECT_TRUE(log.lines().empty());
}

// Lists the accepted detail per kind: text N, 2 and V; numeric T, B and P; state B and T; graph a
// digit 1 or 2 followed by N or O.
INSTANTIATE_TEST_SUITE_P(EveryAcceptedDetail, KVXMenuBarCellCode,
                         ::testing::Values(AcceptedCode{"KVXTextMenuBarCell:N", "KVXTextMenuBarCell"},
                                           AcceptedCode{"KVXTextMenuBarCell:2", "KVXTextMenuBarCell"},
                                           AcceptedCode{"KVXTextMenuBarCell:V", "KVXTextMenuBarCell"},
                                           AcceptedCode{"KVXNumericMenuBarCell:T", "KVXNumericMenuBarCell"},
                                           AcceptedCode{"KVXNumericMenuBarCell:B", "KVXNumericMenuBarCell"},
                                           AcceptedCode{"KVXNumericMenuBarCell:P", "KVXNumericMenuBarCell"},
                                           AcceptedCode{"KVXStateMenuBarCell:B", "KVXStateMenuBarCell"},
                                           AcceptedCode{"KVXStateMenuBarCell:T", "KVXStateMenuBarCell"},
                                           AcceptedCode{"KVXGraphMenuBarCell:1N", "KVXGraphMenuBarCell"},
                                           AcceptedCode{"KVXGraphMenuBarCell:1O", "KVXGraphMenuBarCell"},
                                           AcceptedCode{"KVXGraphMenuBarCell:2N", "KVXGraphMenuBarCell"},
                                           AcceptedCode{"KVXGraphMenuBarCell:2O", "KVXGraphMenuBarCell"},
                                           AcceptedCode{"KVXTemperatureMenuBarCell:N", "KVXTemperatureMenuBarCell"},
                                           AcceptedCode{"KVXSpacerMenuBarCell:N", "KVXSpacerMenuBarCell"}));

// Shows what some letters mean: V is the vertical text style, P the pie style, state T the signal
// colours, and graph 2O both the secondary series and opposed graphs.
TEST(KVXMenuBarCellCodes, DetailsSetTheKindsStyles) {
    test::FixedTextMeasurerScope metrics;
    auto text = KVXMenuBarCell::newMenuBarCellForStringCode("KVXTextMenuBarCell:V");
    EXPECT_EQ(dynamic_cast<KVXTextMenuBarCell&>(*text).textStyle(), KVXTextMenuBarCell::Vertical);
    auto pie = KVXMenuBarCell::newMenuBarCellForStringCode("KVXNumericMenuBarCell:P");
    EXPECT_EQ(dynamic_cast<KVXNumericMenuBarCell&>(*pie).displayStyle(), KVXNumericMenuBarCell::PieStyle);
    auto signal = KVXMenuBarCell::newMenuBarCellForStringCode("KVXStateMenuBarCell:T");
    EXPECT_EQ(dynamic_cast<KVXStateMenuBarCell&>(*signal).displayStyle(), KVXStateMenuBarCell::SignalColors);
    auto graph = KVXMenuBarCell::newMenuBarCellForStringCode("KVXGraphMenuBarCell:2O");
    auto& g = dynamic_cast<KVXGraphMenuBarCell&>(*graph);
    EXPECT_TRUE(g.usesSecondaryGraph());
    EXPECT_TRUE(g.showsOpposedGraphs());
    auto single = KVXMenuBarCell::newMenuBarCellForStringCode("KVXGraphMenuBarCell:1N");
    EXPECT_FALSE(dynamic_cast<KVXGraphMenuBarCell&>(*single).usesSecondaryGraph());
    EXPECT_FALSE(dynamic_cast<KVXGraphMenuBarCell&>(*single).showsOpposedGraphs());
}

struct RefusedCode {
    std::string code;
    std::string line;
};

class KVXMenuBarCellRefusedCode : public ::testing::TestWithParam<RefusedCode> {};

// A refused code logs exactly one line, so one bad code never floods the log.
TEST_P(KVXMenuBarCellRefusedCode, LogsItsLineAndGivesNoCell) {
    KVXLogCapture log;
    EXPECT_EQ(KVXMenuBarCell::newMenuBarCellForStringCode(GetParam().code), nullptr);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], GetParam().line);
}

// Builds the message for a code whose overall shape is rejected.
std::string invalidCode(const std::string& code) {
    return "KVXMenuBarCell: found invalid code '" + code + "' to create menu-bar cell.\n";
}
// Builds the message for a known class whose detail is rejected.
std::string invalidDetail(const std::string& detail, const std::string& cls) {
    return "KVXMenuBarCell: invalid detail parameters '" + detail + "' to create menu-bar cell of class '" + cls +
           "'.\n";
}

// The cases cover a missing colon, a second colon, empty names, unknown classes (the base class
// and a lower-case name count as unknown, so the class match is case-sensitive) and bad details.
// The bad details are a lower-case letter, extra letters, an empty detail, a graph digit other
// than 1 or 2, and a graph letter other than N or O.
INSTANTIATE_TEST_SUITE_P(
    Refused, KVXMenuBarCellRefusedCode,
    ::testing::Values(
        RefusedCode{"KVXTextMenuBarCell", invalidCode("KVXTextMenuBarCell")},
        RefusedCode{"KVXTextMenuBarCell:N:N", invalidCode("KVXTextMenuBarCell:N:N")},
        RefusedCode{"::", invalidCode("::")},
        RefusedCode{"KVXClockMenuBarCell:N",
                    "KVXMenuBarCell: application does not implement menu-bar cells of class 'KVXClockMenuBarCell'.\n"},
        RefusedCode{"KVXMenuBarCell:N",
                    "KVXMenuBarCell: application does not implement menu-bar cells of class 'KVXMenuBarCell'.\n"},
        RefusedCode{"kvxtextmenubarcell:N",
                    "KVXMenuBarCell: application does not implement menu-bar cells of class 'kvxtextmenubarcell'.\n"},
        RefusedCode{"KVXNumericMenuBarCell:t", invalidDetail("t", "KVXNumericMenuBarCell")},
        RefusedCode{"KVXNumericMenuBarCell:TB", invalidDetail("TB", "KVXNumericMenuBarCell")},
        RefusedCode{"KVXTextMenuBarCell:", invalidDetail("", "KVXTextMenuBarCell")},
        RefusedCode{"KVXTextMenuBarCell:n", invalidDetail("n", "KVXTextMenuBarCell")},
        RefusedCode{"KVXStateMenuBarCell:P", invalidDetail("P", "KVXStateMenuBarCell")},
        RefusedCode{"KVXGraphMenuBarCell:1", invalidDetail("1", "KVXGraphMenuBarCell")},
        RefusedCode{"KVXGraphMenuBarCell:2NO", invalidDetail("2NO", "KVXGraphMenuBarCell")},
        RefusedCode{"KVXGraphMenuBarCell:3N", invalidDetail("3N", "KVXGraphMenuBarCell")},
        RefusedCode{"KVXGraphMenuBarCell:1X", invalidDetail("1X", "KVXGraphMenuBarCell")},
        RefusedCode{"KVXGraphMenuBarCell:1n", invalidDetail("1n", "KVXGraphMenuBarCell")},
        RefusedCode{"KVXGraphMenuBarCell:", invalidDetail("", "KVXGraphMenuBarCell")}));

// Unlike "::", the empty code is refused without a log line.
TEST(KVXMenuBarCellCodes, EmptyCodeGivesNoCellSilently) {
    KVXLogCapture log;
    EXPECT_EQ(KVXMenuBarCell::newMenuBarCellForStringCode(""), nullptr);
    EXPECT_TRUE(log.lines().empty());
}

// Any detail, even an empty one, is accepted for these two kinds and written back as N, so only
// ":N" round-trips unchanged.
TEST(KVXMenuBarCellCodes, TemperatureAndSpacerAcceptAnyDetailAndWriteN) {
    test::FixedTextMeasurerScope metrics;
    for (const char* detail : {"", "N", "x", "anything at all", "2O"}) {
        for (const std::string cls : {"KVXTemperatureMenuBarCell", "KVXSpacerMenuBarCell"}) {
            auto cell = KVXMenuBarCell::newMenuBarCellForStringCode(cls + ":" + detail);
            ASSERT_NE(cell, nullptr) << cls << ":" << detail;
            EXPECT_EQ(cell->stringCode(), cls + ":N");
        }
    }
}

// Style numbers outside the known ones are still stored, but the code falls back to each kind's
// default letter: N, T and B.
TEST(KVXMenuBarCellCodes, StylesOutsideTheCodesWriteTheKindsDefaultDetail) {
    test::FixedTextMeasurerScope metrics;
    KVXTextMenuBarCell text;
    KVXNumericMenuBarCell numeric;
    KVXStateMenuBarCell state;
    for (int style : {-1, 3, 7}) {
        text.setTextStyle(style);
        numeric.setDisplayStyle(style);
        state.setDisplayStyle(style);
        EXPECT_EQ(text.stringCode(), "KVXTextMenuBarCell:N") << style;
        EXPECT_EQ(numeric.stringCode(), "KVXNumericMenuBarCell:T") << style;
        EXPECT_EQ(state.stringCode(), "KVXStateMenuBarCell:B") << style;
    }
}

// The base cell writes no detail part, and its size defaults to a square of the status bar
// thickness.
TEST(KVXMenuBarCellCodes, BaseCellWritesItsClassNameAloneAndIsAsWideAsHigh) {
    KVXMenuBarCell cell;
    EXPECT_EQ(cell.stringCode(), "KVXMenuBarCell");
    EXPECT_EQ(cell.height(), KVXMenuBarCell::statusBarThickness());
    EXPECT_EQ(cell.width(), cell.height());
    EXPECT_EQ(cell.offset(), 0);
    EXPECT_FALSE(cell.isHighlighted());
    EXPECT_NE(KVXMenuBarCell::initWithDetailStringCode("whatever"), nullptr);
}

// Sets fields of each kind, copies the cell, and expects every one of those fields on the copy.
// For the graph, the original changes after copying, so a history shared with the copy would show
// through.
TEST(KVXMenuBarCellCodes, CopiesCopyEveryField) {
    test::FixedTextMeasurerScope metrics;
    KVXTextMenuBarCell text;
    text.setHeight(24);
    text.setTextStyle(KVXTextMenuBarCell::TwoLines);
    text.setStringValue("IN");
    text.setSecondaryStringValue("OUT");
    text.setTabStopsForLabelMaximumStringNumberMaximumString("IN", "999");
    text.setOffset(17);
    text.setIsHighlighted(true);
    auto copy = text.copy();
    auto& t = dynamic_cast<KVXTextMenuBarCell&>(*copy);
    EXPECT_EQ(t.height(), 24);
    EXPECT_EQ(t.width(), text.width());
    EXPECT_EQ(t.offset(), 17);
    EXPECT_TRUE(t.isHighlighted());
    EXPECT_EQ(t.stringValue(), "IN");
    EXPECT_EQ(t.secondaryStringValue(), "OUT");
    EXPECT_EQ(t.textStyle(), KVXTextMenuBarCell::TwoLines);
    EXPECT_EQ(t.outputStyle(), text.outputStyle());

    KVXGraphMenuBarCell graph;
    graph.setCapacity(5);
    graph.setUsesSecondaryGraph(true);
    graph.addNewValueSecondaryValue(3, 4);
    auto graphCopy = graph.copy();
    auto& g = dynamic_cast<KVXGraphMenuBarCell&>(*graphCopy);
    graph.addNewValueSecondaryValue(9, 9);  // the copy's history is its own
    EXPECT_EQ(g.capacity(), 5u);
    EXPECT_EQ(g.bufferedGraph().historyValues()[0], 3.0f);
    EXPECT_EQ(g.bufferedGraph().historyValues()[1], 0.0f);
    EXPECT_EQ((*g.bufferedGraph().secondaryHistoryValues())[0], 4.0f);
    EXPECT_EQ(g.bufferedGraph().currentIndex(), 1u);

    KVXStateMenuBarCell state;
    state.setActivityState(2);
    state.setUsesUpDownStyle(true);
    state.setDisplayStyle(KVXStateMenuBarCell::SignalColors);
    auto stateCopy = state.copy();
    auto& s = dynamic_cast<KVXStateMenuBarCell&>(*stateCopy);
    EXPECT_EQ(s.activityState(), 2);
    EXPECT_TRUE(s.usesUpDownStyle());
    EXPECT_EQ(s.displayStyle(), KVXStateMenuBarCell::SignalColors);

    KVXNumericMenuBarCell numeric;
    numeric.setDisplayStyle(KVXNumericMenuBarCell::PieStyle);
    numeric.setDoubleValue(0.25);
    auto numericCopy = numeric.copy();
    EXPECT_EQ(dynamic_cast<KVXNumericMenuBarCell&>(*numericCopy).doubleValue(), 0.25);
    EXPECT_EQ(dynamic_cast<KVXNumericMenuBarCell&>(*numericCopy).displayStyle(), KVXNumericMenuBarCell::PieStyle);

    KVXTemperatureMenuBarCell temperature;
    temperature.setCentigradeValue(41.5);
    EXPECT_EQ(dynamic_cast<KVXTemperatureMenuBarCell&>(*temperature.copy()).centigradeValue(), 41.5);

    KVXSpacerMenuBarCell spacer;
    spacer.setIsShowingLayoutFrame(true);
    EXPECT_TRUE(dynamic_cast<KVXSpacerMenuBarCell&>(*spacer.copy()).isShowingLayoutFrame());
}

}  // namespace

// Bad codes must not make huge or multi-line log entries. The four cases are a 1 MiB code with no
// colon, a known class with a 1 MiB detail, a 1 MiB unknown class, and a class name holding a
// newline.
TEST(KVXMenuBarCellCodes, BadCodesInBulkLogBoundedShortLines) {
    KVXLogCapture log;
    const std::string huge(1 << 20, 'Q');
    const std::string codes[] = {huge, "KVXTextMenuBarCell:" + huge, huge + ":N", "a\nforged line:N"};
    for (const std::string& code : codes) EXPECT_EQ(KVXMenuBarCell::newMenuBarCellForStringCode(code), nullptr);
    ASSERT_EQ(log.lines().size(), 4u);
    for (const std::string& line : log.lines()) {
        EXPECT_LT(line.size(), 400u) << line.substr(0, 100);
        // The only newline must be the final one, so a newline inside a code cannot begin a second
        // log line.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << line;  // one line each
    }
    // The long code is shortened and its full length of 1 << 20 = 1048576 bytes is given instead.
    EXPECT_NE(log.lines()[0].find("... (1048576 bytes)"), std::string::npos);

    // A strip of 10,000 bad codes writes one window's worth of lines per kind.
    KVXLogCapture strip;  // with fresh limits
    // Each pass gives two kinds of bad code: "badN" has no colon, and "KVXTextMenuBarCell:N" has a
    // numeric detail. Each kind is limited on its own.
    for (int i = 0; i < 10000; ++i) {
        KVXMenuBarCell::newMenuBarCellForStringCode("bad" + std::to_string(i));
        KVXMenuBarCell::newMenuBarCellForStringCode("KVXTextMenuBarCell:" + std::to_string(i));
    }
    EXPECT_EQ(strip.lines().size(), 2 * KVXLog::kLinesPerWindow);
}
