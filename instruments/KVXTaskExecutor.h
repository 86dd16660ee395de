#pragma once

// Runs a program with arguments without waiting for it: the launch returns at
// once, and the program's standard output and standard error, then its
// termination status, reach the delegate later on the run loop. A program
// still running at the time limit is killed.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "foundation/KVXRunLoop.h"

namespace vantrel {

class KVXTaskExecutor;

class KVXTaskExecutorDelegate {
public:
    virtual ~KVXTaskExecutorDelegate() = default;
    // A block of the program's standard output (isError false) or standard error.
    virtual void receiveTaskOutputIsError(std::string_view data, bool isError) = 0;
    virtual void taskWillExecute(KVXTaskExecutor&) {}
    virtual void taskDidLaunch(KVXTaskExecutor&) {}
    // The program ended: its exit status, the number of the signal that ended
    // it, or -1 when that cannot be known. Everything it wrote before was
    // passed on already. The executor may be destroyed or start the next
    // program from here.
    virtual void taskDidTerminate(KVXTaskExecutor&, std::int32_t /*status*/) {}
};

class KVXTaskExecutor {
public:
    // The longest a run may take before the program is killed.
    static constexpr double kDefaultTimeLimit = 10.0;

    KVXTaskExecutor() = default;
    // Kills a program still running (and collects its exit) without telling the delegate.
    ~KVXTaskExecutor();
    KVXTaskExecutor(const KVXTaskExecutor&) = delete;
    KVXTaskExecutor& operator=(const KVXTaskExecutor&) = delete;

    // Not owned. Without a delegate the output is copied to this process's own
    // standard output and standard error.
    void setDelegate(KVXTaskExecutorDelegate* delegate) { delegate_ = delegate; }
    KVXTaskExecutorDelegate* delegate() const { return delegate_; }

    // Seconds after which a program still running is killed (it then ends with
    // the killing signal's number); 0 or less: no limit.
    void setTimeLimit(double seconds) { timeLimit_ = seconds; }
    double timeLimit() const { return timeLimit_; }

    // Changes to the environment the program gets: a variable set to the
    // value, or removed when the value is nullopt. Everything else is inherited.
    void setEnvironmentOverrides(std::vector<std::pair<std::string, std::optional<std::string>>> overrides) {
        environmentOverrides_ = std::move(overrides);
    }

    // True when the file (symbolic links resolved) exists, is no folder, is
    // owned by user 0 and group 0 and is writable by neither group nor others,
    // and its folder meets the same conditions.
    static bool hasExecutableSafePermissionsAtPath(std::string_view path);

    // Starts the program and returns without waiting for it; output and the
    // termination follow on the installed run loop. False (nothing follows)
    // when the path is empty or the program cannot be started. Starting while
    // a program runs is a programming error (std::logic_error).
    bool launchProgramAtPathWithArguments(const std::string& path, const std::vector<std::string>& arguments);

    bool isRunning() const { return processIdentifier_ > 0; }
    // The running program's process id, -1 outside a run.
    int processIdentifier() const { return processIdentifier_; }

    // The handles of the run in progress, -1 outside a run (or once a stream has ended).
    int subTaskInputHandle() const { return inputHandle_; }
    int subTaskOutputHandle() const { return outputHandle_; }
    int subTaskErrorHandle() const { return errorHandle_; }

private:
    // Reads from the output (false) or error (true) handle: up to the end of
    // the stream, or a few blocks of what is available now; passes non-empty
    // data on. Closes the handle once its stream has ended. False when this
    // executor was destroyed by the delegate meanwhile.
    bool processIncomingDataUpToEndAsError(bool upToEnd, bool asError);
    // Reaps the program when it has ended and finishes the run.
    void checkForTermination();
    void killForTimeLimit();
    void passOn(std::string_view data, bool isError);
    void closeFileHandleUsedForWriting(int& handle, bool usedForWriting);
    void endWatching();
    void closeAllHandles();

    std::vector<std::pair<std::string, std::optional<std::string>>> environmentOverrides_;
    KVXTaskExecutorDelegate* delegate_ = nullptr;
    double timeLimit_ = kDefaultTimeLimit;
    std::string path_;
    int processIdentifier_ = -1;
    int exitHandle_ = -1;  // a process descriptor, readable once the program has ended
    int inputHandle_ = -1;
    int outputHandle_ = -1;
    int errorHandle_ = -1;
    std::vector<char> readBuffer_ = std::vector<char>(32768);
    std::shared_ptr<KVXRunLoop> runLoop_;
    std::unique_ptr<KVXRunLoop::FileDescriptorWatch> outputWatch_;
    std::unique_ptr<KVXRunLoop::FileDescriptorWatch> errorWatch_;
    std::unique_ptr<KVXRunLoop::FileDescriptorWatch> exitWatch_;
    std::unique_ptr<KVXTimer> exitPollTimer_;  // where no process descriptor can be had
    std::unique_ptr<KVXTimer> timeLimitTimer_;
    // False once destroyed: code that called the delegate checks it before going on.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantrel
