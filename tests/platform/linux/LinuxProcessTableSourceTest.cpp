#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <unistd.h>

#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXProcessInstrument.h"
#include "platform/linux/LinuxProcessTableSource.h"
#include "tests/support/FakeMemoryStatisticsSource.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServices.h"

using namespace vantrel;

namespace {
const std::string kFixtures = std::string(VANTREL_FIXTURES_DIR) + "/proc-pid/";

// A stat line with the fields a reader needs at their places (14 utime, 15
// stime, 22 starttime, 24 rss) and everything else plausible.
std::string statLine(const std::string& head, const std::string& utime = "7", const std::string& stime = "3",
                     const std::string& start = "500", const std::string& rss = "250") {
    return head + " S 1 9 9 0 -1 4194560 120 0 3 0 " + utime + " " + stime + " 0 0 20 0 1 0 " + start + " 9000000 " +
           rss + " 18446744073709551615 1 1 0 0 0 0 0 4096 0 0 0 0 17 1 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
}

// A root folder whose /proc is one of the captured snapshots, replaced whole
// between readings.
class ProcRoot {
public:
    void use(const std::string& snapshot) const {
        namespace fs = std::filesystem;
        fs::remove_all(fs::path(dir.path()) / "proc");
        fs::copy(kFixtures + snapshot + "/proc", fs::path(dir.path()) / "proc", fs::copy_options::recursive);
    }
    test::TempDir dir;
};

std::map<std::int64_t, KVXProcessTableEntry> byPid(const KVXProcessTableReading& reading) {
    std::map<std::int64_t, KVXProcessTableEntry> out;
    for (const auto& entry : reading.processes) out.emplace(entry.pid, entry);
    return out;
}

double ticksPerSecond() { return static_cast<double>(::sysconf(_SC_CLK_TCK)); }
std::uint64_t pageSize() { return static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)); }
}  // namespace

TEST(LinuxProcessTableSource, StatFieldsAreReadAfterTheLastParenthesis) {
    struct Case {
        std::string line;
        std::int64_t pid;
        std::string taskName;
    };
    const Case cases[] = {
        {statLine("42 (bash)"), 42, "bash"},
        // A task name may hold parentheses, blanks and figures that look like fields.
        {statLine("42 (odd) (name)"), 42, "odd) (name"},
        {statLine("42 (a b) 1 2 3)"), 42, "a b) 1 2 3"},
        {statLine("42 ()"), 42, ""},
        {statLine("4194304 (kworker/0:1-events)"), 4194304, "kworker/0:1-events"},
    };
    for (const Case& c : cases) {
        const auto stat = LinuxProcessTableSource::parseProcessStat(c.line);
        ASSERT_TRUE(stat) << c.line;
        EXPECT_EQ(stat->pid, c.pid) << c.line;
        EXPECT_EQ(stat->taskName, c.taskName) << c.line;
        EXPECT_EQ(stat->processorTicks, 10u) << c.line;
        EXPECT_EQ(stat->startTicks, 500u) << c.line;
        EXPECT_EQ(stat->residentPages, 250u) << c.line;
    }
    // The largest values the kernel can write still fit.
    const auto large = LinuxProcessTableSource::parseProcessStat(
        statLine("7 (big)", "18446744073709551614", "1", "18446744073709551615", "9223372036854775807"));
    ASSERT_TRUE(large);
    EXPECT_EQ(large->processorTicks, UINT64_MAX);
    EXPECT_EQ(large->startTicks, UINT64_MAX);
    EXPECT_EQ(large->residentPages, 9223372036854775807u);
}

TEST(LinuxProcessTableSource, MalformedStatLinesGiveNothing) {
    const std::string valid = statLine("42 (x)");
    const std::string cases[] = {
        "",
        "42",
        "42 (x)",
        "42 (x) S 1 9 9",
        valid.substr(0, valid.find(" 9000000")),                                    // cut before the resident size
        "42 x) S 1 9 9 0 -1 4194560 120 0 3 0 7 3 0 0 20 0 1 0 500 9000000 250\n",  // no opening parenthesis
        "42 (x S 1 9 9 0 -1 4194560 120 0 3 0 7 3 0 0 20 0 1 0 500 9000000 250\n",  // no closing parenthesis
        statLine("(x)"),                                                            // no pid
        statLine("0 (x)"),
        statLine("-42 (x)"),
        statLine("4x (x)"),
        statLine("42 (x)", "abc"),
        statLine("42 (x)", "7", "3.5"),
        statLine("42 (x)", "7", "3", "5e2"),
        statLine("42 (x)", "7", "3", "500", "-250"),
        statLine("42 (x)", "99999999999999999999"),  // beyond 64 bits
        statLine("42 (x)", "7", "3", "500", "9223372036854775808"),
        statLine("42 (x)", "18446744073709551615", "1"),  // utime + stime beyond 64 bits
        statLine("99999999999999999999 (x)"),
    };
    for (const std::string& line : cases)
        EXPECT_FALSE(LinuxProcessTableSource::parseProcessStat(line)) << "'" << line << "'";
}

TEST(LinuxProcessTableSource, UptimeIsTheFirstField) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"1000.25 3900.50\n", 1000.25}, {"12 1\n", 12.0},           {"", std::nullopt},
        {"abc 1\n", std::nullopt},      {"-5.0 1\n", std::nullopt}, {"1e999 1\n", std::nullopt},
    };
    for (auto [text, seconds] : cases) EXPECT_EQ(LinuxProcessTableSource::parseUptime(text), seconds) << text;
}

TEST(LinuxProcessTableSource, NamesCutByTheKernelComeWholeFromTheCommandLine) {
    using namespace std::string_literals;
    struct Case {
        std::string taskName, commandLine, name;
    };
    const Case cases[] = {
        {"bash", "/bin/bash\0-l\0"s, "bash"},
        // Names of up to 14 bytes are whole; the command line is not asked.
        {"short", "/usr/bin/entirely-different\0"s, "short"},
        {"gnome-shell-cal", "/usr/libexec/gnome-shell-calendar-server\0"s, "gnome-shell-calendar-server"},
        {"gnome-shell-cal", "gnome-shell-calendar-server\0--gapplication-service\0"s, "gnome-shell-calendar-server"},
        // A command line rewritten into one text with blanks, slashes in its arguments.
        {"gnome-shell-cal", "/usr/libexec/gnome-shell-calendar-server --log=/var/log/x\0"s,
         "gnome-shell-calendar-server"},
        // A path whose folders and file name hold blanks.
        {"report tool for", "/opt/some vendor/bin/report tool for everyone\0"s, "report tool for everyone"},
        // An interpreter's command line does not name the script the kernel named.
        {"long-script-nam", "/usr/bin/python3\0/usr/local/bin/long-script-name\0"s, "long-script-nam"},
        {"exactly15bytes!", "/usr/bin/exactly15bytes!\0"s, "exactly15bytes!"},
        {"kworker/u8:3-ev", ""s, "kworker/u8:3-ev"},
        // A command line cut at the read limit has no final NUL.
        {"gnome-shell-cal", "/usr/libexec/gnome-shell-calendar-server"s, "gnome-shell-calendar-server"},
        {"", "/usr/bin/tool\0"s, "tool"},
        {"", ""s, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinuxProcessTableSource::processName(c.taskName, c.commandLine), c.name) << c.taskName;
}

TEST(LinuxProcessTableSource, ReadsEveryProcessFolderAndSkipsTheVanished) {
    ProcRoot root;
    root.use("before");
    LinuxProcessTableSource source(root.dir.path());
    ASSERT_TRUE(source.canReadProcessTable());
    KVXProcessTableReading reading;
    ASSERT_TRUE(source.readProcessTable(reading));
    EXPECT_DOUBLE_EQ(reading.timeSinceBoot, 1000.0);
    // 800 lost its stat file (the process ended while the folder was read), 900's stat is cut short.
    const auto processes = byPid(reading);
    std::vector<std::int64_t> pids;
    for (const auto& [pid, entry] : processes) pids.push_back(pid);
    EXPECT_EQ(pids, (std::vector<std::int64_t>{1, 200, 300, 400, 500, 700}));
    const KVXProcessTableEntry& burst = processes.at(200);
    EXPECT_EQ(burst.name, "burst");
    EXPECT_DOUBLE_EQ(burst.processorTime, 18000 / ticksPerSecond());
    EXPECT_DOUBLE_EQ(burst.startTime, 10000 / ticksPerSecond());
    EXPECT_EQ(burst.residentBytes, 2000 * pageSize());
    EXPECT_EQ(processes.at(400).name, "gnome-shell-calendar-server");
    EXPECT_EQ(processes.at(500).name, "odd) (name");

    // The same reading buffer serves the next table: nothing of the first is left over.
    root.use("after");
    ASSERT_TRUE(source.readProcessTable(reading));
    EXPECT_DOUBLE_EQ(reading.timeSinceBoot, 1002.0);
    EXPECT_EQ(reading.processes.size(), 6u);
    EXPECT_FALSE(byPid(reading).count(700));
    EXPECT_EQ(byPid(reading).at(600).name, "newcomer");
}

TEST(LinuxProcessTableSource, ProcessorShareIsTheUseBetweenTwoReadingsNotTheLifetimeAverage) {
    test::TestServices services;
    auto clock = std::dynamic_pointer_cast<KVXManualRunLoop>(KVXServices::current().runLoop);
    ASSERT_TRUE(clock);
    ProcRoot root;
    root.use("before");
    auto memory = std::make_shared<test::FakeMemoryStatisticsSource>();
    memory->physicalBytes = 100000 * pageSize();
    KVXProcessInstrument instrument(std::make_shared<LinuxProcessTableSource>(root.dir.path()), memory);
    instrument.collectNewSample();
    // The first reading has nothing to compare with: no busiest list (over
    // its lifetime "burst" would lead with 20 %), only the largest.
    EXPECT_EQ(instrument.processDescriptionsSortedByCPUUsage(), nullptr);
    ASSERT_TRUE(instrument.processDescriptionsSortedByMemoryUsage());

    // Two seconds later "burst" has been idle and "worker" busy 1.8 s of 2.
    root.use("after");
    clock->advance(1.0);
    instrument.collectNewSample();
    auto byCPU = instrument.processDescriptionsSortedByCPUUsage();
    ASSERT_TRUE(byCPU);
    EXPECT_EQ(instrument.numberOfProcesses(), 6u);
    const double hz = ticksPerSecond();
    const std::vector<std::pair<std::string, double>> expected{
        {"burst", 0.0},
        {"odd) (name", 1 / hz / 2},
        {"gnome-shell-calendar-server", 4 / hz / 2},
        {"systemd", 10 / hz / 2},
        {"newcomer", 50 / hz / (1002.0 - 100100 / hz)},  // started between the readings: counts from its start
        {"worker", 180 / hz / 2},
    };
    ASSERT_EQ(byCPU->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(KVXProcessInstrument::processNameFromDescription(&(*byCPU)[i]), expected[i].first) << i;
        EXPECT_NEAR(KVXProcessInstrument::cpuUsageFromDescription(&(*byCPU)[i]), expected[i].second, 1e-12) << i;
    }

    auto byMemory = instrument.processDescriptionsSortedByMemoryUsage();
    ASSERT_TRUE(byMemory);
    EXPECT_EQ(KVXProcessInstrument::processNameFromDescription(&byMemory->back()), "odd) (name");
    EXPECT_DOUBLE_EQ(KVXProcessInstrument::memoryUsageFromDescription(&byMemory->back()), 0.6);
    EXPECT_EQ(KVXProcessInstrument::realMemorySizeFromDescription(&byMemory->back()), 60000 * pageSize());
}

TEST(LinuxProcessTableSource, ReadsAreBoundedAndAMissingTableIsNoTable) {
    test::TempDir root;
    LinuxProcessTableSource source(root.path());
    KVXProcessTableReading reading;
    reading.processes.resize(3);
    EXPECT_FALSE(source.canReadProcessTable());
    EXPECT_FALSE(source.readProcessTable(reading));
    EXPECT_TRUE(reading.processes.empty());

    // Without the time of the reading there is no table either.
    root.write("proc/42/stat", statLine("42 (x)"));
    EXPECT_FALSE(source.canReadProcessTable());
    EXPECT_FALSE(source.readProcessTable(reading));

    root.write("proc/uptime", "50.00 90.00\n");
    // A command line far beyond the limit is cut there.
    const std::string longName = "gnome-shell-cal" + std::string(100000, 'y');
    root.write("proc/42/stat", statLine("42 (gnome-shell-cal)"));
    root.write("proc/42/cmdline", "/x/" + longName);
    // A stat line beyond the limit loses its end, so it is not a stat line.
    root.write("proc/43/stat", statLine("43 (" + std::string(70000, 'z') + ")"));
    ASSERT_TRUE(source.canReadProcessTable());
    ASSERT_TRUE(source.readProcessTable(reading));
    ASSERT_EQ(reading.processes.size(), 1u);
    EXPECT_EQ(reading.processes[0].name,
              longName.substr(0, LinuxProcessTableSource::kMaximumFileSize - std::string_view("/x/").size()));
}

TEST(LinuxProcessTableSource, RealProcessTableHoldsThisProcessByItsName) {
    // Some processor time of its own first, so there is something to see.
    const std::clock_t start = std::clock();
    volatile std::uint64_t sink = 0;
    while (std::clock() - start < CLOCKS_PER_SEC / 20) sink = sink + 1;

    LinuxProcessTableSource source;
    ASSERT_TRUE(source.canReadProcessTable());
    KVXProcessTableReading reading;
    ASSERT_TRUE(source.readProcessTable(reading));
    const auto processes = byPid(reading);
    EXPECT_GT(processes.size(), 1u);
    ASSERT_TRUE(processes.count(::getpid()));
    const KVXProcessTableEntry& own = processes.at(::getpid());
    EXPECT_EQ(own.name, program_invocation_short_name);
    EXPECT_GE(own.processorTime, 0.04);
    EXPECT_GT(own.residentBytes, 0u);
    EXPECT_LE(own.startTime, reading.timeSinceBoot);
    EXPECT_TRUE(processes.count(1));

    // The same through the instrument: a table of every process.
    test::TestServices services;
    KVXProcessInstrument instrument(std::make_shared<LinuxProcessTableSource>(),
                                    std::make_shared<test::FakeMemoryStatisticsSource>());
    ASSERT_TRUE(instrument.canReceiveProcessStatistics());
    instrument.collectNewSample();
    EXPECT_GT(instrument.numberOfProcesses(), 1u);
    ASSERT_TRUE(instrument.processDescriptionsSortedByMemoryUsage());
    EXPECT_EQ(instrument.processDescriptionsSortedByMemoryUsage()->size(),
              std::min<std::uint64_t>(instrument.numberOfProcesses(), KVXProcessInstrument::kListedProcesses));
}
