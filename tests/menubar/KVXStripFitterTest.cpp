#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menubar/KVXStripFitter.h"

using namespace vantrel;

namespace {

// A label and a graph; a label and a number; a label and a graph.
const std::vector<KVXStripMeasure> kStrips = {
    {.full = 60, .compact = 45, .graphs = 30, .height = 22},
    {.full = 50, .compact = 40, .graphs = 0, .height = 22},
    {.full = 40, .compact = 30, .graphs = 20, .height = 22},
};
const KVXStripMeasure kOverflow{.full = 22, .compact = 22, .graphs = 0, .height = 22};

}  // namespace

TEST(KVXStripFitter, GivesWayInOrderLabelsThenGraphsThenFolding) {
    struct Case {
        const char* what;
        KVXPanelSpace space;
        double gap;
        KVXStripFit expected;
    };
    const Case cases[] = {
        {"no limit", {0, 22, false}, 0, {{}, 3, 150}},
        {"exactly the configured widths", {150, 22, false}, 0, {{}, 3, 150}},
        {"one pixel short: compact labels", {149, 22, false}, 0, {{true, 1}, 3, 115}},
        {"exactly the compact widths", {115, 22, false}, 0, {{true, 1}, 3, 115}},
        // 15 px too long plus a pixel of rounding per strip, of 50 px of graphs.
        {"narrower graphs", {100, 22, false}, 0, {{true, 0.64}, 3, 97}},
        // Graphs would go below half their width: the last two strips fold;
        // the first then fits as configured beside the overflow strip.
        {"graphs at their minimum are not enough", {92, 22, false}, 0, {{}, 1, 82}},
        {"room for the overflow strip alone", {22, 22, false}, 0, {{}, 0, 22}},
        {"not even the overflow strip fits", {21, 22, false}, 0, {{}, 0, 22}},
        {"gaps count: exactly", {158, 22, false}, 4, {{}, 3, 158}},
        {"gaps count: one pixel short", {157, 22, false}, 4, {{true, 1}, 3, 123}},
        // Scaled to 30 px, the strips are 11, 13.2 and 16.5 px tall.
        {"vertical: all fit", {41, 30, true}, 0, {{}, 3, 40.7}},
        {"vertical: folding alone helps", {40, 30, true}, 0, {{}, 1, 33}},
    };
    for (const Case& c : cases) {
        const KVXStripFit fit = KVXStripFitter::fit(kStrips, c.space, kOverflow, c.gap);
        EXPECT_EQ(fit.shown, c.expected.shown) << c.what;
        EXPECT_EQ(fit.form.compactLabels, c.expected.form.compactLabels) << c.what;
        EXPECT_DOUBLE_EQ(fit.form.graphScale, c.expected.form.graphScale) << c.what;
        EXPECT_NEAR(fit.length, c.expected.length, 1e-9) << c.what;
    }
}

TEST(KVXStripFitter, StripsWithoutGraphsFoldOnceTheirLabelsAreCompact) {
    const std::vector<KVXStripMeasure> numbers(2, {.full = 50, .compact = 40, .graphs = 0, .height = 22});
    const KVXStripFit fit = KVXStripFitter::fit(numbers, {70, 22, false}, kOverflow);
    EXPECT_EQ(fit.shown, 1u);
    EXPECT_EQ(fit.form, (KVXStripForm{true, 1}));
    EXPECT_EQ(KVXStripFitter::fit({}, {10, 22, false}, kOverflow), (KVXStripFit{{}, 0, 0})) << "no strips, no overflow";
}

// Whatever the room, the strips never take more than it while the overflow
// strip fits, and more room never shows fewer strips.
TEST(KVXStripFitter, NeverExceedsTheRoomAndShowsMoreStripsWithMoreRoom) {
    for (const bool vertical : {false, true}) {
        std::size_t shownBefore = 0;
        for (double room = 1; room <= 200; room += 0.5) {
            const KVXPanelSpace space{room, 30, vertical};
            const KVXStripFit fit = KVXStripFitter::fit(kStrips, space, kOverflow, 2);
            if (room >= KVXStripFitter::extent(kOverflow, {}, space)) {
                EXPECT_LE(fit.length, room + 1e-9) << room << (vertical ? " vertical" : "");
            }
            EXPECT_GE(fit.shown, shownBefore) << room;
            EXPECT_GE(fit.form.graphScale, KVXStripFitter::kMinimumGraphScale);
            shownBefore = fit.shown;
        }
        EXPECT_EQ(shownBefore, kStrips.size());
    }
}

TEST(KVXStripFitter, DescribesWhatGaveWay) {
    const std::vector<std::string> titles = {"Processor", "Memory", "Disk"};
    EXPECT_EQ(KVXStripFitter::describe({{}, 3, 150}, titles), "as configured");
    EXPECT_EQ(KVXStripFitter::describe({{true, 0.64}, 3, 97}, titles), "labels compact, graphs at 64 %");
    EXPECT_EQ(KVXStripFitter::describe({{}, 1, 82}, titles), "2 folded into the overflow strip (Memory, Disk)");
}
