#pragma once

// Runs a program with arguments to its end, collects its standard output and
// standard error while it runs, passes the data on and returns the program's
// termination status.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class KVXTaskExecutor;

class KVXTaskExecutorDelegate {
public:
    virtual ~KVXTaskExecutorDelegate() = default;
    // A block of the program's standard output (isError false) or standard error.
    virtual void receiveTaskOutputIsError(std::string_view data, bool isError) = 0;
    virtual void taskWillExecute(KVXTaskExecutor&) {}
    virtual void taskDidLaunch(KVXTaskExecutor&) {}
};

class KVXTaskExecutor {
public:
    // The longest a run may take before the program is killed.
    static constexpr double kDefaultTimeLimit = 10.0;

    KVXTaskExecutor() = default;
    ~KVXTaskExecutor();
    KVXTaskExecutor(const KVXTaskExecutor&) = delete;
    KVXTaskExecutor& operator=(const KVXTaskExecutor&) = delete;

    // Not owned. Without a delegate the output is copied to this process's own
    // standard output and standard error.
    void setDelegate(KVXTaskExecutorDelegate* delegate) { delegate_ = delegate; }
    KVXTaskExecutorDelegate* delegate() const { return delegate_; }

    // Seconds after which a program still running is killed (then the run
    // returns the killing signal's number).
    void setTimeLimit(double seconds) { timeLimit_ = seconds; }
    double timeLimit() const { return timeLimit_; }

    // True when the file (symbolic links resolved) exists, is no folder, is
    // owned by user 0 and group 0 and is writable by neither group nor others,
    // and its folder meets the same conditions.
    static bool hasExecutableSafePermissionsAtPath(std::string_view path);

    // Runs the program to its end: its exit status, or the number of the signal
    // that ended it; -1 when the path is empty or the program cannot be started.
    std::int32_t executeProgramAtPathWithArguments(const std::string& path, const std::vector<std::string>& arguments);

    // The handles of the run in progress, -1 outside a run.
    int subTaskInputHandle() const { return inputHandle_; }
    int subTaskOutputHandle() const { return outputHandle_; }
    int subTaskErrorHandle() const { return errorHandle_; }

private:
    // Reads from the output (false) or error (true) handle: up to the end of the
    // stream, or what is available now; passes non-empty data on. Returns false
    // once the stream has ended.
    bool processIncomingDataUpToEndAsError(bool upToEnd, bool asError);
    void passOn(std::string_view data, bool isError);
    void closeFileHandleUsedForWriting(int& handle, bool usedForWriting);
    void closeAllHandles();

    KVXTaskExecutorDelegate* delegate_ = nullptr;
    double timeLimit_ = kDefaultTimeLimit;
    int inputHandle_ = -1;
    int outputHandle_ = -1;
    int errorHandle_ = -1;
};

}  // namespace vantrel
