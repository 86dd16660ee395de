/*
 * Forks a child that moves into a new network namespace, either directly or through a user
 * namespace that maps the caller to root. The child runs the body and streams the text it returns
 * back through a pipe. The parent reads to end of file, then reaps the child and turns its exit
 * status into an outcome. runShellCommand instead uses popen in the caller's own namespace.
 */
#include "tests/support/PrivateNetworkNamespace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrel::test {

namespace {
// Exit code by which the child reports that it could not enter a namespace, kept apart from 0 and
// from crashes.
constexpr int kUnavailableStatus = 77;

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = writeAll(fd, text);
    ::close(fd);
    return ok;
}

// A namespace of its own: directly with the privilege, otherwise inside a
// user namespace in which this user is root. Empty on success, else why not.
std::string enterPrivateNamespace() {
    if (::unshare(CLONE_NEWNET) == 0) return {};
    // Saved here because the second unshare overwrites errno, and the message carries both
    // reasons.
    const int direct = errno;
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return std::string("cannot create a network namespace (") + std::strerror(direct) +
               "; in a user namespace: " + std::strerror(errno) + ")";
    // setgroups must be denied before an unprivileged process may write gid_map. Each map makes id
    // 0 inside the namespace stand for the single outside id.
    if (!writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return "cannot map the user into a new user namespace";
    return {};
}
}  // namespace

PrivateNetworkNamespaceRun runInPrivateNetworkNamespace(const std::function<std::string()>& body) {
    PrivateNetworkNamespaceRun run;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        run.text = std::string("pipe: ") + std::strerror(errno);
        return run;
    }
    // Flushes pending stdio output first so the child's copy of the buffers cannot write it a
    // second time.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        run.text = std::string("fork: ") + std::strerror(errno);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return run;
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        const std::string why = enterPrivateNamespace();
        // The child leaves by _exit so atexit handlers and the test framework's teardown never run
        // in the forked copy.
        if (!why.empty()) {
            (void)writeAll(pipeFds[1], why);
            ::_exit(kUnavailableStatus);
        }
        (void)writeAll(pipeFds[1], body());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // End of file comes once the child exits, because the parent has closed its own write end
        // of the pipe.
        if (n <= 0) break;
        run.text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Any other exit code, or a signal, leaves outcome at failed and appends how the child ended
    // to the text it sent.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        run.outcome = PrivateNetworkNamespaceRun::ran;
    else if (WIFEXITED(status) && WEXITSTATUS(status) == kUnavailableStatus)
        run.outcome = PrivateNetworkNamespaceRun::unavailable;
    else
        run.text += WIFSIGNALED(status) ? "\n(child killed by signal " + std::to_string(WTERMSIG(status)) + ")"
                                        : "\n(child exited with " + std::to_string(WEXITSTATUS(status)) + ")";
    return run;
}

bool runShellCommand(const std::string& command, std::string* output) {
    std::fflush(nullptr);
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return false;
    std::string text;
    char buffer[1024];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    const int status = ::pclose(pipe);
    if (output) *output = std::move(text);
    // pclose gives -1 when it cannot get a status. Only a normal exit with code 0 counts as
    // success, and stderr, merged by 2>&1, lands in output.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vantrel::test
