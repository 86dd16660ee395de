#include "instruments/KVXTaskExecutor.h"

#include <algorithm>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "foundation/KVXLog.h"
#include "foundation/KVXServices.h"

extern char** environ;

namespace vantrel {

namespace {
// How often the end of a program is checked where the system offers no process descriptor.
constexpr double kExitPollInterval = 0.05;
// Blocks read from a stream per turn of the run loop, and at most after the program has ended.
constexpr std::size_t kBlocksPerTurn = 4;
constexpr std::size_t kBlocksUpToEnd = 64;

std::string_view lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    return slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

bool hasSafeOwnerAndMode(const struct stat& info) {
    return info.st_uid == 0 && info.st_gid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void writeFully(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

// A descriptor that becomes readable when the process ends; -1 where the
// kernel has none (before Linux 5.3) or forbids it.
int openProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    return fd < 0 ? -1 : static_cast<int>(fd);
#else
    (void)pid;
    return -1;
#endif
}

// The termination status: the exit code, or the number of the ending signal.
std::int32_t terminationStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return WTERMSIG(status);
    return -1;
}
}  // namespace

KVXTaskExecutor::~KVXTaskExecutor() {
    *alive_ = false;
    endWatching();
    if (isRunning()) {
        // SIGKILL ends any program that is not stuck inside the kernel at once.
        ::kill(processIdentifier_, SIGKILL);
        while (::waitpid(processIdentifier_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    closeAllHandles();
}

bool KVXTaskExecutor::hasExecutableSafePermissionsAtPath(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) return false;
    char resolved[PATH_MAX];
    if (!::realpath(std::string(path).c_str(), resolved)) return false;
    struct stat info {};
    if (::stat(resolved, &info) != 0 || S_ISDIR(info.st_mode) || !hasSafeOwnerAndMode(info)) return false;
    std::string folder(resolved);
    auto slash = folder.rfind('/');
    folder = slash == 0 || slash == std::string::npos ? std::string("/") : folder.substr(0, slash);
    struct stat folderInfo {};
    return ::stat(folder.c_str(), &folderInfo) == 0 && S_ISDIR(folderInfo.st_mode) && hasSafeOwnerAndMode(folderInfo);
}

bool KVXTaskExecutor::launchProgramAtPathWithArguments(const std::string& path,
                                                       const std::vector<std::string>& arguments) {
    if (isRunning()) throw std::logic_error("KVXTaskExecutor: a program is running already");
    if (path.empty()) return false;
    closeAllHandles();
    int input[2] = {-1, -1}, output[2] = {-1, -1}, error[2] = {-1, -1};
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(error, O_CLOEXEC) != 0) {
        for (int fd : {input[0], input[1], output[0], output[1], error[0], error[1]})
            if (fd >= 0) ::close(fd);
        KVXLog::write(fmt::format(
            "FAILURE: The operation '{}' cannot be executed because the system is running out of file handles.\n",
            lastPathComponent(path)));
        return false;
    }
    inputHandle_ = input[1];
    outputHandle_ = output[0];
    errorHandle_ = error[0];
    ::fcntl(outputHandle_, F_SETFL, ::fcntl(outputHandle_, F_GETFL) | O_NONBLOCK);
    ::fcntl(errorHandle_, F_SETFL, ::fcntl(errorHandle_, F_GETFL) | O_NONBLOCK);

    const std::shared_ptr<bool> alive = alive_;
    if (delegate_) delegate_->taskWillExecute(*this);
    if (!*alive) {
        for (int fd : {input[0], output[1], error[1]}) ::close(fd);
        return false;
    }

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The environment: inherited, with the overrides applied.
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view variable(*entry);
        std::string_view name = variable.substr(0, variable.find('='));
        bool overridden = std::any_of(environmentOverrides_.begin(), environmentOverrides_.end(),
                                      [name](const auto& o) { return o.first == name; });
        if (!overridden) environment.emplace_back(variable);
    }
    for (const auto& [name, value] : environmentOverrides_)
        if (value) environment.push_back(name + "=" + *value);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);
    // Nothing else of this process leaks into the program.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    pid_t pid = -1;
    const int spawnError = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    // The program's ends belong to the program now.
    ::close(input[0]);
    ::close(output[1]);
    ::close(error[1]);
    if (spawnError != 0) {
        KVXLog::write(fmt::format("KVXTaskExecutor: cannot start '{}': {}.\n", path, std::strerror(spawnError)));
        closeAllHandles();
        return false;
    }
    processIdentifier_ = pid;
    path_ = path;

    // From here on everything happens on the run loop: both streams are read
    // as data arrives (so the program never blocks on a full pipe), and the
    // end of the program is noticed through its process descriptor.
    runLoop_ = KVXServices::current().runLoop;
    outputWatch_ =
        runLoop_->watchFileDescriptor(outputHandle_, [this] { processIncomingDataUpToEndAsError(false, false); });
    errorWatch_ =
        runLoop_->watchFileDescriptor(errorHandle_, [this] { processIncomingDataUpToEndAsError(false, true); });
    exitHandle_ = openProcessDescriptor(pid);
    if (exitHandle_ >= 0)
        exitWatch_ = runLoop_->watchFileDescriptor(exitHandle_, [this] { checkForTermination(); });
    else
        exitPollTimer_ =
            runLoop_->scheduledTimer(kExitPollInterval, true, kExitPollInterval / 2, [this] { checkForTermination(); });
    if (timeLimit_ > 0)
        timeLimitTimer_ = runLoop_->scheduledTimer(timeLimit_, false, 0, [this] { killForTimeLimit(); });

    if (delegate_) delegate_->taskDidLaunch(*this);
    return true;
}

void KVXTaskExecutor::killForTimeLimit() {
    if (!isRunning()) return;
    ::kill(processIdentifier_, SIGKILL);
    KVXLog::write(
        fmt::format("KVXTaskExecutor: '{}' did not finish within {} seconds and was killed.\n", path_, timeLimit_));
    // The end itself arrives like any other.
}

void KVXTaskExecutor::checkForTermination() {
    if (!isRunning()) return;
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(processIdentifier_, &status, WNOHANG);
    } while (waited < 0 && errno == EINTR);
    if (waited == 0) return;  // still running
    const std::int32_t result = waited == processIdentifier_ ? terminationStatus(status) : -1;
    processIdentifier_ = -1;
    endWatching();
    // The rest of what the program wrote; output of children it left behind is not waited for.
    if (!processIncomingDataUpToEndAsError(true, false)) return;
    if (!processIncomingDataUpToEndAsError(true, true)) return;
    closeAllHandles();
    if (delegate_) delegate_->taskDidTerminate(*this, result);
}

bool KVXTaskExecutor::processIncomingDataUpToEndAsError(bool upToEnd, bool asError) {
    int& handle = asError ? errorHandle_ : outputHandle_;
    if (handle < 0) return true;
    const std::shared_ptr<bool> alive = alive_;
    // Reading stops after a bounded amount, so that a program that writes
    // without pause (or children it left behind) cannot hold the run loop.
    for (std::size_t block = 0; block < (upToEnd ? kBlocksUpToEnd : kBlocksPerTurn); ++block) {
        ssize_t n = ::read(handle, readBuffer_.data(), readBuffer_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n <= 0) {
            // The end, or a read error, which ends the stream as well.
            (asError ? errorWatch_ : outputWatch_).reset();
            closeFileHandleUsedForWriting(handle, false);
            return true;
        }
        passOn(std::string_view(readBuffer_.data(), static_cast<std::size_t>(n)), asError);
        if (!*alive) return false;
    }
    return true;
}

void KVXTaskExecutor::passOn(std::string_view data, bool isError) {
    if (data.empty()) return;
    if (delegate_)
        delegate_->receiveTaskOutputIsError(data, isError);
    else
        writeFully(isError ? STDERR_FILENO : STDOUT_FILENO, data);
}

void KVXTaskExecutor::closeFileHandleUsedForWriting(int& handle, bool) {
    if (handle >= 0) ::close(handle);
    handle = -1;
}

void KVXTaskExecutor::endWatching() {
    outputWatch_.reset();
    errorWatch_.reset();
    exitWatch_.reset();
    exitPollTimer_.reset();
    timeLimitTimer_.reset();
    if (exitHandle_ >= 0) ::close(exitHandle_);
    exitHandle_ = -1;
}

void KVXTaskExecutor::closeAllHandles() {
    closeFileHandleUsedForWriting(outputHandle_, false);
    closeFileHandleUsedForWriting(errorHandle_, false);
    closeFileHandleUsedForWriting(inputHandle_, true);
}

}  // namespace vantrel
