/*
 * Checks the sensor topic against a simulated controller and against seeded settings. The first
 * test installs a controller with the fan keys it fills, makes the topic through the class
 * registry by its name, and compares the fan sentence. The second constructs the topic directly,
 * runs init, and reads back both its flags and the values it wrote to the settings.
 */
#include "configuration/SensorTopic.h"

#include <gtest/gtest.h>

#include "configuration/KVXTopicClassRegistry.h"
#include "tests/configuration/TopicSettings.h"
#include "tests/support/SimulatedSystemManagementController.h"

using namespace vantrel;

namespace {

TEST(SensorTopicTest, TheMessageCountsTheFansTheControllerReports) {
    struct Case {
        std::optional<std::uint8_t> fans;  // none: no fan count key at all
        std::string message;
    };
    const Case cases[] = {
        {std::nullopt, "This computer has 0 monitored cooling fans."},
        {0, "This computer has 0 monitored cooling fans."},
        {3, "This computer has 3 monitored cooling fans."},
    };
    for (const Case& c : cases) {
        test::TestServices services;
        auto controller = std::make_shared<test::SimulatedSystemManagementController>();
        // Without an FNum key the controller reports no count, and that case expects the same
        // sentence as a count of zero.
        if (c.fans) controller->addUI8("FNum", *c.fans);
        // Each fan i gets F<i>Ac and F<i>Mx readings, so a count of 3 adds F0 to F2.
        for (std::uint8_t i = 0; i < c.fans.value_or(0); ++i) {
            const std::string prefix = "F" + std::to_string(i);
            controller->addFlt(prefix + "Ac", 1200.0f);
            controller->addFlt(prefix + "Mx", 4000.0f);
        }
        KVXSources sources = KVXSources::current();
        sources.sensorTransport = controller;
        // Puts the previous sources back at the end of each pass, before the next case installs
        // its own controller.
        test::InstalledSources installed(sources);
        auto topic = KVXTopicClassRegistry::shared().newTopicOfClassNamed("SensorTopic");
        auto* sensor = dynamic_cast<SensorTopic*>(topic.get());
        ASSERT_NE(sensor, nullptr);
        EXPECT_EQ(sensor->fanEquipmentMessage(), c.message);
    }
}

TEST(SensorTopicTest, TheOptionsAreReadAppliedAndWritten) {
    struct Case {
        std::optional<KVXValue> graphs;
        std::optional<KVXValue> fixed;
        bool showing;
        bool fixedRange;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, false, false},
        {KVXValue(true), KVXValue(1), true, true},
        {KVXValue("YES"), KVXValue(false), false, false},
    };
    for (const Case& c : cases) {
        test::TestServices services;
        test::TopicSettings settings(services);
        if (c.graphs) settings.store("SensorTopic-ShowFanSpeedGraphs", *c.graphs);
        if (c.fixed) settings.store("SensorTopic-UseFixRangeFanGraphs", *c.fixed);
        SensorTopic topic;
        topic.init(nullptr);
        EXPECT_EQ(topic.isShowingFanSpeedGraphs(), c.showing);
        EXPECT_EQ(topic.hasFixRangeFanSpeedGraphs(), c.fixedRange);
        // init is expected to write each flag back in normalized form: the string YES is stored as
        // false and the number 1 as true.
        EXPECT_EQ(settings.stored("SensorTopic-ShowFanSpeedGraphs"), KVXValue(c.showing));
        EXPECT_EQ(settings.stored("SensorTopic-UseFixRangeFanGraphs"), KVXValue(c.fixedRange));

        // Each setter is expected to store its new value under the same key at once.
        topic.setIsShowingFanSpeedGraphs(!c.showing);
        topic.setHasFixRangeFanSpeedGraphs(!c.fixedRange);
        EXPECT_EQ(settings.stored("SensorTopic-ShowFanSpeedGraphs"), KVXValue(!c.showing));
        EXPECT_EQ(settings.stored("SensorTopic-UseFixRangeFanGraphs"), KVXValue(!c.fixedRange));
    }
}

}  // namespace
