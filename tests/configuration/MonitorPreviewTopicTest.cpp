/*
 * Checks that each topic class made by the shared registry fills freshly made preview cells with
 * its own sample: a one-line label, demonstration graph history, a numeric value, two-line memory
 * texts and a sensor temperature. The `make` helper turns a cell code string into a typed cell.
 * Each table row builds one text, one graph and one numeric cell and passes each through
 * `configureNewMenuBarCell`. Two extra checks follow the table for a two-line text cell and a
 * temperature cell.
 */
#include "configuration/MonitorPreviewTopic.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "configuration/KVXTopicClassRegistry.h"
#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXNumericMenuBarCell.h"
#include "menubar/KVXTemperatureMenuBarCell.h"
#include "menubar/KVXTextMenuBarCell.h"
#include "tests/support/TestServices.h"

using namespace vantrel;

namespace {

// Builds a cell from its code through the factory and downcasts it; on a class mismatch it records
// a failure naming the code and returns null, and the untyped pointer frees the cell.
template <typename Cell>
std::unique_ptr<Cell> make(const char* code) {
    auto cell = KVXMenuBarCell::newMenuBarCellForStringCode(code);
    auto* typed = dynamic_cast<Cell*>(cell.get());
    EXPECT_NE(typed, nullptr) << code;
    if (!typed) return nullptr;
    // Ownership moves only after the cast succeeded, so exactly one smart pointer deletes the
    // cell.
    cell.release();
    return std::unique_ptr<Cell>(typed);
}

TEST(MonitorPreviewTopicTest, EachKindOfCellGetsTheSampleItsTopicShows) {
    test::TestServices services;
    struct Case {
        const char* topic;
        const char* label;  // a one-line text cell's text
        bool filledGraph;   // a graph gets 30 demonstration values
        bool secondaryGraph;
        double numeric;  // -1: left at its start value
    } cases[] = {
        {"ProcessorTopic", "CPU", true, false, 0.634}, {"MemoryTopic", "MEM", true, false, 0.634},
        {"SensorTopic", "TMP", true, false, -1},       {"DiskTopic", "HD", true, true, -1},
        {"NetworkTopic", "NET", true, true, -1},       {"FileSystemTopic", "VOL", false, false, 0.634},
        {"ActivityTopic", "", false, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.topic);
        auto topic = KVXTopicClassRegistry::shared().newTopicOfClassNamed(c.topic);
        ASSERT_NE(topic, nullptr);
        EXPECT_EQ(topic->className(), c.topic);

        auto text = make<KVXTextMenuBarCell>("KVXTextMenuBarCell:N");
        topic->configureNewMenuBarCell(*text);
        EXPECT_EQ(text->stringValue(), c.label);

        auto graph = make<KVXGraphMenuBarCell>("KVXGraphMenuBarCell:1N");
        topic->configureNewMenuBarCell(*graph);
        const auto& values = graph->bufferedGraph().historyValues();
        // Any nonzero history entry counts as demonstration values having been written.
        const bool filled = std::any_of(values.begin(), values.end(), [](float v) { return v != 0; });
        EXPECT_EQ(filled, c.filledGraph);
        if (c.filledGraph) {
            // Capacity is checked only for topics that fill the graph; the others may leave it at
            // any size.
            EXPECT_EQ(graph->bufferedGraph().capacity(), 30u);
        }
        EXPECT_EQ(graph->bufferedGraph().usesSecondaryGraph(), c.secondaryGraph);

        auto numeric = make<KVXNumericMenuBarCell>("KVXNumericMenuBarCell:B");
        // Read before configuring so a case marked -1, such as SensorTopic, can expect the value
        // it started with.
        const double start = numeric->doubleValue();
        topic->configureNewMenuBarCell(*numeric);
        EXPECT_DOUBLE_EQ(numeric->doubleValue(), c.numeric < 0 ? start : c.numeric);
    }

    // Two-line labels show two lines; the sensor topic's temperature a sample.
    auto memory = KVXTopicClassRegistry::shared().newTopicOfClassNamed("MemoryTopic");
    auto twoLines = make<KVXTextMenuBarCell>("KVXTextMenuBarCell:2");
    // Asserted first because the two-line expectations below rely on ":2" having produced the
    // two-line style.
    ASSERT_EQ(twoLines->textStyle(), KVXTextMenuBarCell::TwoLines);
    memory->configureNewMenuBarCell(*twoLines);
    // The sample texts are tab-separated fields: "U:" with 338 and "F:" with 174, each followed by
    // "MB".
    EXPECT_EQ(twoLines->stringValue(), "\tU:\t338\tMB");
    EXPECT_EQ(twoLines->secondaryStringValue(), "\tF:\t174\tMB");
    auto sensor = KVXTopicClassRegistry::shared().newTopicOfClassNamed("SensorTopic");
    auto temperature = make<KVXTemperatureMenuBarCell>("KVXTemperatureMenuBarCell:N");
    sensor->configureNewMenuBarCell(*temperature);
    // Only the digits are required somewhere in the plain text, not its exact wording.
    EXPECT_NE(temperature->plainText().find("56"), std::string::npos);
}

}  // namespace
