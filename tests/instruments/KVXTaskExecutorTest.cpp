#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/KVXLog.h"
#include "instruments/KVXTaskExecutor.h"
#include "tests/support/TempDir.h"

using namespace vantrel;

namespace {
class RecordingDelegate : public KVXTaskExecutorDelegate {
public:
    void receiveTaskOutputIsError(std::string_view data, bool isError) override {
        (isError ? error : output).append(data);
        events.push_back(isError ? "error" : "output");
    }
    void taskWillExecute(KVXTaskExecutor& executor) override {
        events.push_back("will");
        handlesBeforeLaunch = executor.subTaskOutputHandle() >= 0 && executor.subTaskErrorHandle() >= 0 &&
                              executor.subTaskInputHandle() >= 0;
    }
    void taskDidLaunch(KVXTaskExecutor&) override { events.push_back("launched"); }

    std::string output, error;
    std::vector<std::string> events;
    bool handlesBeforeLaunch = false;
};

std::size_t openDescriptorCount() {
    std::size_t count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return 0;
    while (dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
    return count;
}

std::int32_t runShell(KVXTaskExecutor& executor, const std::string& script) {
    return executor.executeProgramAtPathWithArguments("/bin/sh", {"-c", script});
}
}  // namespace

TEST(KVXTaskExecutor, ReadsBothStreamsWhileTheProgramRuns) {
    // Each order fills one pipe many times over before the other is written:
    // reading one stream to its end first would block both sides for good.
    for (const char* script : {"head -c 3000000 /dev/zero >&2; head -c 2000000 /dev/zero",
                               "head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2"}) {
        RecordingDelegate delegate;
        KVXTaskExecutor executor;
        executor.setDelegate(&delegate);
        executor.setTimeLimit(60);
        EXPECT_EQ(runShell(executor, script), 0) << script;
        const bool errorFirst = std::string_view(script).find(">&2;") != std::string_view::npos;
        EXPECT_EQ(delegate.output.size(), errorFirst ? 2000000u : 3000000u) << script;
        EXPECT_EQ(delegate.error.size(), errorFirst ? 3000000u : 2000000u) << script;
    }
}

TEST(KVXTaskExecutor, DelegateHearsOfTheRunInOrder) {
    RecordingDelegate delegate;
    KVXTaskExecutor executor;
    executor.setDelegate(&delegate);
    EXPECT_EQ(executor.executeProgramAtPathWithArguments("/bin/echo", {"one", "two"}), 0);
    EXPECT_EQ(delegate.output, "one two\n");
    ASSERT_GE(delegate.events.size(), 3u);
    EXPECT_EQ(delegate.events[0], "will");
    EXPECT_EQ(delegate.events[1], "launched");
    EXPECT_EQ(delegate.events[2], "output");
    EXPECT_TRUE(delegate.handlesBeforeLaunch);
    EXPECT_EQ(executor.subTaskInputHandle(), -1);
    EXPECT_EQ(executor.subTaskOutputHandle(), -1);
    EXPECT_EQ(executor.subTaskErrorHandle(), -1);
}

TEST(KVXTaskExecutor, ReturnsExitStatusOrEndingSignal) {
    KVXTaskExecutor executor;
    RecordingDelegate delegate;
    executor.setDelegate(&delegate);
    EXPECT_EQ(runShell(executor, "exit 3"), 3);
    EXPECT_EQ(runShell(executor, "kill -TERM $$"), 15);
    EXPECT_EQ(executor.executeProgramAtPathWithArguments("/bin/true", {}), 0);
}

TEST(KVXTaskExecutor, ProgramsThatCannotRunGiveMinusOne) {
    KVXLogCapture log;
    KVXTaskExecutor executor;
    EXPECT_EQ(executor.executeProgramAtPathWithArguments("", {}), -1);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(executor.executeProgramAtPathWithArguments("/nonexistent/program", {}), -1);
    EXPECT_TRUE(log.contains("KVXTaskExecutor: cannot start '/nonexistent/program'"));
}

TEST(KVXTaskExecutor, RunawayProgramIsKilledAtTheTimeLimit) {
    KVXLogCapture log;
    RecordingDelegate delegate;
    KVXTaskExecutor executor;
    executor.setDelegate(&delegate);
    executor.setTimeLimit(0.3);
    // `cat` waits for input that never comes while its input stays open.
    EXPECT_EQ(runShell(executor, "echo started; exec cat"), 9);
    EXPECT_EQ(delegate.output, "started\n");
    EXPECT_TRUE(log.contains("'/bin/sh' did not finish within 0.3 seconds and was killed."));
}

TEST(KVXTaskExecutor, ChildrenLeftBehindDoNotHoldTheRun) {
    KVXLogCapture log;
    RecordingDelegate delegate;
    KVXTaskExecutor executor;
    executor.setDelegate(&delegate);
    executor.setTimeLimit(3);
    // The background sleeper keeps both pipes open after the shell has exited.
    EXPECT_EQ(runShell(executor, "sleep 10 & echo done"), 0);
    EXPECT_EQ(delegate.output, "done\n");
    EXPECT_FALSE(log.contains("was killed"));
}

TEST(KVXTaskExecutor, WithoutDelegateOutputGoesToOwnStandardOutput) {
    test::TempDir dir;
    const std::string capture = dir.path() + "/stdout";
    int file = ::open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    std::fflush(stdout);
    int saved = ::dup(STDOUT_FILENO);
    ::dup2(file, STDOUT_FILENO);
    KVXTaskExecutor executor;
    const std::int32_t status = executor.executeProgramAtPathWithArguments("/bin/echo", {"passed", "through"});
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(file);
    EXPECT_EQ(status, 0);
    std::string text;
    std::ifstream(capture) >> std::noskipws >> text;
    EXPECT_EQ(text, "passed");
}

TEST(KVXTaskExecutor, ThousandRunsLeaveNoDescriptorOpen) {
    const std::size_t before = openDescriptorCount();
    ASSERT_GT(before, 0u);
    RecordingDelegate delegate;
    for (int i = 0; i < 1000; ++i) {
        KVXTaskExecutor executor;
        executor.setDelegate(&delegate);
        ASSERT_EQ(executor.executeProgramAtPathWithArguments("/bin/true", {}), 0) << "run " << i;
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST(KVXTaskExecutor, SafePermissionsRequireRootOwnershipAndNoGroupOrOtherWrite) {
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
        const std::string path = dir.write(c.folder.substr(dir.path().size() + 1) + "/" + c.name, "#!/bin/sh\n");
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
        EXPECT_EQ(KVXTaskExecutor::hasExecutableSafePermissionsAtPath(path), c.safe) << c.name;
    }
    // Links are judged by what they point to.
    fs::create_symlink(safeFolder + "/tool", unsafeFolder + "/link-to-safe");
    fs::create_symlink(unsafeFolder + "/in-open-folder", safeFolder + "/link-to-unsafe");
    EXPECT_TRUE(KVXTaskExecutor::hasExecutableSafePermissionsAtPath(unsafeFolder + "/link-to-safe"));
    EXPECT_FALSE(KVXTaskExecutor::hasExecutableSafePermissionsAtPath(safeFolder + "/link-to-unsafe"));
    EXPECT_FALSE(KVXTaskExecutor::hasExecutableSafePermissionsAtPath(safeFolder));
    EXPECT_FALSE(KVXTaskExecutor::hasExecutableSafePermissionsAtPath(safeFolder + "/missing"));
    EXPECT_FALSE(KVXTaskExecutor::hasExecutableSafePermissionsAtPath(""));
    EXPECT_TRUE(KVXTaskExecutor::hasExecutableSafePermissionsAtPath("/bin/ps"));
}
