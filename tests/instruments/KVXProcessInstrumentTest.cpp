#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/KVXLog.h"
#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXProcessInstrument.h"
#include "tests/support/FixtureRoot.h"
#include "tests/support/TestServices.h"

using namespace vantrel;

namespace {
const std::string kFixtures = test::fixturePath("ps/");

// A stand-in process-status utility: records its arguments and each run, then
// prints a fixture (or fails with a status).
class FakeUtility {
public:
    FakeUtility() { ::chmod(dir_.path().c_str(), 0755); }

    std::string make(const std::string& fixture, int status = 0, mode_t mode = 0755) {
        const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir_.path() + "/arguments'\necho run >> '" +
                                   dir_.path() + "/runs'\ncat '" + kFixtures + fixture + "'\nexit " +
                                   std::to_string(status) + "\n";
        const std::string path = dir_.write("ps", script);
        ::chmod(path.c_str(), mode);
        return path;
    }
    int runs() const {
        std::ifstream in(dir_.path() + "/runs");
        int count = 0;
        for (std::string line; std::getline(in, line);) ++count;
        return count;
    }
    std::string arguments() const {
        std::ifstream in(dir_.path() + "/arguments");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    test::TempDir dir_;
};

// Every test starts on a clock later than any table an earlier test in this
// process produced, so the once-per-second limit starts afresh.
class KVXProcessInstrumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the stand-in utility must be owned by root";
        static double base = 0;
        base += 1000;
        clock = std::dynamic_pointer_cast<KVXManualRunLoop>(KVXServices::current().runLoop);
        ASSERT_TRUE(clock);
        clock->advance(base);
    }
    test::TestServices services;
    std::shared_ptr<KVXManualRunLoop> clock;
    FakeUtility utility;
};

const KVXProcessDescription* named(const KVXProcessDescriptionList& table, const std::string& name) {
    for (const auto& description : table)
        if (KVXProcessInstrument::processNameFromDescription(&description) == name) return &description;
    return nullptr;
}
}  // namespace

TEST(KVXProcessInstrumentParser, ReadsOneDescriptionPerProcessLine) {
    auto table = KVXProcessInstrument::processDescriptionsForProcessStatus(test::readFixture("ps/table"));
    ASSERT_EQ(table.size(), 4u);
    // A last path component with a blank in it stays whole.
    EXPECT_EQ(KVXProcessInstrument::processNameFromDescription(&table[0]), "report tool");
    EXPECT_DOUBLE_EQ(KVXProcessInstrument::cpuUsageFromDescription(&table[0]), 0.125);
    EXPECT_DOUBLE_EQ(KVXProcessInstrument::memoryUsageFromDescription(&table[0]), 0.03);
    EXPECT_EQ(KVXProcessInstrument::realMemorySizeFromDescription(&table[0]), 10485760u);
    EXPECT_EQ(table[0].at("ResidentSize"), KVXValue(10485760LL));
    // A task name that is no path keeps its slash.
    EXPECT_EQ(KVXProcessInstrument::processNameFromDescription(&table[1]), "kworker/0:1-events");
    EXPECT_EQ(KVXProcessInstrument::processNameFromDescription(&table[2]), "cc1plus");
    EXPECT_EQ(KVXProcessInstrument::processNameFromDescription(&table[3]), "firefox-esr");
}

TEST(KVXProcessInstrumentParser, SkipsLinesWithoutTheFourFields) {
    const std::pair<const char*, std::size_t> cases[] = {
        {"HEADER\n", 0},
        {"", 0},
        {"HEADER\n1.0 2.0 3 name", 1},           // no final line break
        {"HEADER\r\n1.0\t2.0\t3\tname\r\n", 1},  // tabs and carriage returns are blanks between fields
        {"HEADER\n1.0 2.0 3\n", 0},              // no command
        {"HEADER\n1.0 2.0 3   \n", 0},
        {"HEADER\n1.0 2.0\n", 0},
        {"HEADER\nabc 2.0 3 name\n", 0},
        {"HEADER\nnan 2.0 3 name\n", 0},
        {"HEADER\n1.0 inf 3 name\n", 0},
        {"HEADER\n1.0 2.0 99999999999999999999 name\n", 0},
        {"HEADER\n1.0 2.0 9007199254740993 name\n", 0},  // bytes would not fit in 64 bits
        {"1.0 2.0 3 first line is the header\n1.0 2.0 3 x\n", 1},
    };
    for (auto [text, count] : cases)
        EXPECT_EQ(KVXProcessInstrument::processDescriptionsForProcessStatus(text).size(), count) << text;
}

TEST(KVXProcessInstrumentParser, AccessorsOfNoDescription) {
    EXPECT_EQ(KVXProcessInstrument::processNameFromDescription(nullptr), std::nullopt);
    EXPECT_EQ(KVXProcessInstrument::cpuUsageFromDescription(nullptr), -1.0);
    EXPECT_EQ(KVXProcessInstrument::memoryUsageFromDescription(nullptr), -1.0);
    EXPECT_EQ(KVXProcessInstrument::realMemorySizeFromDescription(nullptr), UINT64_MAX);
}

TEST(KVXProcessInstrumentDecoding, OutputThatIsNotUTF8IsReportedAndDropped) {
    KVXLogCapture log;
    KVXProcessInstrument instrument;
    instrument.receiveTaskOutputIsError("%CPU\n", false);
    instrument.receiveTaskOutputIsError(test::readFixture("ps/latin1"), false);
    EXPECT_EQ(instrument.currentStatisticsInput(), "%CPU\n");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"KVXProcessInstrument: detected string encoding problem when "
                                                    "communicating with external utility.\n"});
    // Standard error never joins the table; it is decoded all the same.
    instrument.receiveTaskOutputIsError("warning\n", true);
    EXPECT_EQ(instrument.currentStatisticsInput(), "%CPU\n");
    EXPECT_EQ(log.lines().size(), 1u);
    instrument.receiveTaskOutputIsError("\xff warning\n", true);
    EXPECT_EQ(instrument.currentStatisticsInput(), "%CPU\n");
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST(KVXProcessInstrumentDecoding, CharacterSplitAcrossBlocksIsKept) {
    KVXLogCapture log;
    KVXProcessInstrument instrument;
    const std::string text = "1.0 2.0 3 caf\xc3\xa9 \xe2\x82\xac\n";
    const std::size_t cuts[] = {13, 14, 16, 17};  // inside the two-byte and the three-byte character
    for (std::size_t cut : cuts) {
        KVXProcessInstrument fresh;
        fresh.receiveTaskOutputIsError(std::string_view(text).substr(0, cut), false);
        fresh.receiveTaskOutputIsError(std::string_view(text).substr(cut), false);
        EXPECT_EQ(fresh.currentStatisticsInput(), text) << cut;
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(KVXProcessInstrumentTest, RunsTheUtilityAndSortsTheTable) {
    KVXProcessInstrument instrument(utility.make("table"));
    EXPECT_EQ(instrument.processDescriptionsSortedByCPUUsage(), nullptr);
    EXPECT_EQ(instrument.numberOfProcesses(), 0u);
    instrument.collectNewSample();
    EXPECT_EQ(utility.arguments(), "-a\n-x\n-o\n%cpu %mem rss comm\n");
    auto byCPU = instrument.processDescriptionsSortedByCPUUsage();
    auto byMemory = instrument.processDescriptionsSortedByMemoryUsage();
    ASSERT_TRUE(byCPU && byMemory);
    EXPECT_EQ(instrument.numberOfProcesses(), 4u);
    EXPECT_EQ(KVXProcessInstrument::processNameFromDescription(&byCPU->back()), "cc1plus");
    EXPECT_EQ(KVXProcessInstrument::processNameFromDescription(&byMemory->back()), "firefox-esr");
    for (std::size_t i = 1; i < byCPU->size(); ++i) {
        EXPECT_LE(KVXProcessInstrument::cpuUsageFromDescription(&(*byCPU)[i - 1]),
                  KVXProcessInstrument::cpuUsageFromDescription(&(*byCPU)[i]));
        EXPECT_LE(KVXProcessInstrument::memoryUsageFromDescription(&(*byMemory)[i - 1]),
                  KVXProcessInstrument::memoryUsageFromDescription(&(*byMemory)[i]));
    }
}

TEST_F(KVXProcessInstrumentTest, UtilityRunsAtMostOncePerSecond) {
    KVXProcessInstrument first(utility.make("table"));
    KVXProcessInstrument second(utility.make("table"));
    first.collectNewSample();
    first.collectNewSample();
    clock->advance(0.9);
    second.collectNewSample();  // the limit holds for every instance
    EXPECT_EQ(utility.runs(), 1);
    EXPECT_EQ(second.processDescriptionsSortedByCPUUsage(), nullptr);
    clock->advance(0.1);
    second.collectNewSample();
    EXPECT_EQ(utility.runs(), 2);
    EXPECT_EQ(second.numberOfProcesses(), 4u);
}

TEST_F(KVXProcessInstrumentTest, EmptyTableKeepsPreviousListsAndRetriesOneSecondLater) {
    KVXProcessInstrument instrument(utility.make("table"));
    instrument.collectNewSample();
    auto previous = instrument.processDescriptionsSortedByCPUUsage();
    utility.make("header-only");
    clock->advance(1.0);
    instrument.collectNewSample();
    EXPECT_EQ(utility.runs(), 2);
    EXPECT_EQ(instrument.processDescriptionsSortedByCPUUsage(), previous);
    // No table was produced, but the limit still counts from the last table.
    clock->advance(1.0);
    instrument.collectNewSample();
    EXPECT_EQ(utility.runs(), 3);
}

TEST_F(KVXProcessInstrumentTest, FailingUtilityKeepsPreviousLists) {
    KVXProcessInstrument instrument(utility.make("table"));
    instrument.collectNewSample();
    auto previous = instrument.processDescriptionsSortedByMemoryUsage();
    utility.make("table", 1);
    clock->advance(1.0);
    instrument.collectNewSample();
    EXPECT_EQ(utility.runs(), 2);
    EXPECT_EQ(instrument.processDescriptionsSortedByMemoryUsage(), previous);
}

TEST_F(KVXProcessInstrumentTest, OutputThatIsNotUTF8GivesNoTable) {
    KVXLogCapture log;
    KVXProcessInstrument instrument(utility.make("latin1"));
    instrument.collectNewSample();
    EXPECT_EQ(utility.runs(), 1);
    EXPECT_EQ(instrument.processDescriptionsSortedByCPUUsage(), nullptr);
    EXPECT_TRUE(log.contains("KVXProcessInstrument: detected string encoding problem"));
}

TEST_F(KVXProcessInstrumentTest, WritableUtilityDisablesProcessStatistics) {
    for (mode_t mode : {mode_t(0775), mode_t(0757)}) {
        KVXProcessInstrument instrument(utility.make("table", 0, mode));
        EXPECT_FALSE(instrument.canReceiveProcessStatistics()) << std::oct << mode;
        instrument.collectNewSample();
        EXPECT_EQ(instrument.processDescriptionsSortedByCPUUsage(), nullptr);
    }
    EXPECT_EQ(utility.runs(), 0);
}

TEST_F(KVXProcessInstrumentTest, RealProcessTableHoldsThisProcess) {
    KVXProcessInstrument instrument;
    ASSERT_TRUE(instrument.canReceiveProcessStatistics());
    instrument.collectNewSample();
    auto table = instrument.processDescriptionsSortedByCPUUsage();
    ASSERT_TRUE(table);
    std::string ownName;
    std::getline(std::ifstream("/proc/self/comm"), ownName);
    const KVXProcessDescription* own = named(*table, ownName);
    ASSERT_NE(own, nullptr) << ownName;
    EXPECT_GT(KVXProcessInstrument::realMemorySizeFromDescription(own), 0u);
    EXPECT_GE(KVXProcessInstrument::memoryUsageFromDescription(own), 0.0);
    EXPECT_LE(KVXProcessInstrument::memoryUsageFromDescription(own), 1.0);
}
