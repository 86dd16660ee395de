/*
 * Tests how Linux /proc/meminfo and /proc/vmstat text are mapped onto the memory record that
 * KVXMemoryInstrument consumes. parseMeminfo converts kB sizes to page counts for a given page
 * size and also fills swap usage. parseVmstat fills event counters, and flags in the sample report
 * which records were found complete. Later tests drive the instrument from a FixtureRoot, removing
 * files between samples, and finally from the live machine.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "instruments/KVXMemoryInstrument.h"
#include "platform/linux/LinuxMemoryStatisticsSource.h"
#include "tests/support/FixtureRoot.h"

using namespace vantrel;

namespace {
std::uint32_t pages(std::uint64_t kilobytes, std::uint64_t pageSize) {
    // Truncating division, so a size that is not a whole number of pages rounds down, matching how
    // the parser scales kB values.
    return static_cast<std::uint32_t>(kilobytes * 1024 / pageSize);
}
}  // namespace

TEST(LinuxMemoryStatisticsSource, MapsMeminfoAndVmstatOntoTheRecord) {
    // Both page sizes are run to show that kB fields scale with the page size.
    // internal_page_count, external_page_count and the event counters stay the same in both runs,
    // so they are taken as plain counts and not scaled.
    for (std::uint64_t page : {4096u, 16384u}) {
        KVXMemorySample sample;
        LinuxMemoryStatisticsSource::parseMeminfo(test::readFixture("meminfo/zswap-meminfo"), page, sample);
        LinuxMemoryStatisticsSource::parseVmstat(test::readFixture("meminfo/vmstat"), sample.vmStatistics);
        ASSERT_TRUE(sample.hasVMStatistics);
        const KVXVMStatistics& vm = sample.vmStatistics;
        EXPECT_EQ(vm.free_count, pages(1000000, page));
        EXPECT_EQ(vm.active_count, pages(2500000, page));
        EXPECT_EQ(vm.inactive_count, pages(2400000, page));
        EXPECT_EQ(vm.wire_count, pages(40000 + 100000 + 16000 + 44000, page));
        EXPECT_EQ(vm.compressor_page_count, pages(80000, page));
        EXPECT_EQ(vm.total_uncompressed_pages_in_compressor, pages(240000, page));
        EXPECT_EQ(vm.internal_page_count, 370000u);
        EXPECT_EQ(vm.external_page_count, 777500u);
        EXPECT_EQ(vm.swapins, 300u);
        EXPECT_EQ(vm.swapouts, 400u);
        EXPECT_EQ(vm.pageins, 1234u);
        EXPECT_EQ(vm.faults, 5000000u);
        EXPECT_EQ(vm.compressions, 66u);
        EXPECT_EQ(vm.decompressions, 55u);
        // No source on this system.
        EXPECT_EQ(vm.purgeable_count + vm.speculative_count + vm.throttled_count, 0u);
        EXPECT_EQ(
            vm.pageouts + vm.zero_fill_count + vm.reactivations + vm.cow_faults + vm.lookups + vm.hits + vm.purges, 0u);
        ASSERT_TRUE(sample.hasSwapUsage);
        // Swap figures stay in bytes (kB × 1024), independent of the page size, and the record
        // also carries the page size.
        EXPECT_EQ(sample.swapUsage, (KVXSwapUsage{2000000ull * 1024, 1500000ull * 1024, 500000ull * 1024,
                                                  static_cast<std::uint32_t>(page), 0}));
    }
}

TEST(LinuxMemoryStatisticsSource, WithoutZswapTheCompressorReadsZero) {
    KVXMemorySample sample;
    LinuxMemoryStatisticsSource::parseMeminfo(test::readFixture("meminfo/plain-meminfo"), 4096, sample);
    ASSERT_TRUE(sample.hasVMStatistics);
    EXPECT_EQ(sample.vmStatistics.compressor_page_count, 0u);
    EXPECT_EQ(sample.vmStatistics.total_uncompressed_pages_in_compressor, 0u);
    EXPECT_EQ(sample.vmStatistics.free_count, pages(1000000, 4096));
}

// Swap usage needs both SwapTotal and SwapFree, and one bad line spoils its whole record: a
// non-numeric MemFree, a missing colon or a missing value gives neither flag. A value too large to
// parse into 64 bits is rejected.
TEST(LinuxMemoryStatisticsSource, MalformedTextFlagsMissingRecords) {
    struct Case {
        const char* text;
        bool vm, swap;
    };
    const Case cases[] = {
        {"", false, false},
        {"MemFree: 12 kB\n", true, false},
        {"SwapTotal: 1 kB\nSwapFree: 1 kB\n", false, true},
        {"MemFree: 12 kB\nSwapTotal: 1 kB\n", true, false},
        {"MemFree: x kB\nSwapTotal 1 kB\nSwapFree:\n", false, false},
        {"MemFree: 99999999999999999999999 kB\n", false, false},
        {"MemFree:", false, false},
    };
    for (const Case& c : cases) {
        KVXMemorySample sample;
        LinuxMemoryStatisticsSource::parseMeminfo(c.text, 4096, sample);
        EXPECT_EQ(sample.hasVMStatistics, c.vm) << c.text;
        EXPECT_EQ(sample.hasSwapUsage, c.swap) << c.text;
    }
    // Sizes beyond 32-bit page counts saturate instead of wrapping.
    KVXMemorySample huge;
    // 18014398509481983 kB times 1024 still fits in 64 bits, so it parses. The page count then
    // exceeds 32 bits and is clamped to UINT32_MAX.
    LinuxMemoryStatisticsSource::parseMeminfo("MemFree: 18014398509481983 kB\n", 4096, huge);
    EXPECT_EQ(huge.vmStatistics.free_count, UINT32_MAX);
}

TEST(LinuxMemoryStatisticsSource, WiredPartsAddUpAndEachFileReadsOnlyItsOwnNames) {
    KVXMemorySample sample;
    // With a page size of 1024, a kB value equals its page count, so the expected numbers read
    // directly. Names belonging to vmstat are ignored here.
    LinuxMemoryStatisticsSource::parseMeminfo(
        "MemFree: 4 kB\nActive: 1 kB\nActive: 2 kB\nKernelStack: 3 kB\nPageTables: 5 kB\nKernelStack: 7 kB\n"
        "pgfault: 9 kB\nnr_anon_pages: 9 kB\n",
        1024, sample);
    LinuxMemoryStatisticsSource::parseVmstat("MemFree 6\nInactive 6\nSwapTotal 6\npgfault 8\n", sample.vmStatistics);
    KVXVMStatistics expected;
    expected.free_count = 4;
    expected.active_count = 2;  // a repeated name: the last line counts
    // Unlike a repeated ordinary field, where the last line wins, every wired line is added, so
    // the repeated KernelStack contributes both 3 and 7.
    expected.wire_count = 3 + 5 + 7;
    expected.faults = 8;
    EXPECT_EQ(sample.vmStatistics, expected);
    EXPECT_TRUE(sample.hasVMStatistics);
    EXPECT_FALSE(sample.hasSwapUsage);
}

// The zoneinfo fixture feeds optimalFreeSize. pageInRate is 0 on the first sample, which has no
// earlier sample to compare with.
TEST(LinuxMemoryStatisticsSource, FixtureRootDrivesTheInstrument) {
    test::FixtureRoot root;
    root.writeFixture("proc/meminfo", "meminfo/zswap-meminfo");
    root.writeFixture("proc/vmstat", "meminfo/vmstat");
    root.writeFixture("proc/zoneinfo", "meminfo/zoneinfo");
    auto source = std::make_shared<LinuxMemoryStatisticsSource>(root.path());
    KVXMemoryInstrument memory(source);
    const std::uint64_t page = memory.pageSize();
    ASSERT_GT(page, 0u);
    EXPECT_EQ(memory.physicalMemory(), 8000000ull * 1024);
    EXPECT_EQ(memory.optimalFreeSize(), (31 + 7500) * page);  // zone watermarks, not per-processor limits
    EXPECT_EQ(memory.usedSwapMemory(), 500000ull * 1024);
    EXPECT_EQ(memory.pageInRate(), 0u);
    // A vanished statistics file zeroes the page figures, a vanished vmstat only its own fields.
    root.remove("proc/vmstat");
    memory.collectNewSample();
    // Free memory still comes from meminfo, after the same page rounding as pages(), while
    // vmstat-only figures such as page-ins drop to zero.
    EXPECT_EQ(memory.freeMemory(), pages(1000000, page) * page);
    EXPECT_EQ(memory.accumulatedPageIns(), 0u);
    root.remove("proc/meminfo");
    memory.collectNewSample();
    EXPECT_EQ(memory.freeMemory(), 0u);
    EXPECT_EQ(memory.usedSwapMemory(), 0u);
    // With no meminfo, swap usage reads zero but still reports the page size.
    EXPECT_EQ(memory.swapStatistics().xsu_pagesize, page);

    test::TempDir empty;
    KVXMemoryInstrument nothing(std::make_shared<LinuxMemoryStatisticsSource>(empty.path()));
    EXPECT_EQ(nothing.physicalMemory(), 0u);
    EXPECT_EQ(nothing.optimalFreeSize(), 0u);
    EXPECT_EQ(nothing.usedMemoryYosemite(), 0u);
}

// Runs against the live /proc, so it checks only relations between figures, not values. The second
// sample makes the page-in rate a difference between samples, which cannot exceed the accumulated
// total.
TEST(LinuxMemoryStatisticsSource, RealMachineFiguresAreConsistent) {
    KVXMemoryInstrument memory(std::make_shared<LinuxMemoryStatisticsSource>());
    EXPECT_EQ(memory.pageSize(), static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)));
    ASSERT_GT(memory.physicalMemory(), 0u);
    EXPECT_GT(memory.freeMemory(), 0u);
    EXPECT_LE(memory.freeMemory(), memory.physicalMemory());
    EXPECT_LE(memory.usedMemory(), memory.physicalMemory());
    EXPECT_LE(memory.usedMemoryYosemite(), memory.physicalMemory());
    EXPECT_LE(memory.activeMemory() + memory.inactiveMemory(), memory.physicalMemory());
    EXPECT_LE(memory.usedSwapMemory(), memory.allocatedSwapSpace());
    EXPECT_GT(memory.virtualMemoryStatistics().faults, 0u);
    memory.collectNewSample();
    EXPECT_GE(memory.accumulatedPageIns(), memory.pageInRate());
}
