/*
 * Exercises KVXTaskExecutor by starting real programs, mostly /bin/sh scripts, and pumping the
 * manual run loop that TestServices installs until their output and termination reach a
 * RecordingDelegate. The fixture's run helper launches a program, dispatches ready descriptors
 * until isRunning turns false, and then reads the one status the delegate gained. Timers and time
 * limits move only when a test calls loop->advance, so those tests control the clock while real
 * pipes deliver the data. The tests cover launching without blocking, the kill at the time limit,
 * draining both pipes at once, the order of delegate calls, status and signal reporting, refused
 * launches, descriptor leaks, the static permission check and environment overrides.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <signal.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "foundation/KVXLog.h"
#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXTaskExecutor.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServices.h"

using namespace vantrel;

namespace {
// Records everything the executor tells its delegate. The text of each stream is appended in full,
// while events keeps the order of calls with runs of chunks from the same stream collapsed into
// one entry: chunks output, output, error give events "output", "error".
class RecordingDelegate : public KVXTaskExecutorDelegate {
public:
    void receiveTaskOutputIsError(std::string_view data, bool isError) override {
        (isError ? error : output).append(data);
        if (events.empty() || events.back() != (isError ? "error" : "output"))
            events.push_back(isError ? "error" : "output");
    }
    void taskWillExecute(KVXTaskExecutor& executor) override {
        events.push_back("will");
        // True only when all three pipe ends to the child already exist at taskWillExecute, that
        // is, before the program is launched.
        handlesBeforeLaunch = executor.subTaskOutputHandle() >= 0 && executor.subTaskErrorHandle() >= 0 &&
                              executor.subTaskInputHandle() >= 0;
    }
    void taskDidLaunch(KVXTaskExecutor&) override { events.push_back("launched"); }
    void taskDidTerminate(KVXTaskExecutor&, std::int32_t status) override {
        events.push_back("terminated");
        // Statuses grow by exactly one per reported termination; run() and the chaining test count
        // on that to tell whether an end was reported.
        statuses.push_back(status);
    }

    std::string output, error;
    std::vector<std::string> events;
    std::vector<std::int32_t> statuses;
    bool handlesBeforeLaunch = false;
};

// Counts this process's open descriptors by listing /proc/self/fd and skipping "." and "..". The
// DIR handle itself is among them on every call, so two counts stay comparable. Returns 0 when the
// listing cannot be opened, which the leak test rejects.
std::size_t openDescriptorCount() {
    std::size_t count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return 0;
    while (dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
    return count;
}

// Every test runs on a manual run loop of its own; the programs it starts
// are real, so their output and end are waited for.
class KVXTaskExecutorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(loop); }

    // Hands what the programs wrote, and their ends, to the executors until
    // `done` holds; false when that did not happen within a minute (a fault,
    // not a measurement).
    bool dispatchUntil(const std::function<bool()>& done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            // dispatchReadyFileDescriptors returns how many descriptors it served; on 0 the loop
            // sleeps a millisecond instead of spinning.
            if (loop->dispatchReadyFileDescriptors() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Runs the program to its end: its termination status, or nullopt when it did not start.
    std::optional<std::int32_t> run(KVXTaskExecutor& executor, const std::string& path,
                                    const std::vector<std::string>& arguments) {
        RecordingDelegate* recording = dynamic_cast<RecordingDelegate*>(executor.delegate());
        // Remembers how many statuses the delegate already held, so a status left over from an
        // earlier run is not mistaken for this run's.
        const std::size_t before = recording ? recording->statuses.size() : 0;
        if (!executor.launchProgramAtPathWithArguments(path, arguments)) return std::nullopt;
        EXPECT_TRUE(dispatchUntil([&] { return !executor.isRunning(); })) << path;
        // -2 marks a run that ended without exactly one new status being reported, and it fails
        // each of the status comparisons the tests make.
        if (!recording || recording->statuses.size() != before + 1) return -2;
        return recording->statuses.back();
    }
    std::optional<std::int32_t> runShell(KVXTaskExecutor& executor, const std::string& script) {
        return run(executor, "/bin/sh", {"-c", script});
    }

    test::TestServices services;
    // Declared after services, so the TestServices instance exists before its run loop is read;
    // SetUp fails the test when that loop is not a KVXManualRunLoop.
    std::shared_ptr<KVXManualRunLoop> loop =
        std::dynamic_pointer_cast<KVXManualRunLoop>(KVXServices::current().runLoop);
};
}  // namespace

TEST_F(KVXTaskExecutorTest, ProgramThatNeverEndsDoesNotHoldTheCaller) {
    RecordingDelegate delegate;
    int ticks = 0;
    // Repeats every 1.0 s of loop time, so advancing 5.0 s below gives exactly 5 ticks, which
    // shows the launch did not block the loop.
    auto timer = loop->scheduledTimer(1.0, true, 0, [&] { ++ticks; });
    pid_t pid = -1;
    {
        KVXTaskExecutor executor;
        executor.setDelegate(&delegate);
        executor.setTimeLimit(3600);
        // `cat` waits for input that never comes while its input stays open. A
        // run that waited for the program would not return here for an hour.
        ASSERT_TRUE(executor.launchProgramAtPathWithArguments("/bin/sh", {"-c", "echo started; exec cat"}));
        EXPECT_TRUE(executor.isRunning());
        pid = executor.processIdentifier();
        ASSERT_GT(pid, 0);
        // By the time launch returns, the delegate has heard taskWillExecute and taskDidLaunch,
        // but nothing of output or an end.
        EXPECT_EQ(delegate.events, (std::vector<std::string>{"will", "launched"}));

        // The run loop goes on: timers fire, output arrives, the program keeps running.
        ASSERT_TRUE(dispatchUntil([&] { return delegate.output == "started\n"; }));
        loop->advance(5.0);
        EXPECT_EQ(ticks, 5);
        EXPECT_TRUE(executor.isRunning());
        EXPECT_TRUE(delegate.statuses.empty());
        // Signal 0 only probes: a result of 0 means the process still exists.
        EXPECT_EQ(::kill(pid, 0), 0);
    }
    // An executor that goes away takes its program with it (and tells nobody).
    EXPECT_EQ(::kill(pid, 0), -1);
    // ESRCH means no such process: the child is gone and also reaped. A zombie would still let
    // kill succeed.
    EXPECT_EQ(errno, ESRCH);
    EXPECT_TRUE(delegate.statuses.empty());
}

TEST_F(KVXTaskExecutorTest, RunawayProgramIsKilledAtTheTimeLimit) {
    KVXLogCapture log;
    RecordingDelegate delegate;
    KVXTaskExecutor executor;
    executor.setDelegate(&delegate);
    executor.setTimeLimit(0.3);
    ASSERT_TRUE(executor.launchProgramAtPathWithArguments("/bin/sh", {"-c", "echo started; exec cat"}));
    ASSERT_TRUE(dispatchUntil([&] { return delegate.output == "started\n"; }));
    // 0.29 s of loop time is just under the 0.3 s limit, so there is no kill yet; the next 0.01 s
    // reaches it.
    loop->advance(0.29);
    EXPECT_TRUE(executor.isRunning());
    EXPECT_FALSE(log.contains("was killed"));
    loop->advance(0.01);
    EXPECT_TRUE(log.contains("'/bin/sh' did not finish within 0.3 seconds and was killed."));
    ASSERT_TRUE(dispatchUntil([&] { return !executor.isRunning(); }));
    // A program ended by a signal reports the signal number as its status, here 9 for SIGKILL.
    EXPECT_EQ(delegate.statuses, std::vector<std::int32_t>{9});
    EXPECT_EQ(delegate.output, "started\n");
}

TEST_F(KVXTaskExecutorTest, ReadsBothStreamsWhileTheProgramRuns) {
    // Each order fills one pipe many times over before the other is written:
    // reading one stream to its end first would block both sides for good.
    for (const char* script : {"head -c 3000000 /dev/zero >&2; head -c 2000000 /dev/zero",
                               "head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2"}) {
        RecordingDelegate delegate;
        KVXTaskExecutor executor;
        executor.setDelegate(&delegate);
        executor.setTimeLimit(0);
        EXPECT_EQ(runShell(executor, script), 0) << script;
        // Only the first script contains ">&2;": it sends its 3,000,000 bytes to standard error
        // first and then 2,000,000 to standard output.
        const bool errorFirst = std::string_view(script).find(">&2;") != std::string_view::npos;
        EXPECT_EQ(delegate.output.size(), errorFirst ? 2000000u : 3000000u) << script;
        EXPECT_EQ(delegate.error.size(), errorFirst ? 3000000u : 2000000u) << script;
    }
}

TEST_F(KVXTaskExecutorTest, DelegateHearsOfTheRunInOrder) {
    RecordingDelegate delegate;
    KVXTaskExecutor executor;
    executor.setDelegate(&delegate);
    EXPECT_EQ(run(executor, "/bin/echo", {"one", "two"}), 0);
    EXPECT_EQ(delegate.output, "one two\n");
    // All output comes before the end.
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"will", "launched", "output", "terminated"}));
    // The pipes were open at taskWillExecute; after the end the executor reports -1 for the
    // process and for every handle.
    EXPECT_TRUE(delegate.handlesBeforeLaunch);
    EXPECT_FALSE(executor.isRunning());
    EXPECT_EQ(executor.processIdentifier(), -1);
    EXPECT_EQ(executor.subTaskInputHandle(), -1);
    EXPECT_EQ(executor.subTaskOutputHandle(), -1);
    EXPECT_EQ(executor.subTaskErrorHandle(), -1);
}

TEST_F(KVXTaskExecutorTest, ReturnsExitStatusOrEndingSignal) {
    KVXTaskExecutor executor;
    RecordingDelegate delegate;
    executor.setDelegate(&delegate);
    EXPECT_EQ(runShell(executor, "exit 3"), 3);
    // The shell sends SIGTERM to itself; its signal number, 15, is reported in place of an exit
    // status.
    EXPECT_EQ(runShell(executor, "kill -TERM $$"), 15);
    EXPECT_EQ(run(executor, "/bin/true", {}), 0);
    // The next run may start from the end of the last.
    class Chaining : public RecordingDelegate {
    public:
        void taskDidTerminate(KVXTaskExecutor& executor, std::int32_t status) override {
            RecordingDelegate::taskDidTerminate(executor, status);
            // Launching from inside taskDidTerminate starts a second run on the same executor.
            // Only the first end triggers it, so statuses end as {2, 4}.
            if (statuses.size() == 1) executor.launchProgramAtPathWithArguments("/bin/sh", {"-c", "exit 4"});
        }
    } chaining;
    executor.setDelegate(&chaining);
    ASSERT_TRUE(executor.launchProgramAtPathWithArguments("/bin/sh", {"-c", "exit 2"}));
    ASSERT_TRUE(dispatchUntil([&] { return chaining.statuses.size() == 2; }));
    EXPECT_EQ(chaining.statuses, (std::vector<std::int32_t>{2, 4}));
    // One program at a time.
    ASSERT_TRUE(executor.launchProgramAtPathWithArguments("/bin/sh", {"-c", "exec cat"}));
    // The cat started above is still running, so a second launch throws. Destroying the executor
    // at the end of the test ends cat, as the first test shows.
    EXPECT_THROW(executor.launchProgramAtPathWithArguments("/bin/true", {}), std::logic_error);
}

TEST_F(KVXTaskExecutorTest, ProgramsThatCannotStartAreRefused) {
    KVXLogCapture log;
    RecordingDelegate delegate;
    KVXTaskExecutor executor;
    executor.setDelegate(&delegate);
    // An empty path is refused without a log line and a missing program with one. Neither leaves a
    // run behind, and 60 s of loop time bring no reported end.
    EXPECT_FALSE(executor.launchProgramAtPathWithArguments("", {}));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(executor.launchProgramAtPathWithArguments("/nonexistent/program", {}));
    EXPECT_TRUE(log.contains("KVXTaskExecutor: cannot start '/nonexistent/program'"));
    EXPECT_FALSE(executor.isRunning());
    loop->advance(60);
    EXPECT_TRUE(delegate.statuses.empty());
}

TEST_F(KVXTaskExecutorTest, ChildrenLeftBehindDoNotHoldTheRun) {
    KVXLogCapture log;
    RecordingDelegate delegate;
    KVXTaskExecutor executor;
    executor.setDelegate(&delegate);
    // A 3 s limit against a 10 s sleeper: the run must end when the shell exits, not when the
    // sleeper finally closes the pipes, and no kill may be logged.
    executor.setTimeLimit(3);
    // The background sleeper keeps both pipes open after the shell has exited.
    EXPECT_EQ(runShell(executor, "sleep 10 & echo done"), 0);
    EXPECT_EQ(delegate.output, "done\n");
    EXPECT_FALSE(log.contains("was killed"));
}

TEST_F(KVXTaskExecutorTest, WithoutDelegateOutputGoesToOwnStandardOutput) {
    test::TempDir dir;
    const std::string capture = dir.path() + "/stdout";
    int file = ::open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    // Flushes stdio first so nothing buffered earlier lands in the capture file, then points
    // descriptor 1 at the file and keeps a copy to restore.
    std::fflush(stdout);
    int saved = ::dup(STDOUT_FILENO);
    ::dup2(file, STDOUT_FILENO);
    KVXTaskExecutor executor;
    const bool launched = executor.launchProgramAtPathWithArguments("/bin/echo", {"passed", "through"});
    // The results are stored and checked only after standard output is restored, because a failing
    // ASSERT would return with descriptor 1 still redirected.
    const bool ended = launched && dispatchUntil([&] { return !executor.isRunning(); });
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(file);
    EXPECT_TRUE(launched);
    EXPECT_TRUE(ended);
    std::string text;
    // Extraction with noskipws still stops at whitespace. Echo wrote "passed through\n", so text
    // is "passed", which shows the child's output reached the file.
    std::ifstream(capture) >> std::noskipws >> text;
    EXPECT_EQ(text, "passed");
}

TEST_F(KVXTaskExecutorTest, ThousandRunsLeaveNoDescriptorOpen) {
    const std::size_t before = openDescriptorCount();
    ASSERT_GT(before, 0u);
    RecordingDelegate delegate;
    for (int i = 0; i < 1000; ++i) {
        // A new executor on each pass, so a leak from launching, finishing or destruction would
        // build up over the 1000 runs.
        KVXTaskExecutor executor;
        executor.setDelegate(&delegate);
        ASSERT_EQ(run(executor, "/bin/true", {}), 0) << "run " << i;
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST(KVXTaskExecutor, SafePermissionsRequireRootOwnershipAndNoGroupOrOtherWrite) {
    // Changing owners to 0 and to id 1000 needs root; other users skip the test.
    if (::geteuid() != 0) GTEST_SKIP() << "needs to run as root to build root-owned files";
    test::TempDir dir;
    namespace fs = std::filesystem;
    const std::string safeFolder = dir.path() + "/safe", unsafeFolder = dir.path() + "/open";
    const std::string groupFolder = dir.path() + "/group";
    struct Case {
        const char* name;
        std::string folder;
        mode_t mode;
        uid_t owner;
        gid_t group;
        bool safe;
    };
    // A file in the 0755 folder counts as safe only when root owns it by both user and group and
    // neither group nor others may write it. A file in a folder that group or others may write is
    // unsafe, even when its own permissions pass.
    const Case cases[] = {
        {"tool", safeFolder, 0755, 0, 0, true},
        {"readonly", safeFolder, 0500, 0, 0, true},
        {"group-writable", safeFolder, 0775, 0, 0, false},
        {"other-writable", safeFolder, 0757, 0, 0, false},
        {"user-owned", safeFolder, 0755, 1000, 0, false},
        {"group-owned", safeFolder, 0755, 0, 1000, false},
        {"in-open-folder", unsafeFolder, 0755, 0, 0, false},
        {"in-group-folder", groupFolder, 0755, 0, 0, false},
    };
    for (const std::string& folder : {safeFolder, unsafeFolder, groupFolder}) fs::create_directory(folder);
    ::chmod(safeFolder.c_str(), 0755);
    ::chmod(unsafeFolder.c_str(), 0757);
    ::chmod(groupFolder.c_str(), 0775);
    for (const Case& c : cases) {
        // dir.write takes a path relative to the temp dir: for folder "<dir>/safe" and name
        // "tool", the substr drops "<dir>/" and gives "safe/tool".
        const std::string path = dir.write(c.folder.substr(dir.path().size() + 1) + "/" + c.name, "#!/bin/sh\n");
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
        EXPECT_EQ(KVXTaskExecutor::hasExecutableSafePermissionsAtPath(path), c.safe) << c.name;
    }
    // Links are judged by what they point to.
    fs::create_symlink(safeFolder + "/tool", unsafeFolder + "/link-to-safe");
    fs::create_symlink(unsafeFolder + "/in-open-folder", safeFolder + "/link-to-unsafe");
    EXPECT_TRUE(KVXTaskExecutor::hasExecutableSafePermissionsAtPath(unsafeFolder + "/link-to-safe"));
    // A safe file reached through a link in the open folder counts as safe; an unsafe file reached
    // through a link in the safe folder does not.
    EXPECT_FALSE(KVXTaskExecutor::hasExecutableSafePermissionsAtPath(safeFolder + "/link-to-unsafe"));
    // A directory, a missing file and an empty path are all unsafe.
    EXPECT_FALSE(KVXTaskExecutor::hasExecutableSafePermissionsAtPath(safeFolder));
    EXPECT_FALSE(KVXTaskExecutor::hasExecutableSafePermissionsAtPath(safeFolder + "/missing"));
    EXPECT_FALSE(KVXTaskExecutor::hasExecutableSafePermissionsAtPath(""));
    // Relies on the host's /bin/ps being owned by root with no group or other write.
    EXPECT_TRUE(KVXTaskExecutor::hasExecutableSafePermissionsAtPath("/bin/ps"));
}

TEST_F(KVXTaskExecutorTest, EnvironmentOverridesSetAndRemoveVariables) {
    ::setenv("VANTREL_TEST_KEEP", "kept", 1);
    ::setenv("VANTREL_TEST_DROP", "dropped", 1);
    RecordingDelegate delegate;
    KVXTaskExecutor executor;
    executor.setDelegate(&delegate);
    executor.setEnvironmentOverrides({{"VANTREL_TEST_DROP", std::nullopt}, {"LC_NUMERIC", "C"}});
    // ${VAR-unset} prints "unset" only when the variable is absent, not when it is empty, so this
    // proves removal. KEEP shows that unlisted variables pass through, and LC_NUMERIC shows that
    // an override is set.
    EXPECT_EQ(runShell(executor, "echo \"$VANTREL_TEST_KEEP|${VANTREL_TEST_DROP-unset}|$LC_NUMERIC\""), 0);
    EXPECT_EQ(delegate.output, "kept|unset|C\n");
    ::unsetenv("VANTREL_TEST_KEEP");
    ::unsetenv("VANTREL_TEST_DROP");
}
