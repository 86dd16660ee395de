// `--attach` in child processes of the test: each child runs the attachment
// as the program does and ends with its exit status.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "desktop/genmon/StripAttachment.h"
#include "tests/support/TempDir.h"

using namespace vantrel::strip;
using namespace std::chrono_literals;

namespace {

// Waits (generously) for a condition; false when it never held.
template <typename Condition>
bool eventually(Condition condition) {
    for (auto deadline = std::chrono::steady_clock::now() + 15s; std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(10ms))
        if (condition()) return true;
    return condition();
}

// The exit status of an ended child, or nothing (the child killed) when it
// does not end.
std::optional<int> exitStatusOf(pid_t child) {
    int status = 0;
    if (!eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; })) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return std::nullopt;
    }
    return WIFEXITED(status) ? std::optional(WEXITSTATUS(status)) : std::optional(128 + WTERMSIG(status));
}

// A child running the attachment, its parent (this process) at start-up given as the program gives it.
pid_t attachedChild(const std::string& folder, void (*prepare)() = nullptr) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (prepare) prepare();
        ::_exit(StripAttachment::run(folder, "plasma", ::getppid()));
    }
    return child;
}

class StripAttachmentTest : public ::testing::Test {
protected:
    std::string hostFile(pid_t pid) const { return folder + "/hosts/plasma." + std::to_string(pid); }
    bool fileOf(pid_t pid) const { return std::filesystem::exists(hostFile(pid)); }

    vantrel::test::TempDir runtime;
    std::string folder = runtime.path() + "/vantrel";
};

}  // namespace

TEST_F(StripAttachmentTest, EachEndingSignalRemovesTheFileAndEndsCleanly) {
    const struct {
        int signal;
        void (*prepare)();
        const char* name;
    } cases[] = {
        {SIGTERM, nullptr, "SIGTERM"},
        {SIGINT, nullptr, "SIGINT"},
        {SIGHUP, nullptr, "SIGHUP"},
        // Started by a program that ignores hang-ups (nohup) or interrupts (a shell's background job).
        {SIGHUP, [] { ::signal(SIGHUP, SIG_IGN); }, "SIGHUP ignored by the starter"},
        {SIGINT, [] { ::signal(SIGINT, SIG_IGN); }, "SIGINT ignored by the starter"},
    };
    for (const auto& c : cases) {
        const pid_t child = attachedChild(folder, c.prepare);
        ASSERT_TRUE(eventually([&] { return fileOf(child); })) << c.name << ": no host file";
        // The file stays while nothing ends it.
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(fileOf(child)) << c.name;
        ASSERT_EQ(::kill(child, c.signal), 0);
        EXPECT_EQ(exitStatusOf(child), 0) << c.name;
        EXPECT_FALSE(fileOf(child)) << c.name;
    }
}

TEST_F(StripAttachmentTest, TheParentsDeathEndsIt) {
    // This process adopts the orphaned grandchild, to see how it ends.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t parent = ::fork();
    if (parent == 0) {
        const pid_t attached = attachedChild(folder);
        (void)!::write(pipeEnds[1], &attached, sizeof attached);
        ::pause();
        ::_exit(0);
    }
    pid_t attached = 0;
    ASSERT_EQ(::read(pipeEnds[0], &attached, sizeof attached), static_cast<ssize_t>(sizeof attached));
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ASSERT_TRUE(eventually([&] { return fileOf(attached); })) << "no host file";

    ::kill(parent, SIGKILL);
    ::waitpid(parent, nullptr, 0);
    EXPECT_EQ(exitStatusOf(attached), 0);
    EXPECT_FALSE(fileOf(attached));
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST_F(StripAttachmentTest, AParentGoneBeforeTheStartLeavesNoFile) {
    // The parent recorded at start-up has ended since: the child's parent now is another process.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const pid_t child = ::fork();
    if (child == 0) ::_exit(StripAttachment::run(folder, "plasma", gone));
    EXPECT_EQ(exitStatusOf(child), 0);
    EXPECT_FALSE(fileOf(child));
    EXPECT_FALSE(std::filesystem::exists(folder + "/hosts"));
}

TEST_F(StripAttachmentTest, AFileThatCannotBeMadeEndsItWithAFailure) {
    runtime.write("vantrel", "a file where the folder should be");
    const pid_t child = attachedChild(folder);
    EXPECT_EQ(exitStatusOf(child), 1);
}
