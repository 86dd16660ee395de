/*
 * Checks MemoryTopic's terminology style and its switches against settings held by a TopicSettings
 * bound to a per-case TestServices. The topic is built with a recommended style, and init reads
 * the stored style, limits it to what the recommendation allows and writes the result back. The
 * pop-up's entries are selectable by the same limit. Each boolean option is stored under
 * "MemoryTopic-" plus its name, read at init, written by its setter and announced to property
 * observers under the unprefixed name. Settings must be stored before init, since init is where
 * they are read.
 */
#include "configuration/MemoryTopic.h"

#include <gtest/gtest.h>

#include "configuration/KVXTopicClassRegistry.h"
#include "instruments/KVXMemoryInstrument.h"
#include "tests/configuration/TopicSettings.h"

using namespace vantrel;

namespace {

constexpr const char* kTerminologyKey = "MemoryTopic-MemoryTerminology";

TEST(MemoryTopicTest, TheRegistryMakesTheTopicWithTheRunningSystemsStyle) {
    test::TestServices services;
    auto topic = KVXTopicClassRegistry::shared().newTopicOfClassNamed("MemoryTopic");
    auto* memory = dynamic_cast<MemoryTopic*>(topic.get());
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->recommendedTerminologyStyle(),
              KVXMemoryInstrument::terminologyStyleRecommendedForRunningSystem());
    // On Linux every style is offered.
    EXPECT_EQ(memory->recommendedTerminologyStyle(), 2u);
}

TEST(MemoryTopicTest, TheStoredStyleIsLimitedToTheRecommendedOneAndWrittenBack) {
    struct Case {
        const char* name;
        std::uint64_t recommended;
        std::optional<KVXValue> stored;
        int style;
    };
    // Traced rules: with nothing stored, the recommendation is used; a stored style above it is
    // cut down to it (2 with 1 recommended gives 1); a style from 0 up to it is kept; a negative
    // or non-numeric value falls back to the recommendation, so 255, read as -1, gives 2, while
    // 257, read as 1, is kept.
    const Case cases[] = {
        {"absent, newest system", 2, std::nullopt, 2},
        {"absent, older system", 1, std::nullopt, 1},
        {"newer than the system", 1, KVXValue(2), 1},
        {"older than the system", 2, KVXValue(0), 0},
        {"the system's own", 1, KVXValue(1), 1},
        {"below 0", 2, KVXValue(-1), 2},
        // Read as a signed byte: 255 is -1, 257 is 1.
        {"255", 2, KVXValue(255), 2},
        {"257", 2, KVXValue(257), 1},
        {"not a number", 1, KVXValue("0"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestServices services;
        test::TopicSettings settings(services);
        // Stored before the topic is made, because init is where the value is read.
        if (c.stored) settings.store(kTerminologyKey, *c.stored);
        MemoryTopic topic(c.recommended);
        topic.init(nullptr);
        EXPECT_EQ(topic.memoryTerminologyStyle(), c.style);
        // Written back in every case, even when nothing was stored or the stored value was already
        // allowed.
        ASSERT_TRUE(settings.stored(kTerminologyKey));
        EXPECT_EQ(settings.stored(kTerminologyKey)->integerValue(), c.style);
    }
}

TEST(MemoryTopicTest, ThePopUpOffersNoStyleNewerThanTheRecommendedOne) {
    struct Case {
        std::uint64_t recommended;
        std::vector<bool> selectable;  // styles -1 to 3
    };
    // Styles -1 and 3 are never selectable and 0 always is; 1 and 2 are selectable up to the
    // recommendation, so 1 offers 0 and 1, and 9 is treated like 2.
    const Case cases[] = {
        {0, {false, true, false, false, false}},
        {1, {false, true, true, false, false}},
        {2, {false, true, true, true, false}},
        // A recommendation beyond the styles offers them all.
        {9, {false, true, true, true, false}},
    };
    for (const Case& c : cases) {
        test::TestServices services;
        // Asked without init, so selectability depends only on the constructor's recommendation.
        MemoryTopic topic(c.recommended);
        std::vector<bool> selectable;
        for (std::int64_t style = -1; style <= 3; ++style)
            selectable.push_back(topic.isTerminologyStyleSelectable(style));
        EXPECT_EQ(selectable, c.selectable) << c.recommended;
    }
}

TEST(MemoryTopicTest, EveryOptionIsReadAppliedAndWritten) {
    struct Option {
        const char* key;
        bool (MemoryTopic::*get)() const;
        void (MemoryTopic::*set)(bool);
    };
    // Getters and setters are given as member pointers and the prefix is added below;
    // ShowTopProcesses drives the top-five getter and setter.
    const Option options[] = {
        {"HandleInactiveAsFree", &MemoryTopic::isHandlingInactiveAsFree, &MemoryTopic::setIsHandlingInactiveAsFree},
        {"ShowTopProcesses", &MemoryTopic::isShowingTop5Processes, &MemoryTopic::setIsShowingTop5Processes},
        {"ShowMemoryBySize", &MemoryTopic::isShowingMemoryBySize, &MemoryTopic::setIsShowingMemoryBySize},
        {"ShowMenuGraph", &MemoryTopic::isShowingMenuGraph, &MemoryTopic::setIsShowingMenuGraph},
        {"ShowSwapsAsBytes", &MemoryTopic::isShowingSwapsAsBytes, &MemoryTopic::setIsShowingSwapsAsBytes},
    };
    for (const Option& option : options) {
        SCOPED_TRACE(option.key);
        test::TestServices services;
        test::TopicSettings settings(services);
        const std::string key = std::string("MemoryTopic-") + option.key;
        settings.store(key, KVXValue(true));
        MemoryTopic topic(2);
        topic.init(nullptr);
        EXPECT_TRUE((topic.*option.get)());
        // Only this option was stored on; the others read as off.
        for (const Option& other : options) {
            if (&other != &option) {
                EXPECT_FALSE((topic.*other.get)()) << other.key;
            }
        }

        std::vector<std::string> heard;
        topic.addPropertyObserver([&heard](std::string_view name) { heard.emplace_back(name); });
        (topic.*option.set)(false);
        // Turning the option off stores false rather than removing the key, and exactly one
        // notification names the unprefixed option.
        EXPECT_EQ(settings.stored(key), KVXValue(false));
        EXPECT_EQ(heard, std::vector<std::string>{option.key});
    }
}

TEST(MemoryTopicTest, ChoosingAStyleWritesIt) {
    test::TestServices services;
    test::TopicSettings settings(services);
    MemoryTopic topic(2);
    topic.init(nullptr);
    topic.setMemoryTerminologyStyle(0);
    EXPECT_EQ(settings.stored(kTerminologyKey)->integerValue(), 0);
    EXPECT_EQ(topic.memoryTerminologyStyle(), 0);
}

}  // namespace
