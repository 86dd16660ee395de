/*
 * Checks what KVXSources::install does with the members it is handed. Any member left empty gets a
 * default that reports nothing, and members that are set are kept. Each install replaces the whole
 * set in force, so a member from an earlier install does not carry over. The two static helpers
 * read through KVXSources::current() and return true only when every query comes back empty or
 * zero.
 */
#include <gtest/gtest.h>

#include "instruments/KVXCPUTickSource.h"
#include "instruments/KVXFileSystemSource.h"
#include "instruments/KVXMemoryStatisticsSource.h"
#include "instruments/KVXProcessTableSource.h"
#include "instruments/KVXSources.h"
#include "tests/support/FakeCPUTickSource.h"
#include "tests/support/FakeMemoryStatisticsSource.h"

using namespace vantrel;

namespace {
class KVXSourcesTest : public ::testing::Test {
protected:
    // Installing an empty set after each test puts the defaults back, so a source installed by one
    // test never reaches the next.
    void TearDown() override { KVXSources::install({}); }

    // Whether the sources in force read nothing, the way the stand-ins do.
    static bool cpuTicksReadNothing() {
        KVXCPUTickSource& ticks = *KVXSources::current().cpuTicks;
        // Two entries are handed in so that a reader that fills counters would make
        // readTickCounters succeed; the check needs it to fail.
        std::vector<KVXCPUTickCounters> counters(2);
        return !ticks.readTickCounters(counters) && ticks.numberOfActiveLogicalProcessors() == 0 &&
               ticks.numberOfPhysicalProcessors() == 0 && !ticks.bootTimeInSeconds();
    }
    static bool memoryStatisticsReadNothing() {
        KVXMemoryStatisticsSource& memory = *KVXSources::current().memoryStatistics;
        KVXMemorySample sample;
        // The sample is filled with non-zero marks first, so the check only passes if readSample
        // actively clears both flags and both structures rather than leaving them alone.
        sample.hasVMStatistics = sample.hasSwapUsage = true;
        sample.vmStatistics.free_count = 7;
        sample.swapUsage.xsu_used = 7;
        memory.readSample(sample);
        return !sample.hasVMStatistics && !sample.hasSwapUsage && sample.vmStatistics == KVXVMStatistics{} &&
               sample.swapUsage == KVXSwapUsage{} && memory.pageSize() == 0 && memory.physicalMemory() == 0 &&
               memory.freePageTarget() == 0;
    }
};
}  // namespace

TEST_F(KVXSourcesTest, EmptyMembersGetStandInsThatReadNothing) {
    KVXSources::install({});
    EXPECT_TRUE(cpuTicksReadNothing());
    EXPECT_TRUE(memoryStatisticsReadNothing());
}

TEST_F(KVXSourcesTest, InstalledMembersStayAndOnlyTheEmptyOnesAreFilled) {
    // A shared pointer is compared by identity below, so the very object handed to install must
    // come back from current().
    auto ticks = std::make_shared<test::FakeCPUTickSource>();
    KVXSources onlyTicks;
    onlyTicks.cpuTicks = ticks;
    KVXSources::install(onlyTicks);
    // The set member is kept as given, while memoryStatistics, left empty, must read nothing.
    EXPECT_EQ(KVXSources::current().cpuTicks, ticks);
    EXPECT_TRUE(memoryStatisticsReadNothing());

    auto memory = std::make_shared<test::FakeMemoryStatisticsSource>();
    KVXSources onlyMemory;
    onlyMemory.memoryStatistics = memory;
    KVXSources::install(onlyMemory);
    EXPECT_EQ(KVXSources::current().memoryStatistics, memory);
    EXPECT_TRUE(cpuTicksReadNothing());  // the earlier source is replaced, not kept
}

// The readers the instruments are built over read nothing; every other slot
// stays empty, and its users do without.
TEST_F(KVXSourcesTest, OnlyTheReadersTheInstrumentsAreBuiltOverGetStandIns) {
    KVXSources::install({});
    const KVXSources& sources = KVXSources::current();

    KVXProcessTableReading reading;
    // Three entries are put in first, so the later emptiness check proves that a failed
    // readProcessTable clears the list instead of leaving old entries.
    reading.processes.resize(3);
    // ASSERT rather than EXPECT, because the next lines dereference the pointer and must not run
    // on null.
    ASSERT_TRUE(sources.processTable);
    EXPECT_FALSE(sources.processTable->canReadProcessTable());
    EXPECT_FALSE(sources.processTable->readProcessTable(reading));
    EXPECT_TRUE(reading.processes.empty());
    ASSERT_TRUE(sources.fileSystems);
    EXPECT_TRUE(sources.fileSystems->mountedFileSystems(true).empty());
    // Even the root path gives no file system from the default reader.
    EXPECT_FALSE(sources.fileSystems->fileSystemAtPath("/"));

    // These members get no default at all and stay null after installing an empty set.
    EXPECT_FALSE(sources.networkInterfaces);
    EXPECT_FALSE(sources.mounts);
    EXPECT_FALSE(sources.hotPlugEvents);
    EXPECT_FALSE(sources.netInterfaceKinds);
    EXPECT_FALSE(sources.sensorTransport);
    EXPECT_FALSE(sources.networkConfiguration);
    EXPECT_FALSE(sources.ioRegistry);
    EXPECT_FALSE(sources.userIdleTime);
    EXPECT_FALSE(sources.diskSleepDelay);
}
