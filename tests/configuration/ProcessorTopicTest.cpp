/*
 * Tests the processor topic: one row per logical processor with an SMT notice, defensive reading
 * of the "ProcessorTopic-ShowCPUGraphs" list, writing display options back at creation, writes per
 * change and observer announcements. The fixture installs a fake CPU tick source into the global
 * sources for each test. `makeTopic` sets the processor counts before `init`, since the topic
 * reads them when it is created.
 */
#include "configuration/ProcessorTopic.h"

#include <gtest/gtest.h>

#include "configuration/KVXTopicClassRegistry.h"
#include "tests/configuration/TopicSettings.h"
#include "tests/support/FakeCPUTickSource.h"

using namespace vantrel;

namespace {

class ProcessorTopicTest : public ::testing::Test {
protected:
    std::unique_ptr<ProcessorTopic> makeTopic(std::uint64_t logical, std::uint64_t physical) {
        ticks_->logicalProcessors = logical;
        ticks_->physicalProcessors = physical;
        auto topic = std::make_unique<ProcessorTopic>();
        topic->init(nullptr);
        return topic;
    }
    static std::vector<bool> selection(const ProcessorTopic& topic) {
        std::vector<bool> selected;
        for (const auto& row : topic.processorOptionDescriptions()) selected.push_back(row.isSelected);
        return selected;
    }
    // Returns an empty vector for an absent or non-list value; every entry is expected to be a
    // boolean.
    static std::vector<bool> flags(const std::optional<KVXValue>& stored) {
        std::vector<bool> out;
        if (!stored || !stored->isArray()) return out;
        for (const KVXValue& flag : stored->arrayValue()) {
            EXPECT_TRUE(flag.isBool());
            out.push_back(flag.boolValue());
        }
        return out;
    }

    test::TestServices services_;
    // Built from `services_`, which is declared just before it and so already exists.
    test::TopicSettings settings_{services_};
    std::shared_ptr<test::FakeCPUTickSource> ticks_ = std::make_shared<test::FakeCPUTickSource>();
    // The lambda copies the current sources and swaps in `ticks_`; `ticks_` is declared above, so
    // it is initialised first.
    test::InstalledSources sources_{[this] {
        KVXSources sources = KVXSources::current();
        sources.cpuTicks = ticks_;
        return sources;
    }()};
};

TEST_F(ProcessorTopicTest, TheRegistryMakesTheProcessorTopic) {
    EXPECT_NE(
        dynamic_cast<ProcessorTopic*>(KVXTopicClassRegistry::shared().newTopicOfClassNamed("ProcessorTopic").get()),
        nullptr);
}

// Rows are named "Processor N" for each logical processor. The notice appears only when logical
// exceeds physical, as in 4 on 2. Equal counts and an unknown physical count of 0 give none, and 0
// logical processors give no rows.
TEST_F(ProcessorTopicTest, RowsAndTheSMTNoticeFollowTheProcessorCounts) {
    struct Case {
        std::uint64_t logical;
        std::uint64_t physical;
        std::vector<std::string> names;
        std::string notice;
    };
    const std::string smt =
        "The processors in this computer are capable of Simultaneous Multi-Threading in hardware. The system uses ";
    const Case cases[] = {
        {4,
         2,
         {"Processor 1", "Processor 2", "Processor 3", "Processor 4"},
         smt + "4 logical processors on 2 physical processors."},
        {4, 4, {"Processor 1", "Processor 2", "Processor 3", "Processor 4"}, ""},
        // An unknown core count counts as one core per processor.
        {2, 0, {"Processor 1", "Processor 2"}, ""},
        {0, 0, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.logical << "/" << c.physical);
        auto topic = makeTopic(c.logical, c.physical);
        std::vector<std::string> names;
        for (const auto& row : topic->processorOptionDescriptions()) names.push_back(row.displayName);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(topic->smtNoticeMessage(), c.notice);
    }
}

// A non-list reads as all off. A short list is padded with false to four rows and a long one cut
// to four. Entries that are not booleans (1, "YES", a nested list) read as false.
TEST_F(ProcessorTopicTest, StoredGraphSelectionsAreReadDefensively) {
    struct Case {
        const char* name;
        std::optional<KVXValue> stored;
        std::vector<bool> rows;
    };
    const Case cases[] = {
        {"absent", std::nullopt, {false, false, false, false}},
        {"no list", KVXValue("true"), {false, false, false, false}},
        {"shorter", KVXValue(KVXArray{true, false, true}), {true, false, true, false}},
        {"longer", KVXValue(KVXArray{false, true, false, true, true, true}), {false, true, false, true}},
        {"entries that are no boolean",
         KVXValue(KVXArray{1, "YES", KVXArray{true}, true}),
         {false, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored) settings_.store("ProcessorTopic-ShowCPUGraphs", *c.stored);
        auto topic = makeTopic(4, 2);
        EXPECT_EQ(selection(*topic), c.rows);
        // The next change writes one entry per processor, extra ones dropped.
        topic->setEnabledProcessorMonitoringAtIndex(true, 0);
        std::vector<bool> written = c.rows;
        written[0] = true;
        EXPECT_EQ(flags(settings_.stored("ProcessorTopic-ShowCPUGraphs")), written);
    }
}

// Only a boolean true turns an option on; integer 1, "yes" and an empty list read as off. Both
// options are written back as booleans. Each case overwrites both keys, so nothing carries over
// between cases.
TEST_F(ProcessorTopicTest, CreationWritesTheStoredOptionsBack) {
    struct Case {
        std::optional<KVXValue> individual;
        std::optional<KVXValue> top;
        std::uint64_t mode;
        bool showingTop;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, 0, false},
        {KVXValue(true), KVXValue(true), 1, true},
        {KVXValue(1), KVXValue(false), 1, false},
        {KVXValue("yes"), KVXValue(KVXArray{}), 0, false},
    };
    for (const Case& c : cases) {
        settings_.store("ProcessorTopic-ShowIndividualCPUs", c.individual.value_or(KVXValue(false)));
        settings_.store("ProcessorTopic-ShowTopProcesses", c.top.value_or(KVXValue(false)));
        auto topic = makeTopic(2, 2);
        EXPECT_EQ(topic->menuBarDisplayMode(), c.mode);
        EXPECT_EQ(topic->isShowingTop5Processes(), c.showingTop);
        EXPECT_EQ(settings_.stored("ProcessorTopic-ShowIndividualCPUs"), KVXValue(c.mode == 1));
        EXPECT_EQ(settings_.stored("ProcessorTopic-ShowTopProcesses"), KVXValue(c.showingTop));
    }
}

TEST_F(ProcessorTopicTest, OptionsAndRowsAreWrittenWhenChanged) {
    auto topic = makeTopic(4, 4);
    settings_.startCountingWrites();

    topic->setMenuBarDisplayMode(ProcessorTopic::OneStripPerProcessor);
    EXPECT_EQ(settings_.stored("ProcessorTopic-ShowIndividualCPUs"), KVXValue(true));
    topic->setMenuBarDisplayMode(ProcessorTopic::OneStripForAll);
    EXPECT_EQ(settings_.stored("ProcessorTopic-ShowIndividualCPUs"), KVXValue(false));
    topic->setIsShowingTop5Processes(true);
    EXPECT_EQ(settings_.stored("ProcessorTopic-ShowTopProcesses"), KVXValue(true));

    topic->setEnabledProcessorMonitoringAtIndex(true, 2);
    EXPECT_EQ(flags(settings_.stored("ProcessorTopic-ShowCPUGraphs")), (std::vector<bool>{false, false, true, false}));
    EXPECT_TRUE(topic->isEnabledProcessorMonitoringAtIndex(2));
    EXPECT_FALSE(topic->isEnabledProcessorMonitoringAtIndex(1));
    // Beyond the rows: ignored, nothing written.
    topic->setEnabledProcessorMonitoringAtIndex(true, 4);
    EXPECT_FALSE(topic->isEnabledProcessorMonitoringAtIndex(4));
    EXPECT_EQ(settings_.writes("ProcessorTopic-ShowCPUGraphs"), 1u);

    // The select buttons write the whole list once: tag 0 all on, others all off.
    const std::pair<int, bool> buttons[] = {{0, true}, {1, false}, {7, false}};
    // Each button writes the full four-entry list in a single write; tag 0 turns all on and tags 1
    // and 7 turn all off.
    for (const auto& [tag, on] : buttons) {
        const std::size_t before = settings_.writes("ProcessorTopic-ShowCPUGraphs");
        topic->selectProcessors(tag);
        EXPECT_EQ(flags(settings_.stored("ProcessorTopic-ShowCPUGraphs")), std::vector<bool>(4, on)) << tag;
        EXPECT_EQ(settings_.writes("ProcessorTopic-ShowCPUGraphs"), before + 1) << tag;
    }

    // The first-start default turns every processor on.
    topic->setupInitialDefaultSetOfMonitoredItems();
    EXPECT_EQ(flags(settings_.stored("ProcessorTopic-ShowCPUGraphs")), std::vector<bool>(4, true));
}

// Names arrive in call order. A select button announces `processorOptionDescriptions` just as a
// single-row change does.
TEST_F(ProcessorTopicTest, ObserversHearEveryChange) {
    auto topic = makeTopic(2, 2);
    std::vector<std::string> heard;
    topic->addPropertyObserver([&heard](std::string_view name) { heard.emplace_back(name); });
    topic->setMenuBarDisplayMode(1);
    topic->setIsShowingTop5Processes(true);
    topic->setEnabledProcessorMonitoringAtIndex(true, 1);
    topic->selectProcessors(1);
    EXPECT_EQ(heard, (std::vector<std::string>{"menuBarDisplayMode", "isShowingTop5Processes",
                                               "processorOptionDescriptions", "processorOptionDescriptions"}));
}

}  // namespace
