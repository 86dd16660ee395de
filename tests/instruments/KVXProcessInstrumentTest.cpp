/*
 * Tests KVXProcessInstrument against a fake process table, a fake memory source and a manually
 * advanced run loop. Tables reach the instrument in two ways: takeProcessTable takes records whose
 * shares are already set, and collectNewSample pulls queued readings first and then the fixed
 * `table` reading. Processor shares are the processor time used between two consecutive readings
 * divided by the time between them, and memory shares are resident bytes over physical memory. The
 * clock must be advanced between samples, because the table is read at most once per second.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/CDP.h"
#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXProcessInstrument.h"
#include "instruments/KVXSources.h"
#include "tests/support/FakeMemoryStatisticsSource.h"
#include "tests/support/FakeProcessTableSource.h"
#include "tests/support/TestServices.h"

using namespace vantrel;

namespace {
// A machine of 1000 MiB.
constexpr std::uint64_t kPhysicalMemory = 1000ull << 20;

// The fields are pid, name, cumulative processor seconds, start time and resident bytes. The start
// time is compared with the previous reading's time to recognise new processes and reused ids.
KVXProcessTableEntry process(std::int64_t pid, std::string name, double processorTime, double startTime,
                             std::uint64_t residentBytes = 0) {
    return {pid, std::move(name), processorTime, startTime, residentBytes};
}

// Returns the names in list order. A null list gives an empty vector, and a missing name gives "?"
// so the mismatch shows in the failure output.
std::vector<std::string> names(const std::shared_ptr<const KVXProcessDescriptionList>& list) {
    std::vector<std::string> out;
    if (list)
        for (const auto& description : *list)
            out.push_back(KVXProcessInstrument::processNameFromDescription(&description).value_or("?"));
    return out;
}

class KVXProcessInstrumentTest : public ::testing::Test {
protected:
    // The body runs after `instrument` is already built, so the instrument reads physical memory
    // only when it samples. The description test shows this: it reports 0 before the first sample.
    KVXProcessInstrumentTest() {
        memory->physicalBytes = kPhysicalMemory;
        clock = std::dynamic_pointer_cast<KVXManualRunLoop>(KVXServices::current().runLoop);
    }
    // Every timing test needs the run loop installed by TestServices to be a KVXManualRunLoop.
    void SetUp() override { ASSERT_TRUE(clock); }

    // Declared first so it is in place before the constructor body asks KVXServices::current() for
    // the run loop.
    test::TestServices services;
    std::shared_ptr<KVXManualRunLoop> clock;
    std::shared_ptr<test::FakeProcessTableSource> table = std::make_shared<test::FakeProcessTableSource>();
    std::shared_ptr<test::FakeMemoryStatisticsSource> memory = std::make_shared<test::FakeMemoryStatisticsSource>();
    // Declared after `table` and `memory` so both are already built when it takes them.
    KVXProcessInstrument instrument{table, memory};
};
}  // namespace

// Each accessor has its own sentinel for a null description: nullopt, -1 or UINT64_MAX.
TEST(KVXProcessInstrumentDescriptions, AccessorsOfNoDescription) {
    EXPECT_EQ(KVXProcessInstrument::processNameFromDescription(nullptr), std::nullopt);
    EXPECT_EQ(KVXProcessInstrument::cpuUsageFromDescription(nullptr), -1.0);
    EXPECT_EQ(KVXProcessInstrument::memoryUsageFromDescription(nullptr), -1.0);
    EXPECT_EQ(KVXProcessInstrument::realMemorySizeFromDescription(nullptr), UINT64_MAX);
}

TEST_F(KVXProcessInstrumentTest, DescriptionsHoldNameSharesAndResidentBytes) {
    // A name with a blank stays whole; bytes that are not UTF-8 become U+FFFD.
    ASSERT_TRUE(instrument.takeProcessTable({{7, "report tool", 0.125, 0.03, 10485760}, {8, "caf\xe9", 0.5, 0.01, 1}}));
    auto byCPU = instrument.processDescriptionsSortedByCPUUsage();
    ASSERT_TRUE(byCPU);
    ASSERT_EQ(byCPU->size(), 2u);
    // The lists are ascending, so the 0.125 share comes before 0.5.
    const KVXProcessDescription& report = (*byCPU)[0];
    EXPECT_EQ(KVXProcessInstrument::processNameFromDescription(&report), "report tool");
    EXPECT_DOUBLE_EQ(KVXProcessInstrument::cpuUsageFromDescription(&report), 0.125);
    EXPECT_DOUBLE_EQ(KVXProcessInstrument::memoryUsageFromDescription(&report), 0.03);
    EXPECT_EQ(KVXProcessInstrument::realMemorySizeFromDescription(&report), 10485760u);
    // The resident size is also stored as a signed integer KVXValue under "ResidentSize".
    EXPECT_EQ(report.at("ResidentSize"), KVXValue(10485760LL));
    EXPECT_EQ(KVXProcessInstrument::processNameFromDescription(&(*byCPU)[1]), "caf\xef\xbf\xbd");
}

TEST_F(KVXProcessInstrumentTest, ListsHoldTheLargestAscendingAsAFullSortWould) {
    // 40 processes with many equal shares (ties go to the lower process id).
    std::vector<KVXProcessRecord> records;
    // The processor share is (pid*7)%11/10, which lies in 0..1.0; pids 1 and 12 both give 0.7. The
    // memory share is (pid*5)%13/100.
    for (std::int64_t pid = 1; pid <= 40; ++pid)
        records.push_back({pid, "p" + std::to_string(pid), static_cast<double>((pid * 7) % 11) / 10,
                           static_cast<double>((pid * 5) % 13) / 100, static_cast<std::uint64_t>(pid)});
    ASSERT_TRUE(instrument.takeProcessTable(records));
    EXPECT_EQ(instrument.numberOfProcesses(), 40u);

    auto fullSort = [&](double KVXProcessRecord::*share) {
        std::vector<KVXProcessRecord> sorted = records;
        std::sort(sorted.begin(), sorted.end(), [share](const auto& a, const auto& b) {
            // Among equal shares, the higher pid sorts first. For pids 1 and 12, both at 0.7, pid
            // 1 therefore ends nearer the end of the list and survives when only the tail is kept.
            return a.*share < b.*share || (a.*share == b.*share && a.pid > b.pid);
        });
        std::vector<std::string> last;
        // Keeps the last kListedProcesses entries in ascending order, which is what the
        // instrument's lists must equal.
        for (std::size_t i = sorted.size() - KVXProcessInstrument::kListedProcesses; i < sorted.size(); ++i)
            last.push_back(sorted[i].name);
        return last;
    };
    EXPECT_EQ(names(instrument.processDescriptionsSortedByCPUUsage()), fullSort(&KVXProcessRecord::cpuUsage));
    EXPECT_EQ(names(instrument.processDescriptionsSortedByMemoryUsage()), fullSort(&KVXProcessRecord::memoryUsage));

    // Fewer processes than the lists keep: all of them.
    ASSERT_TRUE(instrument.takeProcessTable({{1, "idle", 0.01, 0.01, 1}, {2, "busy", 0.3, 0.2, 2}}));
    // Both processes are listed, still ascending.
    EXPECT_EQ(names(instrument.processDescriptionsSortedByCPUUsage()), (std::vector<std::string>{"idle", "busy"}));
    EXPECT_EQ(instrument.numberOfProcesses(), 2u);
}

TEST_F(KVXProcessInstrumentTest, SharesThatAreNoNumbersCountAsZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    std::vector<KVXProcessRecord> records;
    for (std::int64_t pid = 1; pid <= 20; ++pid)
        records.push_back({pid, "p" + std::to_string(pid), pid % 3 ? nan : 0.5, pid % 2 ? -infinity : infinity, 1});
    ASSERT_TRUE(instrument.takeProcessTable(records));
    for (const auto& description : *instrument.processDescriptionsSortedByCPUUsage()) {
        const double share = KVXProcessInstrument::cpuUsageFromDescription(&description);
        EXPECT_TRUE(share == 0.0 || share == 0.5) << share;
    }
    for (const auto& description : *instrument.processDescriptionsSortedByMemoryUsage())
        EXPECT_EQ(KVXProcessInstrument::memoryUsageFromDescription(&description), 0.0);
}

TEST_F(KVXProcessInstrumentTest, ProcessorShareIsTheUseSinceThePreviousReading) {
    // Shares use the times inside the readings (100 s and 102 s), not the clock, which is advanced
    // by only one second.
    KVXProcessTableReading first{
        100.0,
        {process(10, "was-busy", 90.0, 0.0), process(20, "now-busy", 1.0, 0.0), process(30, "reused-id", 5.0, 50.0)}};
    KVXProcessTableReading second{
        102.0,
        {process(10, "was-busy", 90.0, 0.0), process(20, "now-busy", 2.8, 0.0),
         // A process that started between the readings, and another that got the id of one that ended.
         process(25, "newcomer", 0.5, 101.0), process(30, "reused-id", 0.25, 101.5)}};
    table->queued = {first, second};
    instrument.collectNewSample();
    // Nothing to compare with yet: no busiest list (a share over each
    // process's life would list "was-busy" first), but the largest.
    EXPECT_EQ(instrument.processDescriptionsSortedByCPUUsage(), nullptr);
    EXPECT_EQ(names(instrument.processDescriptionsSortedByMemoryUsage()).size(), 3u);
    EXPECT_EQ(instrument.numberOfProcesses(), 3u);

    // Passes the once-per-second read limit.
    clock->advance(1.0);
    instrument.collectNewSample();
    auto byCPU = instrument.processDescriptionsSortedByCPUUsage();
    ASSERT_TRUE(byCPU);
    // The traced shares are: was-busy (90→90)/2 = 0; now-busy (2.8−1.0)/2 = 0.9; newcomer
    // 0.5/(102−101) = 0.5; reused-id restarted at 101.5, so 0.25/(102−101.5) = 0.5. The 0.5 tie
    // puts pid 30 before pid 25.
    EXPECT_EQ(names(byCPU), (std::vector<std::string>{"was-busy", "reused-id", "newcomer", "now-busy"}));
    const double expected[] = {0.0, 0.5, 0.5, 0.9};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(KVXProcessInstrument::cpuUsageFromDescription(&(*byCPU)[i]), expected[i]) << i;
}

TEST_F(KVXProcessInstrumentTest, ANewMeasurementForgetsTheReadingsBeforeIt) {
    // "worker" burned 4 s of processor time, then slept; "steady" uses a
    // quarter of a processor throughout. The first menu read the table at
    // 100 s, the next one opens at 110 s.
    table->queued = {KVXProcessTableReading{100.0, {process(1, "worker", 0.0, 0.0), process(2, "steady", 25.0, 0.0)}},
                     KVXProcessTableReading{110.0, {process(1, "worker", 4.0, 0.0), process(2, "steady", 27.5, 0.0)}},
                     KVXProcessTableReading{111.0, {process(1, "worker", 4.0, 0.0), process(2, "steady", 27.75, 0.0)}}};
    instrument.collectNewSample();
    clock->advance(10.0);

    // Readings taken before beginMeasurement are discarded, so the reading at 110 s becomes the
    // new baseline.
    instrument.beginMeasurement();
    EXPECT_EQ(instrument.processDescriptionsSortedByCPUUsage(), nullptr);  // the old list is gone at once
    instrument.collectNewSample();
    EXPECT_EQ(table->reads, 2);
    // Compared with the reading of 10 s ago, "worker" would read 40 %.
    EXPECT_EQ(instrument.processDescriptionsSortedByCPUUsage(), nullptr);

    clock->advance(1.0);
    instrument.collectNewSample();
    // The next reading, at 111 s, is compared with the one at 110 s. Worker uses (4−4)/1 = 0 and
    // steady uses (27.75−27.5)/1 = 0.25.
    auto byCPU = instrument.processDescriptionsSortedByCPUUsage();
    ASSERT_TRUE(byCPU);
    EXPECT_EQ(names(byCPU), (std::vector<std::string>{"worker", "steady"}));
    EXPECT_DOUBLE_EQ(KVXProcessInstrument::cpuUsageFromDescription(&byCPU->front()), 0.0);
    EXPECT_DOUBLE_EQ(KVXProcessInstrument::cpuUsageFromDescription(&byCPU->back()), 0.25);
}

TEST_F(KVXProcessInstrumentTest, MemoryShareIsResidentSizeOverPhysicalMemory) {
    // `table` is returned on every read once `queued` is empty.
    table->table = {10.0, {process(1, "small", 0, 0, 10ull << 20), process(2, "large", 0, 0, 250ull << 20)}};
    instrument.collectNewSample();
    auto byMemory = instrument.processDescriptionsSortedByMemoryUsage();
    ASSERT_TRUE(byMemory);
    EXPECT_EQ(names(byMemory), (std::vector<std::string>{"small", "large"}));
    EXPECT_DOUBLE_EQ(KVXProcessInstrument::memoryUsageFromDescription(&byMemory->back()), 0.25);
    EXPECT_EQ(KVXProcessInstrument::realMemorySizeFromDescription(&byMemory->back()), 250ull << 20);
    EXPECT_DOUBLE_EQ(KVXProcessInstrument::memoryUsageFromDescription(&byMemory->front()), 0.01);
}

// Before any sample there is no list and the count is 0.
TEST_F(KVXProcessInstrumentTest, TableIsReadAtMostOncePerSecond) {
    table->table = {10.0, {process(1, "a", 1, 0), process(2, "b", 2, 0)}};
    EXPECT_EQ(instrument.processDescriptionsSortedByCPUUsage(), nullptr);
    EXPECT_EQ(instrument.numberOfProcesses(), 0u);
    instrument.collectNewSample();
    instrument.collectNewSample();
    clock->advance(0.9);
    // Only 0.9 s has passed, so no read happens.
    instrument.collectNewSample();
    EXPECT_EQ(table->reads, 1);
    EXPECT_EQ(instrument.numberOfProcesses(), 2u);
    clock->advance(0.1);
    // Exactly one second is enough to trigger a read.
    instrument.collectNewSample();
    EXPECT_EQ(table->reads, 2);
}

TEST_F(KVXProcessInstrumentTest, EmptyTableKeepsPreviousListsAndRetriesOneSecondLater) {
    // The reading at 11 s is empty, and the fixed table follows at 12 s.
    table->queued = {KVXProcessTableReading{10.0, {process(1, "a", 1, 0)}}, KVXProcessTableReading{11.0, {}}};
    table->table = {12.0, {process(1, "a", 1, 0), process(2, "b", 1, 11.5)}};
    instrument.collectNewSample();
    auto previous = instrument.processDescriptionsSortedByMemoryUsage();
    ASSERT_TRUE(previous);
    clock->advance(1.0);
    instrument.collectNewSample();
    EXPECT_EQ(table->reads, 2);
    // The list pointer itself is unchanged, not merely equal in content.
    EXPECT_EQ(instrument.processDescriptionsSortedByMemoryUsage(), previous);
    EXPECT_EQ(instrument.numberOfProcesses(), 1u);
    // No table was produced, but the limit still counts from the last table.
    clock->advance(1.0);
    instrument.collectNewSample();
    EXPECT_EQ(table->reads, 3);
    EXPECT_EQ(instrument.numberOfProcesses(), 2u);
    // The empty reading was no reading: "a" used nothing over the two seconds.
    EXPECT_EQ(names(instrument.processDescriptionsSortedByCPUUsage()), (std::vector<std::string>{"a", "b"}));
    EXPECT_DOUBLE_EQ(
        KVXProcessInstrument::cpuUsageFromDescription(&instrument.processDescriptionsSortedByCPUUsage()->front()), 0.0);
}

TEST_F(KVXProcessInstrumentTest, FailingReadKeepsPreviousLists) {
    // std::nullopt in the queue is a read that fails. It still counts in `reads`.
    table->queued = {KVXProcessTableReading{10.0, {process(1, "a", 1, 0)}}, std::nullopt};
    instrument.collectNewSample();
    auto previous = instrument.processDescriptionsSortedByMemoryUsage();
    ASSERT_TRUE(previous);
    clock->advance(1.0);
    instrument.collectNewSample();
    EXPECT_EQ(table->reads, 2);
    EXPECT_EQ(instrument.processDescriptionsSortedByMemoryUsage(), previous);
}

TEST_F(KVXProcessInstrumentTest, UnreadableTableDisablesProcessStatistics) {
    // When the table is not readable, collectNewSample never reads and no list is made.
    table->readable = false;
    table->table = {10.0, {process(1, "a", 1, 0)}};
    EXPECT_FALSE(instrument.canReceiveProcessStatistics());
    instrument.collectNewSample();
    EXPECT_EQ(table->reads, 0);
    EXPECT_EQ(instrument.processDescriptionsSortedByCPUUsage(), nullptr);

    // Where no platform installed a process table source, there is none to read.
    KVXSources::install({});
    // A default-built instrument takes its table from the installed KVXSources, and this time none
    // was installed.
    EXPECT_FALSE(KVXProcessInstrument().canReceiveProcessStatistics());
}

TEST_F(KVXProcessInstrumentTest, DescriptionNamesTheListedProcesses) {
    // Before any sample, physical memory shows 0 and both lists read "none".
    EXPECT_EQ(instrument.description(),
              "KVXProcessInstrument: process table readable: yes processes: 0 physical memory: " +
                  CDP::displayTextForMemorySize(0) + "\nbusiest since the previous reading: none\nlargest: none\n");
    table->queued = {KVXProcessTableReading{
        10.0, {process(1, "editor", 1, 8, 100ull << 20), process(2, "compiler", 1.5, 9, 10ull << 20)}}};
    table->table = {11.0, {process(1, "editor", 1.5, 8, 100ull << 20), process(2, "compiler", 3.0, 9, 10ull << 20)}};
    instrument.collectNewSample();
    EXPECT_NE(instrument.description().find("\nbusiest since the previous reading: none\n"), std::string::npos);
    clock->advance(1.0);
    instrument.collectNewSample();
    // Busiest is listed in descending order: compiler (3.0−1.5)/1 = 150.0 % and editor (1.5−1)/1 =
    // 50.0 %. Largest shows editor 100 MiB/1000 MiB = 10.0 % and compiler 1.0 %, each with its
    // size text.
    EXPECT_EQ(instrument.description(),
              "KVXProcessInstrument: process table readable: yes processes: 2 physical memory: " +
                  CDP::displayTextForMemorySize(kPhysicalMemory) +
                  "\nbusiest since the previous reading: compiler 150.0 %, editor 50.0 %\n"
                  "largest: editor 10.0 % " +
                  CDP::displayTextForMemorySize(100ull << 20) + ", compiler 1.0 % " +
                  CDP::displayTextForMemorySize(10ull << 20) + "\n");
}
