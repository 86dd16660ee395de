/*
 * Checks how KVXCPULoadInstrument turns per-processor tick counters, read from a scripted source,
 * into load fractions. An instrument reads its first sample when it is constructed. Each
 * collectNewSample reads the next sample and compares it with the one before, so every call uses
 * up one entry of the script. The cases cover the zero loads of a lone sample, fractions of
 * elapsed ticks, queries out of range, a counter that wraps, a change in processor count, a failed
 * read, and the machine values taken from the installed KVXSources.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <deque>

#include "instruments/KVXCPULoadInstrument.h"
#include "instruments/KVXSources.h"
#include "tests/support/FakeCPUTickSource.h"

using namespace vantrel;

namespace {
using Sample = std::vector<KVXCPUTickCounters>;

// Hands out the samples in order, one per read, on a machine of 8 logical
// processors; an empty optional is a failed query, and so is every read after.
std::shared_ptr<test::FakeCPUTickSource> script(std::deque<std::optional<Sample>> samples) {
    auto source = std::make_shared<test::FakeCPUTickSource>();
    source->queued = std::move(samples);
    // The tests expect eight logical processors back from the static queries. This is separate
    // from the number of entries in a sample, which sets activeCPUCount.
    source->logicalProcessors = 8;
    return source;
}

// Builds a sample in which each of count processors has the same four counters.
Sample processors(std::size_t count, KVXCPUTickCounters ticks) { return Sample(count, ticks); }
}  // namespace

TEST(KVXCPULoadInstrument, FirstSampleReportsZeroEverywhere) {
    KVXCPULoadInstrument instrument(script({Sample{{100, 50, 800, 5}, {10, 10, 10, 10}}}));
    // The count comes from the length of the sample vector, here 2, not from the source's
    // logicalProcessors of 8.
    EXPECT_EQ(instrument.activeCPUCount(), 2u);
    for (std::uint64_t p = 0; p < 2; ++p)
        for (std::uint64_t m = 0; m < 4; ++m) EXPECT_EQ(instrument.loadForOperationModeForProcessorAtIndex(m, p), 0.0);
    EXPECT_EQ(instrument.totalLoadForAllProcessors(), 0.0);
}

// The four counters are, in order, user, system, idle and nice, as the mode indices below show: 30
// of 100 elapsed ticks on processor 0 reads as User 0.3.
TEST(KVXCPULoadInstrument, LoadsAreFractionsOfElapsedTicks) {
    KVXCPULoadInstrument instrument(script({
        Sample{{100, 100, 100, 100}, {0, 0, 0, 0}},
        Sample{{130, 110, 150, 110}, {0, 0, 0, 0}},  // deltas 30, 10, 50, 10; processor 1 idle
    }));
    instrument.collectNewSample();
    EXPECT_DOUBLE_EQ(instrument.loadForOperationModeForProcessorAtIndex(KVXCPULoadInstrument::User, 0), 0.3);
    EXPECT_DOUBLE_EQ(instrument.loadForOperationModeForProcessorAtIndex(KVXCPULoadInstrument::System, 0), 0.1);
    EXPECT_DOUBLE_EQ(instrument.loadForOperationModeForProcessorAtIndex(KVXCPULoadInstrument::Idle, 0), 0.5);
    EXPECT_DOUBLE_EQ(instrument.loadForOperationModeForProcessorAtIndex(KVXCPULoadInstrument::Nice, 0), 0.1);
    // Total load is every mode but idle: 0.3 + 0.1 + 0.1 = 0.5.
    EXPECT_DOUBLE_EQ(instrument.totalLoadForProcessorAtIndex(0), 0.5);
    // A processor without elapsed ticks reports 0 in every mode, idle included.
    for (std::uint64_t m = 0; m < 4; ++m) EXPECT_EQ(instrument.loadForOperationModeForProcessorAtIndex(m, 1), 0.0);
    // Machine-wide mode loads average over all processors, the idle processor included: Idle is
    // (0.5 + 0) / 2 = 0.25, User is (0.3 + 0) / 2 = 0.15, and the total is (0.5 + 0) / 2 = 0.25.
    EXPECT_DOUBLE_EQ(instrument.totalLoadForOperationMode(KVXCPULoadInstrument::Idle), 0.25);
    EXPECT_DOUBLE_EQ(instrument.totalLoadForOperationMode(KVXCPULoadInstrument::User), 0.15);
    // Idle never counts as load.
    EXPECT_DOUBLE_EQ(instrument.totalLoadForAllProcessors(), 0.25);
}

TEST(KVXCPULoadInstrument, OutOfRangeQueriesGiveZero) {
    // Two processors each gain 10 ticks in every mode, so each mode is 10 / 40 = 0.25. Valid
    // indices are modes 0 to 3 and processors 0 to 1, and anything beyond them reads 0.
    KVXCPULoadInstrument instrument(script({processors(2, {0, 0, 0, 0}), processors(2, {10, 10, 10, 10})}));
    instrument.collectNewSample();
    // This in-range query being nonzero shows that the zeros below come from the range checks.
    ASSERT_DOUBLE_EQ(instrument.loadForOperationModeForProcessorAtIndex(3, 1), 0.25);
    EXPECT_EQ(instrument.loadForOperationModeForProcessorAtIndex(4, 0), 0.0);
    EXPECT_EQ(instrument.loadForOperationModeForProcessorAtIndex(0, 2), 0.0);
    EXPECT_EQ(instrument.totalLoadForProcessorAtIndex(2), 0.0);
    EXPECT_EQ(instrument.totalLoadForOperationMode(4), 0.0);
}

TEST(KVXCPULoadInstrument, WrappedCounterGivesTrueIncrement) {
    // User goes from 4294967290 to 10 and the test expects 16: 6 ticks up to 2^32 and 10 after, so
    // the difference is taken modulo 2^32. With 16 idle ticks the elapsed total is 32, and each
    // mode is 16 / 32.
    KVXCPULoadInstrument instrument(script({Sample{{4294967290u, 0, 0, 0}}, Sample{{10, 0, 16, 0}}}));
    instrument.collectNewSample();
    // 16 user ticks across the wrap and 16 idle ticks.
    EXPECT_DOUBLE_EQ(instrument.loadForOperationModeForProcessorAtIndex(KVXCPULoadInstrument::User, 0), 0.5);
    EXPECT_DOUBLE_EQ(instrument.loadForOperationModeForProcessorAtIndex(KVXCPULoadInstrument::Idle, 0), 0.5);
}

TEST(KVXCPULoadInstrument, ProcessorCountChangeRebuildsWithZeroLoads) {
    KVXCPULoadInstrument instrument(script({
        processors(8, {0, 0, 0, 0}),
        processors(8, {10, 0, 10, 0}),
        processors(4, {20, 0, 30, 0}),
        processors(4, {30, 0, 30, 0}),
    }));
    // Each of the 8 processors gains 10 user and 10 idle ticks, so the total load is 10 / 20 =
    // 0.5.
    instrument.collectNewSample();
    EXPECT_DOUBLE_EQ(instrument.totalLoadForAllProcessors(), 0.5);
    // The third sample has 4 processors. It becomes a new baseline with zero loads rather than
    // being subtracted from 8-processor counters.
    instrument.collectNewSample();
    EXPECT_EQ(instrument.activeCPUCount(), 4u);
    EXPECT_EQ(instrument.totalLoadForAllProcessors(), 0.0);
    EXPECT_EQ(instrument.loadForOperationModeForProcessorAtIndex(2, 3), 0.0);
    // Index 4 is now past the rebuilt 4 processors, though 8 existed before.
    EXPECT_EQ(instrument.loadForOperationModeForProcessorAtIndex(0, 4), 0.0);
    // The next sample measures against the rebuilt counters.
    instrument.collectNewSample();
    // From {20,0,30,0} to {30,0,30,0} each processor gains 10 user ticks and nothing else, which
    // gives 10 / 10 = 1.0 on every processor.
    EXPECT_DOUBLE_EQ(instrument.totalLoadForAllProcessors(), 1.0);
}

TEST(KVXCPULoadInstrument, FailedQueryKeepsPreviousLoads) {
    KVXCPULoadInstrument instrument(
        script({processors(1, {0, 0, 0, 0}), processors(1, {1, 0, 3, 0}), std::nullopt, processors(1, {2, 0, 3, 0})}));
    // The first interval is 1 user tick of 4 elapsed, which is 0.25.
    instrument.collectNewSample();
    instrument.collectNewSample();  // fails
    EXPECT_DOUBLE_EQ(instrument.totalLoadForAllProcessors(), 0.25);
    // The failed read left the stored counters at {1,0,3,0}, so {2,0,3,0} gives 1 user tick of 1
    // elapsed, which is 1.0.
    instrument.collectNewSample();
    EXPECT_DOUBLE_EQ(instrument.totalLoadForAllProcessors(), 1.0);
}

TEST(KVXCPULoadInstrument, MachineValuesComeFromTheInstalledSource) {
    auto source = script({});
    KVXSources sources;
    sources.cpuTicks = source;
    // The static queries read whichever source is installed at call time, so later edits to the
    // same source object show through.
    KVXSources::install(sources);
    EXPECT_EQ(KVXCPULoadInstrument::numberOfActiveLogicalProcessors(), 8u);
    // While physicalProcessors is unset, the logical count is reported.
    EXPECT_EQ(KVXCPULoadInstrument::numberOfPhysicalProcessors(), 8u);  // unknown: falls back to logical
    source->physicalProcessors = 4;
    EXPECT_EQ(KVXCPULoadInstrument::numberOfPhysicalProcessors(), 4u);
    // After an empty KVXSources is installed, the processor count is 0, and an instrument built
    // then has no processors and a total load of 0.
    KVXSources::install({});
    EXPECT_EQ(KVXCPULoadInstrument::numberOfActiveLogicalProcessors(), 0u);
    KVXCPULoadInstrument unsampled;  // the stand-in source reads nothing
    EXPECT_EQ(unsampled.activeCPUCount(), 0u);
    EXPECT_EQ(unsampled.totalLoadForAllProcessors(), 0.0);
}

TEST(KVXCPULoadInstrument, TimeSinceStartIsWholeSecondsOrZero) {
    auto source = script({});
    KVXCPULoadInstrument instrument(source);
    // While bootTime is unset, the uptime is 0.
    EXPECT_EQ(instrument.timeIntervalSinceSystemStart(), 0.0);
    // bootTime is seconds since the epoch, set here one hour before now.
    source->bootTime = static_cast<std::int64_t>(std::time(nullptr)) - 3600;
    const double uptime = instrument.timeIntervalSinceSystemStart();
    EXPECT_GE(uptime, 3600.0);
    // The upper bound leaves room for the clock to move between the two reads of the current time.
    EXPECT_LE(uptime, 3602.0);
    // The uptime must be a whole number of seconds.
    EXPECT_EQ(uptime, static_cast<double>(static_cast<std::int64_t>(uptime)));
}
