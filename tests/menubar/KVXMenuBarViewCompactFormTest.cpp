// The strip's stand-ins where a host shows a square (trays): the compact
// form the menu-bar view draws into the square, and the values as plain text
// for tool tips.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "menubar/KVXMenu.h"
#include "menubar/KVXMenuBarView.h"
#include "menubar/KVXStateMenuBarCell.h"
#include "menubar/KVXTextMenuBarCell.h"
#include "tests/menubar/CellTestSupport.h"
#include "tests/support/TestStatusBar.h"

using namespace vantrel;
using vantrel::test::describeShapes;
using vantrel::test::RecordingCanvas;
using vantrel::test::TestStatusItem;
using Kind = RecordingCanvas::Operation::Kind;

namespace {

// The degree-Celsius sign that temperature cells append to their texts; the expected strings below
// put it after the number, as in "45.5" followed by this sign.
constexpr const char* kDegrees = "\u2103";

// Cells from their configuration codes, with values: labels read "CPU", the
// two-line label "\tU:\t3.2 GB" over "\tF:\t1.1 GB", numbers 0.423, graphs
// one sample of 0.5, temperatures 45.5 degrees, lights active.
std::unique_ptr<KVXMenuBarCell> cellWithValue(const std::string& code) {
    // Unknown codes give no cell. That null is returned unchanged, so the assertion in setStrip
    // names the failing code.
    auto cell = KVXMenuBarCell::newMenuBarCellForStringCode(code);
    if (!cell) return nullptr;
    // Each cast picks the setter for one cell class, and the values set here are the ones the
    // expected texts rely on. For example, 0.423 reads "42%" in a square and "42.3%" as plain
    // text, and 45.5 degrees reads "46" and "45.5". Spacer cells match no branch and come back
    // without a value.
    if (auto* text = dynamic_cast<KVXTextMenuBarCell*>(cell.get())) {
        if (text->textStyle() == KVXTextMenuBarCell::TwoLines) {
            text->setStringValue("\tU:\t3.2 GB");
            text->setSecondaryStringValue("\tF:\t1.1 GB");
        } else {
            text->setStringValue("CPU");
        }
    } else if (auto* numeric = dynamic_cast<KVXNumericMenuBarCell*>(cell.get())) {
        numeric->setDoubleValue(0.423);
    } else if (auto* graph = dynamic_cast<KVXGraphMenuBarCell*>(cell.get())) {
        graph->addNewValue(0.5);
    } else if (auto* temperature = dynamic_cast<KVXTemperatureMenuBarCell*>(cell.get())) {
        temperature->setCentigradeValue(45.5);
    } else if (auto* state = dynamic_cast<KVXStateMenuBarCell*>(cell.get())) {
        state->setActivityState(KVXStateMenuBarCell::FirstActive);
    }
    return cell;
}

// Fixture whose view owns a test status item. The canvas and measurer used by the tests come from
// CellTest.
class KVXMenuBarViewCompactFormTest : public test::CellTest {
protected:
    void SetUp() override {
        CellTest::SetUp();
        // The view takes ownership, so the test keeps only a raw pointer, valid while the view
        // still holds the item.
        auto owned = std::make_unique<TestStatusItem>();
        item = owned.get();
        view.setStatusItem(std::move(owned));
    }

    // Removes index 0 until the view is empty, then adds cells in list order. This makes each
    // case's chosen index the position of its code in the strip.
    void setStrip(const std::vector<std::string>& codes) {
        while (view.countOfMenuBarCells() > 0) view.removeMenuBarCellAtIndex(0);
        for (const std::string& code : codes) {
            auto cell = cellWithValue(code);
            ASSERT_TRUE(cell) << code;
            view.addMenuBarCell(std::move(cell));
        }
    }

    KVXMenuBarView view;
    TestStatusItem* item = nullptr;
};

struct PictureCase {
    const char* label;
    std::vector<std::string> strip;
    std::size_t chosen;  // the cell drawn into the square
    double side;
    KVXRect frame;  // where that cell is drawn
};

TEST_F(KVXMenuBarViewCompactFormTest, TheFirstGraphBarOrPieIsDrawnIntoTheSquareAtItsProportions) {
    // A bar at thickness 22 is 22 × 0.67 = 14.74 wide. In a 22-point square it is centred at x =
    // (22 − 14.74) / 2 = 3.63 and keeps the full height.
    const double bar = 22 * 0.67;
    // In these cases a graph, bar or pie is picked over labels, numbers and lights wherever they
    // stand, and the first picture in the strip wins. A light is drawn when its only neighbour is
    // a spacer. Graphs, pies and lights fill the square; a bar keeps its own proportions.
    const std::vector<PictureCase> cases = {
        {"a graph after a label and a number",
         {"KVXTextMenuBarCell:N", "KVXNumericMenuBarCell:T", "KVXGraphMenuBarCell:1N"},
         2,
         22,
         {0, 0, 22, 22}},
        {"a bar before a pie stands in the middle",
         {"KVXTextMenuBarCell:N", "KVXNumericMenuBarCell:B", "KVXNumericMenuBarCell:P"},
         1,
         22,
         {(22 - bar) / 2, 0, bar, 22}},
        {"a pie before a graph", {"KVXNumericMenuBarCell:P", "KVXGraphMenuBarCell:2O"}, 0, 22, {0, 0, 22, 22}},
        {"a picture outranks a light before it",
         {"KVXStateMenuBarCell:B", "KVXGraphMenuBarCell:1N"},
         1,
         22,
         {0, 0, 22, 22}},
        {"a larger square", {"KVXTemperatureMenuBarCell:N", "KVXGraphMenuBarCell:1N"}, 1, 30, {0, 0, 30, 30}},
        {"a light when nothing else is there",
         {"KVXSpacerMenuBarCell:N", "KVXStateMenuBarCell:T"},
         1,
         22,
         {0, 0, 22, 22}},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.label);
        setStrip(c.strip);
        // Checked fatally first, since the drawing below is compared against the cell at c.chosen.
        ASSERT_EQ(view.compactCell(), view.menuBarCellAtIndex(c.chosen));
        canvas.clear();
        view.drawCompactForm(canvas, c.side);

        // The reference is the chosen cell drawing itself into the expected frame on a separate
        // canvas. The shape descriptions carry coordinates, so position and size are compared as
        // well as kind.
        RecordingCanvas expected;
        view.menuBarCellAtIndex(c.chosen)->drawWithFrame(expected, c.frame);
        // Guards against a vacuous pass, since two empty descriptions would compare equal.
        ASSERT_FALSE(describeShapes(expected).empty());
        EXPECT_EQ(describeShapes(canvas), describeShapes(expected));
        EXPECT_TRUE(canvas.strings().empty());  // the labels and numbers beside it are not written
    }
}

struct TextCase {
    const char* label;
    std::vector<std::string> strip;
    std::optional<std::size_t> chosen;
    std::string text;  // written in the square; empty: nothing
};

TEST_F(KVXMenuBarViewCompactFormTest, WithoutAPictureTheFirstNumberElseTheFirstLabelIsWritten) {
    // Worked choices: 0.423 is written in whole percents as "42%". The temperature 45.5 stands
    // before the number and is chosen, rounding to "46". A light ranks below a label, so the label
    // at index 1 is written. "\tU:\t3.2 GB" loses its leading tab and its inner tab becomes a
    // space. A lone spacer or an empty strip picks nothing.
    const std::vector<TextCase> cases = {
        {"the number in whole percents", {"KVXTextMenuBarCell:N", "KVXNumericMenuBarCell:T"}, 1, "42%"},
        {"the first of two numbers",
         {"KVXTemperatureMenuBarCell:N", "KVXNumericMenuBarCell:T"},
         0,
         std::string("46") + kDegrees},
        {"a label when there is no number", {"KVXStateMenuBarCell:B", "KVXTextMenuBarCell:N"}, 1, "CPU"},
        {"the first line of a two-line label", {"KVXTextMenuBarCell:2"}, 0, "U: 3.2 GB"},
        {"only gaps", {"KVXSpacerMenuBarCell:N"}, std::nullopt, ""},
        {"no cells", {}, std::nullopt, ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.label);
        setStrip(c.strip);
        EXPECT_EQ(view.compactCell(), c.chosen ? view.menuBarCellAtIndex(*c.chosen) : nullptr);
        canvas.clear();
        view.drawCompactForm(canvas, 22);
        EXPECT_TRUE(describeShapes(canvas).empty());
        const auto strings = canvas.strings();
        if (c.text.empty()) {
            EXPECT_TRUE(strings.empty());
            continue;
        }
        ASSERT_EQ(strings.size(), 1u);
        EXPECT_EQ(strings[0].text, c.text);
        EXPECT_EQ(strings[0].color, KVXColor::systemColor(KVXSystemColor::Text));
    }
}

// Each expected size starts at 0.6 × side and shrinks so the text spans at most side − 2. "7" at
// 13.2 is 7.26 wide and fits in 20. "42%" at 13.2 would be 3 × 0.55 × 13.2 = 21.78 wide, so it
// drops to 20 / 1.65 ≈ 12.12. "7%" in a side of 40 stays at 24, 26.4 wide within 38.
TEST_F(KVXMenuBarViewCompactFormTest, TextIsCentredAsLargeAsFitsTheSquare) {
    struct Case {
        std::string text;
        double side;
        double pointSize;  // 60 % of the side, or less to fit between 1-point margins
    };
    // Bold characters are 0.55 of the point size wide.
    const std::vector<Case> cases = {
        {"7", 22, 13.2},
        {"42%", 22, 20 / (3 * 0.55)},
        {"100%", 22, 20 / (4 * 0.55)},
        {"7%", 40, 24},
        {"U: 3.2 GB", 22, 20 / (7 * 0.55 + 2 * 0.25 * 1.1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.side));
        canvas.clear();
        KVXMenuBarView::drawTextInSquare(canvas, c.text, c.side, KVXColor::systemColor(KVXSystemColor::Text));
        const auto strings = canvas.strings();
        ASSERT_EQ(strings.size(), 1u);
        const KVXFont font = strings[0].attributes.font;
        EXPECT_EQ(font.kind, KVXFont::Kind::BoldSystem);
        EXPECT_NEAR(font.pointSize, c.pointSize, 1e-9);
        const double width = measurer.advanceOfString(c.text, font);
        const double height = measurer.lineHeight(font);
        EXPECT_LE(width, c.side - 2 + 1e-9);
        // Adding half the measured width and height to the drawing point must land on side / 2 on
        // both axes, which centres the whole text box.
        EXPECT_NEAR(strings[0].point.x + width / 2, c.side / 2, 1e-9);
        EXPECT_NEAR(strings[0].point.y + height / 2, c.side / 2, 1e-9);
    }
    // Empty text and a zero side must both record no operation at all.
    canvas.clear();
    KVXMenuBarView::drawTextInSquare(canvas, "", 22, {});
    KVXMenuBarView::drawTextInSquare(canvas, "42%", 0, {});
    EXPECT_TRUE(canvas.operations().empty());
}

// A menu is attached because opening without one does nothing. The text-style number writes a
// string and the pie draws shapes, so both kinds of drawing are checked for colour. Each run must
// draw the background once over the whole square, with its highlight flag following the menu
// state.
TEST_F(KVXMenuBarViewCompactFormTest, TheHighlightedFormHasTheHighlightBehindAndHighlightedText) {
    item->setMenu(std::make_shared<KVXMenu>());
    for (bool highlighted : {false, true}) {
        SCOPED_TRACE(highlighted);
        for (const auto& strip :
             std::vector<std::vector<std::string>>{{"KVXNumericMenuBarCell:T"}, {"KVXNumericMenuBarCell:P"}}) {
            setStrip(strip);
            if (highlighted)
                view.openAttachedMenu();
            else
                view.closeAttachedMenu();
            // Both records are cleared each run, so counts refer only to this drawCompactForm
            // call.
            item->backgroundDraws.clear();
            canvas.clear();
            view.drawCompactForm(canvas, 24);
            ASSERT_EQ(item->backgroundDraws.size(), 1u);
            EXPECT_EQ(item->backgroundDraws[0].rect, KVXRect(0, 0, 24, 24));
            EXPECT_EQ(item->backgroundDraws[0].highlighted, highlighted);
            const KVXColor text =
                KVXColor::systemColor(highlighted ? KVXSystemColor::HighlightedMenuText : KVXSystemColor::Text);
            ASSERT_FALSE(canvas.operations().empty());
            for (const auto& op : canvas.operations()) {
                if (op.kind == Kind::String || op.kind == Kind::Stroke || op.kind == Kind::Fill) {
                    EXPECT_EQ(op.color, text);
                }
            }
        }
    }
}

// Plain texts are joined in strip order with single spaces. Graphs, lights and spacers add
// nothing, so no double space appears around the spacer and no trailing space appears after the
// graph. A strip of only such cells, or no cells, gives an empty string; a two-line label
// contributes both lines.
TEST_F(KVXMenuBarViewCompactFormTest, ValuesTextJoinsTheCellsPlainTextsInStripOrder) {
    struct Case {
        std::vector<std::string> strip;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{"KVXTextMenuBarCell:N", "KVXNumericMenuBarCell:T", "KVXGraphMenuBarCell:1N"}, "CPU 42.3%"},
        {{"KVXTextMenuBarCell:2", "KVXNumericMenuBarCell:P"}, "U: 3.2 GB F: 1.1 GB 42.3%"},
        {{"KVXNumericMenuBarCell:B", "KVXSpacerMenuBarCell:N", "KVXTemperatureMenuBarCell:N"},
         std::string("42.3% 45.5") + kDegrees},
        {{"KVXGraphMenuBarCell:1N", "KVXStateMenuBarCell:B"}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        setStrip(c.strip);
        EXPECT_EQ(view.valuesText(), c.text);
    }
}

// What each kind of cell says as text, whole and in a square.
TEST_F(KVXMenuBarViewCompactFormTest, CellsGiveTheirValuesOnOneLineAndShorterInASquare) {
    struct Case {
        const char* label;
        std::function<std::unique_ptr<KVXMenuBarCell>()> make;
        KVXMenuBarCell::CompactRank rank;
        std::string plain;
        std::string compact;
    };
    using Rank = KVXMenuBarCell::CompactRank;
    // The helpers return factories that capture their arguments by value, so each case builds its
    // own fresh cell when run.
    auto numeric = [](int style, double value) {
        return [=] {
            auto cell = std::make_unique<KVXNumericMenuBarCell>();
            cell->setDisplayStyle(style);
            cell->setDoubleValue(value);
            return std::unique_ptr<KVXMenuBarCell>(std::move(cell));
        };
    };
    auto text = [](int style, std::string first, std::string second) {
        return [=] {
            auto cell = std::make_unique<KVXTextMenuBarCell>();
            cell->setTextStyle(style);
            cell->setStringValue(first);
            cell->setSecondaryStringValue(second);
            return std::unique_ptr<KVXMenuBarCell>(std::move(cell));
        };
    };
    auto temperature = [](double centigrade) {
        return [=] {
            auto cell = std::make_unique<KVXTemperatureMenuBarCell>();
            cell->setCentigradeValue(centigrade);
            return std::unique_ptr<KVXMenuBarCell>(std::move(cell));
        };
    };
    // 0.123 reads "12.3%" whole and "12%" short, and 0.9996 rounds to "100%" in both. A bar ranks
    // as a picture yet still has text. " P\t 1 " collapses to "P 1" and ignores the second string.
    // A two-line label joins both lines without the trailing newline but shortens to its first
    // line. A missing reading shows "---".
    const std::vector<Case> cases = {
        {"percent text", numeric(KVXNumericMenuBarCell::TextStyle, 0.123), Rank::Number, "12.3%", "12%"},
        {"full", numeric(KVXNumericMenuBarCell::TextStyle, 0.9996), Rank::Number, "100%", "100%"},
        {"bar", numeric(KVXNumericMenuBarCell::BarStyle, 0.5), Rank::Picture, "50%", "50%"},
        {"pie", numeric(KVXNumericMenuBarCell::PieStyle, 0.076), Rank::Picture, "7.6%", "8%"},
        {"one line", text(KVXTextMenuBarCell::OneLine, " P\t 1 ", "unseen"), Rank::Label, "P 1", "P 1"},
        {"two lines", text(KVXTextMenuBarCell::TwoLines, "\tU:\t3 GB", "\tF:\t1 GB\n"), Rank::Label, "U: 3 GB F: 1 GB",
         "U: 3 GB"},
        {"empty label", text(KVXTextMenuBarCell::OneLine, "", ""), Rank::Label, "", ""},
        {"temperature", temperature(41.3), Rank::Number, std::string("41.3") + kDegrees, std::string("41") + kDegrees},
        {"missing temperature", temperature(KVXTemperatureMenuBarCell::kMissingReading), Rank::Number, "---", "---"},
        {"graph", [] { return std::unique_ptr<KVXMenuBarCell>(new KVXGraphMenuBarCell); }, Rank::Picture, "", ""},
        {"light", [] { return std::unique_ptr<KVXMenuBarCell>(new KVXStateMenuBarCell); }, Rank::Symbol, "", ""},
        {"gap", [] { return KVXMenuBarCell::newMenuBarCellForStringCode("KVXSpacerMenuBarCell:N"); }, Rank::None, "",
         ""},
        {"base", [] { return std::make_unique<KVXMenuBarCell>(); }, Rank::None, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto cell = c.make();
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->compactRank(), c.rank);
        EXPECT_EQ(cell->plainText(), c.plain);
        EXPECT_EQ(cell->compactText(), c.compact);
    }
    // The short form follows the class-wide temperature unit too.
    KVXTemperatureMenuBarCell::setTemperatureUnit(1);
    EXPECT_EQ(temperature(20.0)()->compactText(), "68\u2109");
}

}  // namespace
