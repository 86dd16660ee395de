/*
 * Checks how KVXMemoryInstrument turns a scripted fake statistics source into byte figures, rates
 * and text. Each test builds samples from typicalSample and passes them through script. The
 * instrument takes the first sample when it is constructed, and each collectNewSample call takes
 * the next one from the queue. Figures are VM page counts multiplied by the 4096-byte page, and
 * differences between two counts are taken in 32 bits first. The last test turns to CDP's size
 * formatter, whose unit system comes from a preference that the test rewrites case by case.
 */
#include <gtest/gtest.h>

#include <deque>

#include "foundation/KVXPreferencesStore.h"
#include "instruments/KVXMemoryInstrument.h"
#include "foundation/CDP.h"
#include "tests/support/FakeMemoryStatisticsSource.h"
#include "tests/support/TestServices.h"

using namespace vantrel;

namespace {
// Every page count below is multiplied by this size, so 262144 free pages read as exactly 1 GiB.
constexpr std::uint64_t kPage = 4096;
constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;

// Page counts are chosen to give round sizes: 262144 free = 1 GiB, 524288 active = 2 GiB, 131072
// inactive = 512 MiB, 65536 wired = 256 MiB and 393216 file-backed = 1.5 GiB. Speculative and
// purgeable stay 0, as the description test prints.
KVXMemorySample typicalSample() {
    KVXMemorySample s;
    s.hasVMStatistics = true;
    KVXVMStatistics& vm = s.vmStatistics;
    vm.free_count = 262144;
    vm.active_count = 524288;
    vm.inactive_count = 131072;
    vm.wire_count = 65536;
    vm.pageins = 11;
    vm.pageouts = 22;
    vm.faults = 33;
    vm.decompressions = 5;
    vm.compressions = 6;
    vm.swapins = 7;
    vm.swapouts = 8;
    vm.compressor_page_count = 1000;
    vm.external_page_count = 393216;
    vm.internal_page_count = 300000;
    vm.total_uncompressed_pages_in_compressor = 3000;
    s.hasSwapUsage = true;
    // The swap record in field order is total, available, used, page size and encrypted: 2 GiB,
    // 1.5 GiB, 512 MiB, one page and not encrypted, matching the description test's swap line.
    s.swapUsage = {2 * kGiB, 3 * kGiB / 2, kGiB / 2, kPage, 0};
    return s;
}

// Hands out the samples in order, then repeats the last one, on a machine of
// 8 GiB in 4 KiB pages that keeps 2560 pages free.
std::shared_ptr<test::FakeMemoryStatisticsSource> script(std::deque<KVXMemorySample> samples) {
    auto source = std::make_shared<test::FakeMemoryStatisticsSource>();
    source->pageBytes = kPage;
    source->physicalBytes = 8 * kGiB;
    source->freePages = 2560;
    // back() is read before the deque is moved into queued, because a moved-from deque has
    // unspecified contents.
    source->sample = samples.back();
    source->queued = std::move(samples);
    return source;
}
}  // namespace

// Each figure is checked against its page count. usedMemory is 8 GiB minus the 1 GiB of free
// pages, and imaginaryMemory is physical memory minus the pages held uncompressed in the
// compressor. cacheMemory equals fileCacheMemory here because purgeable is 0.
TEST(KVXMemoryInstrument, FiguresFollowTheStatisticsRecord) {
    test::TestServices services;
    KVXMemoryInstrument memory(script({typicalSample()}));
    EXPECT_EQ(memory.pageSize(), kPage);
    EXPECT_EQ(memory.physicalMemory(), 8 * kGiB);
    // 2560 pages × 4096 bytes = 10 MiB, which the description prints as "optimum free: 10 MB".
    EXPECT_EQ(memory.optimalFreeSize(), 2560 * kPage);
    EXPECT_EQ(memory.freeMemory(), 1 * kGiB);
    EXPECT_EQ(memory.activeMemory(), 2 * kGiB);
    EXPECT_EQ(memory.wiredMemory(), kGiB / 4);
    EXPECT_EQ(memory.usedMemory(), 7 * kGiB);
    EXPECT_EQ(memory.imaginaryMemory(), 8 * kGiB - 3000 * kPage);
    EXPECT_EQ(memory.applicationMemory(), 300000 * kPage);
    EXPECT_EQ(memory.fileCacheMemory(), 393216 * kPage);
    EXPECT_EQ(memory.compressedMemory(), 1000 * kPage);
    EXPECT_EQ(memory.cacheMemory(), 393216 * kPage);
    // The Yosemite total is checked only as a sum here; the description test shows it as 1.4 GB,
    // from 1.1 GB of apps, 256 MB wired and 3.9 MB compressed.
    EXPECT_EQ(memory.usedMemoryYosemite(),
              memory.applicationMemoryYosemite() + memory.wiredMemory() + memory.compressedMemory());
    EXPECT_EQ(memory.allocatedSwapSpace(), 2 * kGiB);
    EXPECT_EQ(memory.usedSwapMemory(), kGiB / 2);
    EXPECT_EQ(memory.accumulatedPageIns(), 11u);
    EXPECT_EQ(memory.pagesSwappedOut(), 8u);
    EXPECT_EQ(memory.pagesUncompressedInCompressor(), 3000u);
}

TEST(KVXMemoryInstrument, PageDifferencesWrapIn32BitsBeforeScaling) {
    KVXMemorySample s = typicalSample();
    s.vmStatistics.free_count = 10;
    s.vmStatistics.speculative_count = 20;
    s.vmStatistics.internal_page_count = 5;
    s.vmStatistics.purgeable_count = 7;
    KVXMemoryInstrument memory(script({s}));
    // usedMemory subtracts free minus speculative pages. Here 10 − 20 wraps in 32 bits to 2^32 −
    // 10 = 4294967286 pages before the page size scales it, and the expected value is formed in
    // the same unsigned 64-bit arithmetic.
    EXPECT_EQ(memory.usedMemory(), 8 * kGiB - 4294967286ull * kPage);
    // The Yosemite application figure is internal minus purgeable pages, and 5 − 7 wraps to 2^32 −
    // 2 = 4294967294 pages.
    EXPECT_EQ(memory.applicationMemoryYosemite(), 4294967294ull * kPage);
    // cacheMemory adds purgeable to file-backed pages with no subtraction, so 7 + 393216 pages.
    EXPECT_EQ(memory.cacheMemory(), (7ull + 393216) * kPage);
}

// remainingMemory clamps total − used at 0, and usedShare caps used ÷ total at 1. For example, 6
// of 8 GiB leaves 2 GiB at 0.75, while 9 GiB or UINT64_MAX used leaves 0 at 1.0. A total of 0
// gives a share of 0.0.
TEST(KVXMemoryInstrument, WhatIsLeftNeverGoesBelowZero) {
    struct Case {
        std::uint64_t total, used, remaining;
        double share;
    };
    const Case cases[] = {
        {8 * kGiB, 6 * kGiB, 2 * kGiB, 0.75}, {8 * kGiB, 8 * kGiB, 0, 1.0}, {8 * kGiB, 9 * kGiB, 0, 1.0},
        {8 * kGiB, UINT64_MAX, 0, 1.0},       {8 * kGiB, 0, 8 * kGiB, 0.0}, {0, kGiB, 0, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KVXMemoryInstrument::remainingMemory(c.total, c.used), c.remaining) << c.total << " " << c.used;
        EXPECT_DOUBLE_EQ(KVXMemoryInstrument::usedShare(c.used, c.total), c.share) << c.total << " " << c.used;
    }

    // More uncompressed bytes in the compressor than the machine has.
    KVXMemorySample s = typicalSample();
    // 8 GiB ÷ 4096 = 2097152 pages, so this is one page more than the machine holds.
    s.vmStatistics.total_uncompressed_pages_in_compressor = 8 * kGiB / kPage + 1;
    KVXMemoryInstrument memory(script({s}));
    EXPECT_EQ(memory.imaginaryMemory(), 0u);
}

// The constructor takes the first sample, so there is no earlier one and both rates start at 0.
// After collectNewSample the rates are the counter increases: 111 − 11 = 100 page-ins and 32 − 22
// = 10 page-outs.
TEST(KVXMemoryInstrument, RatesStartAtZeroAndFollowSamples) {
    KVXMemorySample first = typicalSample(), second = typicalSample();
    second.vmStatistics.pageins = 111;
    second.vmStatistics.pageouts = 32;
    KVXMemoryInstrument memory(script({first, second}));
    EXPECT_EQ(memory.pageInRate(), 0u);
    EXPECT_EQ(memory.pageOutRate(), 0u);
    memory.collectNewSample();
    EXPECT_EQ(memory.pageInRate(), 100u);
    EXPECT_EQ(memory.pageOutRate(), 10u);
}

// The queue runs good, swap missing, nothing read, good. Each failed read zeroes only its own
// record. The swap failure leaves the VM figures alone, so freeMemory is still 1 GiB. The empty
// sample then zeroes the VM record, and with it freeMemory and the page-in rate.
TEST(KVXMemoryInstrument, FailedReadsZeroTheirRecords) {
    KVXMemorySample noSwap = typicalSample();
    noSwap.hasSwapUsage = false;
    KVXMemorySample nothing;
    KVXMemoryInstrument memory(script({typicalSample(), noSwap, nothing, typicalSample()}));
    memory.collectNewSample();
    EXPECT_EQ(memory.usedSwapMemory(), 0u);
    // The zeroed swap record still carries the page size in its fourth field.
    EXPECT_EQ(memory.swapStatistics(), (KVXSwapUsage{0, 0, 0, kPage, 0}));
    EXPECT_EQ(memory.freeMemory(), kGiB);
    memory.collectNewSample();
    EXPECT_EQ(memory.virtualMemoryStatistics(), KVXVMStatistics{});
    EXPECT_EQ(memory.freeMemory(), 0u);
    EXPECT_EQ(memory.pageInRate(), 0u);
    // The first rate after recovery is the full counter.
    memory.collectNewSample();
    EXPECT_EQ(memory.pageInRate(), 11u);
}

// 0x108F gives 0 and 0x1090 gives 1; 0x10A2 still gives 1 and 0x10A3 gives 2. This pins both
// boundaries from each side.
TEST(KVXMemoryInstrument, TerminologyByVersionCode) {
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {{0x108F, 0}, {0x1090, 1}, {0x10A2, 1}, {0x10A3, 2}};
    for (auto [code, style] : cases)
        EXPECT_EQ(KVXMemoryInstrument::terminologyStyleForOperatingSystemVersionCode(code), style) << code;
    // Under TestServices the running system is expected to get the newest style, 2.
    EXPECT_EQ(KVXMemoryInstrument::terminologyStyleRecommendedForRunningSystem(), 2u);
}

TEST(KVXMemoryInstrument, DescriptionsPrintMemorySizesAndCounts) {
    test::TestServices services;
    KVXMemoryInstrument memory(script({typicalSample()}));
    EXPECT_EQ(memory.description(),
              "KVXMemoryInstrument: RAM: 8 GB page size: 4 KB optimum free: 10 MB\n"
              "free: 1 GB active: 2 GB inactive: 512 MB wired: 256 MB zero-fill: 0  B reactivated: 0  B\n"
              "page-ins: 11 page-outs: 22 faults: 33 copy-on-write faults: 0 lookups: 0 hits: 0\n"
              "purged: 0  B purgeable: 0  B speculative: 0  B\n"
              "decompressed: 20 KB compressed: 24 KB compressed swap-in: 28 KB compressed swap-out: 32 KB in "
              "compressed paging: 3.9 MB throttled: 0  B file-backed: 1.5 GB internal: 1.1 GB uncompressed in "
              "compressor: 11.7 MB\n"
              "swap: total: 2 GB available: 1.5 GB used: 512 MB encrypted: no\n");
    EXPECT_EQ(memory.cookedDescription(),
              "KVXMemoryInstrument:\n"
              "UNIX style: RAM: 8 GB active: 2 GB inactive: 512 MB wired: 256 MB free: 1 GB swap: 512 MB\n"
              "Mavericks style: physical: 8 GB imaginary: 8.0 GB swap: 512 MB used: 7 GB = apps: 1.1 GB file cache: "
              "1.5 GB wired: 256 MB compressed: 3.9 MB\n"
              "Yosemite style: physical: 8 GB cache: 1.5 GB swap: 512 MB used: 1.4 GB = apps: 1.1 GB wired: 256 MB "
              "compressed: 3.9 MB\n");
}

TEST(KVXMemoryInstrument, EncryptedSwapSaysYes) {
    KVXMemorySample s = typicalSample();
    // An xsu_encrypted of 1 turns the last swap word to yes; the typical sample's 0 gives no.
    s.swapUsage.xsu_encrypted = 1;
    KVXMemoryInstrument memory(script({s}));
    EXPECT_NE(memory.description().find("encrypted: yes\n"), std::string::npos);
}

// With the mode absent or unrecognised (7, or the text "1"), sizes use 1024-based units labelled
// KB, GB and EB. Mode 1 keeps 1024 but labels KiB and GiB. Mode 2 switches to 1000-based units, so
// 2 GiB = 2147483648 bytes reads 2.1 GB and UINT64_MAX reads 18.4 EB instead of 16 EB.
TEST(CDP, MemorySizesByDisplayMode) {
    test::TestServices services;
    struct Case {
        std::optional<KVXValue> mode;
        std::uint64_t bytes;
        int accuracy;
        const char* text;
    };
    // Accuracy sets the fraction digits: 1234567 ÷ 1048576 ≈ 1.1774 gives 1.18 MB at 2 and 1.177
    // MB at 3. Whole results drop the fraction, and 1000 or 1023 bytes stay in bytes because they
    // fall short of 1024.
    const Case cases[] = {
        {std::nullopt, 0, 1, "0  B"},           {std::nullopt, 512, 1, "512  B"},
        {std::nullopt, 1023, 1, "1023  B"},     {std::nullopt, 1024, 1, "1 KB"},
        {std::nullopt, 1536, 1, "1.5 KB"},      {std::nullopt, 1000, 1, "1000  B"},
        {std::nullopt, 2 * kGiB, 1, "2 GB"},    {std::nullopt, 1234567, 2, "1.18 MB"},
        {std::nullopt, 1234567, 3, "1.177 MB"}, {KVXValue(1), 1024, 1, "1 KiB"},
        {KVXValue(1), 2 * kGiB, 1, "2 GiB"},    {KVXValue(2), 1000, 1, "1 kB"},
        {KVXValue(2), 2 * kGiB, 1, "2.1 GB"},   {KVXValue(7), 1024, 1, "1 KB"},
        {KVXValue("1"), 1024, 1, "1 KB"},  // a text is no mode
        {std::nullopt, UINT64_MAX, 1, "16 EB"}, {KVXValue(2), UINT64_MAX, 1, "18.4 EB"},
    };
    for (const Case& c : cases) {
        // Each case overwrites the previous case's mode, passing std::nullopt for the absent
        // cases.
        services.preferences->setValue(services.services().identifier(), KVXPreferencesScope::AnyHost,
                                       CDP::defaultsKeyForMemoryDisplayMode(), c.mode);
        CDP::invalidateMemoryDisplayMode();  // the formatter reads the mode once
        EXPECT_EQ(CDP::displayTextForMemorySizeAccuracy(c.bytes, c.accuracy), c.text)
            << c.bytes << " mode " << (c.mode ? c.mode->description() : "absent");
    }
}
