#include "instruments/KVXTaskExecutor.h"

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "foundation/KVXLog.h"

extern char** environ;

namespace vantrel {

namespace {
using Clock = std::chrono::steady_clock;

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

int milliseconds(Clock::duration duration) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    return ms < 0 ? 0 : ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// The termination status: the exit code, or the number of the ending signal.
std::int32_t terminationStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return WTERMSIG(status);
    return -1;
}
}  // namespace

KVXTaskExecutor::~KVXTaskExecutor() { closeAllHandles(); }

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

std::int32_t KVXTaskExecutor::executeProgramAtPathWithArguments(const std::string& path,
                                                                const std::vector<std::string>& arguments) {
    if (path.empty()) return -1;
    closeAllHandles();
    int input[2] = {-1, -1}, output[2] = {-1, -1}, error[2] = {-1, -1};
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(error, O_CLOEXEC) != 0) {
        for (int fd : {input[0], input[1], output[0], output[1], error[0], error[1]})
            if (fd >= 0) ::close(fd);
        KVXLog::write(fmt::format(
            "FAILURE: The operation '{}' cannot be executed because the system is running out of file handles.\n",
            lastPathComponent(path)));
        return -1;
    }
    inputHandle_ = input[1];
    outputHandle_ = output[0];
    errorHandle_ = error[0];
    ::fcntl(outputHandle_, F_SETFL, ::fcntl(outputHandle_, F_GETFL) | O_NONBLOCK);
    ::fcntl(errorHandle_, F_SETFL, ::fcntl(errorHandle_, F_GETFL) | O_NONBLOCK);

    if (delegate_) delegate_->taskWillExecute(*this);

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
        return -1;
    }

    if (delegate_) delegate_->taskDidLaunch(*this);

    // Read both streams while the program runs, so that it never blocks on a full pipe.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(timeLimit_ > 0 ? timeLimit_ : 0));
    bool outputOpen = true, errorOpen = true;
    int status = 0;
    bool reaped = false;
    Clock::duration pause = std::chrono::microseconds(100);
    for (;;) {
        pid_t waited = ::waitpid(pid, &status, WNOHANG);
        if (waited == pid || (waited < 0 && errno != EINTR)) {
            reaped = waited == pid;
            break;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            ::kill(pid, SIGKILL);
            while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
            }
            reaped = waited == pid;
            KVXLog::write(fmt::format("KVXTaskExecutor: '{}' did not finish within {} seconds and was killed.\n", path,
                                      timeLimit_));
            break;
        }
        if (outputOpen || errorOpen) {
            pollfd fds[2];
            nfds_t count = 0;
            if (outputOpen) fds[count++] = {outputHandle_, POLLIN, 0};
            if (errorOpen) fds[count++] = {errorHandle_, POLLIN, 0};
            if (::poll(fds, count, std::min(milliseconds(deadline - now), 50)) > 0) {
                for (nfds_t i = 0; i < count; ++i) {
                    if (!fds[i].revents) continue;
                    const bool isError = fds[i].fd == errorHandle_;
                    const bool open = processIncomingDataUpToEndAsError(false, isError);
                    (isError ? errorOpen : outputOpen) = open;
                }
            }
        } else {
            // Both streams ended; the exit follows at once.
            const auto step = std::min<Clock::duration>(pause, deadline - now);
            ::poll(nullptr, 0, std::max(1, milliseconds(step)));
            pause = std::min<Clock::duration>(pause * 2, std::chrono::milliseconds(20));
        }
    }

    // The rest of what the program wrote; output of children it left behind is not waited for.
    if (outputOpen) processIncomingDataUpToEndAsError(true, false);
    if (errorOpen) processIncomingDataUpToEndAsError(true, true);
    closeAllHandles();
    return reaped ? terminationStatus(status) : -1;
}

bool KVXTaskExecutor::processIncomingDataUpToEndAsError(bool upToEnd, bool asError) {
    const int handle = asError ? errorHandle_ : outputHandle_;
    if (handle < 0) return false;
    char buffer[32768];
    for (;;) {
        ssize_t n = ::read(handle, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n <= 0) return false;  // the end, or a read error, which ends the stream as well
        passOn(std::string_view(buffer, static_cast<std::size_t>(n)), asError);
        if (!upToEnd) return true;
    }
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

void KVXTaskExecutor::closeAllHandles() {
    closeFileHandleUsedForWriting(outputHandle_, false);
    closeFileHandleUsedForWriting(errorHandle_, false);
    closeFileHandleUsedForWriting(inputHandle_, true);
}

}  // namespace vantrel
