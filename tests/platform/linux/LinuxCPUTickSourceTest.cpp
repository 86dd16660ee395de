/*
 * Tests how Linux processor ticks reach the load instrument: the static parsers turn /proc/stat
 * text into per-processor counters in four modes, and the instrument, built over a source reading
 * a fixture root, samples once when it is made and again on each collectNewSample. The fixture
 * root's stat file is swapped between those calls, so each load is the difference between two
 * fixtures. Processor counts and boot time come from files under the same root. The last test runs
 * against this machine's real /proc and /sys.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "instruments/KVXCPULoadInstrument.h"
#include "platform/linux/LinuxCPUTickSource.h"
#include "tests/support/FixtureRoot.h"

using namespace vantrel;

namespace {
// A root folder whose /proc/stat the test replaces between samples.
class StatRoot : public test::FixtureRoot {
public:
    // Replaces proc/stat under the root with the named fixture from the proc-stat folder, so the
    // source's next read sees the new counters.
    void use(const std::string& fixture) const { writeFixture("proc/stat", "proc-stat/" + fixture); }
};
}  // namespace

// The kernel's field order is user, nice, system, idle, iowait, irq, softirq, steal. For cpu0 that
// gives user 100, system 20 + 2 + 1 = 23, idle 300 + 4 = 304 and nice 7, while steal (5) and the
// later fields are dropped.
TEST(LinuxCPUTickSource, MapsStatFieldsOntoTheFourModes) {
    std::vector<KVXCPUTickCounters> counters;
    ASSERT_TRUE(LinuxCPUTickSource::parseTickCounters(
        "cpu  9 9 9 9 9 9 9 9 9 9\ncpu0 100 7 20 300 4 2 1 5 0 0\ncpu1 1 2 3 4\nintr 5\n", counters));
    // Only the numbered cpuN lines become counters, while the aggregate "cpu " line and the intr
    // line are skipped, so two entries come from three cpu lines.
    ASSERT_EQ(counters.size(), 2u);
    // user; system + irq + softirq; idle + iowait; nice.
    EXPECT_EQ(counters[0], (KVXCPUTickCounters{100, 23, 304, 7}));
    EXPECT_EQ(counters[1], (KVXCPUTickCounters{1, 3, 4, 2}));
}

// Each text must be refused: nothing at all, only the aggregate line, no cpu lines, fewer than
// four fields, a required field that is not a number, one past 64 bits, or a minus sign.
TEST(LinuxCPUTickSource, MalformedOrMissingTextGivesNoCounters) {
    const char* cases[] = {"",
                           "cpu  1 2 3 4\n",
                           "intr 1\nctxt 2\n",
                           "cpu0 1 2 3\n",
                           "cpu0 1 x 3 4\n",
                           "cpu0 1 2 3 99999999999999999999999\n",
                           "cpu0 -1 2 3 4\n"};
    for (const char* text : cases) {
        // Seeded with one entry so that the check below shows a failed parse empties the output
        // rather than leaving stale counters.
        std::vector<KVXCPUTickCounters> counters{{1, 1, 1, 1}};
        EXPECT_FALSE(LinuxCPUTickSource::parseTickCounters(text, counters)) << text;
        EXPECT_TRUE(counters.empty()) << text;
    }
    std::vector<KVXCPUTickCounters> counters;
    EXPECT_FALSE(LinuxCPUTickSource::parseTickCounters(test::readFixture("proc-stat/truncated"), counters));
    EXPECT_FALSE(LinuxCPUTickSource::parseTickCounters(test::readFixture("proc-stat/not-numbers"), counters));
    // A line of only the four required fields is still accepted, here for two processors.
    ASSERT_TRUE(LinuxCPUTickSource::parseTickCounters(test::readFixture("proc-stat/four-fields"), counters));
    EXPECT_EQ(counters.size(), 2u);
}

TEST(LinuxCPUTickSource, OptionalFieldsEndAtTheFirstOneThatIsNotANumber) {
    // iowait, irq and softirq are read up to a field that is not wholly a number; the rest count as 0.
    const std::pair<const char*, KVXCPUTickCounters> cases[] = {
        {"cpu0 1 2 3 4 5x 6 7\n", {1, 3, 4, 2}},
        {"cpu0 1 2 3 4 5 x 7\n", {1, 3, 9, 2}},
        {"cpu0 1 2 3 4 5 6 -7\n", {1, 9, 9, 2}},
    };
    // Traced: "5x" ends reading at iowait, giving {1, 3, 4, 2}; "x" ends it at irq after iowait 5,
    // so idle 4 + 5 = 9; "-7" ends it at softirq after irq 6, so system 3 + 6 = 9.
    for (const auto& [text, expected] : cases) {
        std::vector<KVXCPUTickCounters> counters;
        ASSERT_TRUE(LinuxCPUTickSource::parseTickCounters(text, counters)) << text;
        EXPECT_EQ(counters, std::vector<KVXCPUTickCounters>{expected}) << text;
    }
}

TEST(LinuxCPUTickSource, CountersWrapAt32Bits) {
    StatRoot root;
    root.use("wrap-before");
    auto source = std::make_shared<LinuxCPUTickSource>(root.path());
    // Construction takes the first sample, from wrap-before.
    KVXCPULoadInstrument instrument(source);
    // The kernel's 64-bit counter passes 2^32: 4294967290 -> 4294967306, kept as 10.
    root.use("wrap-after");
    std::vector<KVXCPUTickCounters> counters;
    ASSERT_TRUE(source->readTickCounters(counters));
    // 4294967306 − 2^32 = 10.
    EXPECT_EQ(counters[0][0], 10u);
    // The 32 ticks of the interval divide as 16/32 = 0.5, 8/32 = 0.25 and 8/32 = 0.25.
    instrument.collectNewSample();
    // 16 user, 8 system and 8 idle ticks.
    EXPECT_DOUBLE_EQ(instrument.loadForOperationModeForProcessorAtIndex(KVXCPULoadInstrument::User, 0), 0.5);
    EXPECT_DOUBLE_EQ(instrument.loadForOperationModeForProcessorAtIndex(KVXCPULoadInstrument::System, 0), 0.25);
    EXPECT_DOUBLE_EQ(instrument.loadForOperationModeForProcessorAtIndex(KVXCPULoadInstrument::Idle, 0), 0.25);
}

TEST(LinuxCPUTickSource, ProcessorCountChangingFromEightToFour) {
    StatRoot root;
    root.use("eight-processors");
    KVXCPULoadInstrument instrument(std::make_shared<LinuxCPUTickSource>(root.path()));
    // The count is known right after construction, with no collectNewSample.
    EXPECT_EQ(instrument.activeCPUCount(), 8u);
    root.use("four-processors");
    instrument.collectNewSample();
    EXPECT_EQ(instrument.activeCPUCount(), 4u);
    // On the first sample after the count falls, each remaining processor reports a total load of
    // 0.
    for (std::uint64_t p = 0; p < 4; ++p) EXPECT_EQ(instrument.totalLoadForProcessorAtIndex(p), 0.0);
    // Arguments are mode then processor, so this asks for processor 4, beyond the new count of
    // four, which reads 0.
    EXPECT_EQ(instrument.loadForOperationModeForProcessorAtIndex(0, 4), 0.0);
}

TEST(LinuxCPUTickSource, MissingOrTruncatedFileKeepsPreviousLoads) {
    StatRoot root;
    root.use("eight-processors");
    auto source = std::make_shared<LinuxCPUTickSource>(root.path());
    KVXCPULoadInstrument instrument(source);
    root.use("truncated");
    // A truncated file is refused by the parser, and the instrument keeps its eight processors.
    instrument.collectNewSample();
    EXPECT_EQ(instrument.activeCPUCount(), 8u);
    root.remove("proc/stat");
    instrument.collectNewSample();
    EXPECT_EQ(instrument.activeCPUCount(), 8u);
    // With the file gone there is no boot time, and the uptime reads 0 rather than failing.
    EXPECT_EQ(source->bootTimeInSeconds(), std::nullopt);
    EXPECT_EQ(instrument.timeIntervalSinceSystemStart(), 0.0);
}

TEST(LinuxCPUTickSource, BootTimeAndProcessorCountsFromTheRootFolder) {
    StatRoot root;
    root.use("eight-processors");
    // "0-2,4" counts four online processors: 0, 1, 2 and 4.
    root.write("sys/devices/system/cpu/online", "0-2,4\n");
    // Two cores of one package with two threads each, and an offline processor.
    const std::pair<const char*, const char*> topology[] = {{"cpu0", "0"}, {"cpu1", "0"}, {"cpu2", "1"}, {"cpu4", "1"}};
    for (auto [cpu, core] : topology) {
        root.write(std::string("sys/devices/system/cpu/") + cpu + "/topology/physical_package_id", "0\n");
        root.write(std::string("sys/devices/system/cpu/") + cpu + "/topology/core_id", std::string(core) + "\n");
    }
    root.write("sys/devices/system/cpu/cpu3/online", "0\n");
    root.write("sys/devices/system/cpu/cpu3/topology/core_id", "7\n");
    root.write("sys/devices/system/cpu/cpu3/topology/physical_package_id", "0\n");
    LinuxCPUTickSource source(root.path());
    EXPECT_EQ(source.bootTimeInSeconds(), 1700000000);
    EXPECT_EQ(source.numberOfActiveLogicalProcessors(), 4u);
    // Distinct cores among the online processors: cpu0 and cpu1 share core 0, and cpu2 and cpu4
    // share core 1, giving 2. The offline cpu3 with core 7 would make it 3.
    EXPECT_EQ(source.numberOfPhysicalProcessors(), 2u);

    test::TempDir empty;
    // A root with no files gives counts of 0, not a failure.
    LinuxCPUTickSource nothing(empty.path());
    EXPECT_EQ(nothing.numberOfActiveLogicalProcessors(), 0u);
    EXPECT_EQ(nothing.numberOfPhysicalProcessors(), 0u);
}

TEST(LinuxCPUTickSource, CPUListCounts) {
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"0\n", 1},          {"0-7\n", 8},           {"0-2,4,6-7", 6},
        {"", std::nullopt},  {"3-1", std::nullopt},  {"0-", std::nullopt},
        {"a", std::nullopt}, {"0,,1", std::nullopt}, {"0-99999999999", std::nullopt}};
    for (auto [text, count] : cases) EXPECT_EQ(LinuxCPUTickSource::countOfCPUList(text), count) << text;
}

TEST(LinuxCPUTickSource, RealMachineBusyLoopShowsAsLoad) {
    auto source = std::make_shared<LinuxCPUTickSource>();
    KVXCPULoadInstrument instrument(source);
    ASSERT_GT(instrument.activeCPUCount(), 0u);
    EXPECT_EQ(instrument.activeCPUCount(), source->numberOfActiveLogicalProcessors());
    EXPECT_GE(source->numberOfActiveLogicalProcessors(), source->numberOfPhysicalProcessors());
    // Spin until the kernel has accounted a few ticks to this processor.
    volatile std::uint64_t sink = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (std::chrono::steady_clock::now() < end) sink = sink + 1;
    instrument.collectNewSample();
    bool someLoad = false;
    for (std::uint64_t p = 0; p < instrument.activeCPUCount(); ++p) {
        double sum = 0;
        for (std::uint64_t m = 0; m < 4; ++m) sum += instrument.loadForOperationModeForProcessorAtIndex(m, p);
        // The four mode loads of a processor sum to 0 when it got no ticks since construction,
        // otherwise to 1 within rounding.
        EXPECT_TRUE(sum == 0.0 || std::abs(sum - 1.0) < 1e-9) << "processor " << p << " sums to " << sum;
        someLoad = someLoad || instrument.totalLoadForProcessorAtIndex(p) > 0;
    }
    EXPECT_TRUE(someLoad);
    const double uptime = instrument.timeIntervalSinceSystemStart();
    EXPECT_GT(uptime, 0.0);
}
