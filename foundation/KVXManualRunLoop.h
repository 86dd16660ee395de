#pragma once

// A run loop whose clock moves only when told to: timers and delayed calls
// run in time order inside advance(). Serves tests and programs that render
// once without an event loop. Create it with std::make_shared.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/KVXRunLoop.h"

namespace vantrel {

class KVXManualRunLoop : public KVXRunLoop, public std::enable_shared_from_this<KVXManualRunLoop> {
public:
    // The forms guarded by a lifetime token.
    using KVXRunLoop::performAfterDelay;
    using KVXRunLoop::scheduledTimer;
    // The form that watches for readability.
    using KVXRunLoop::watchFileDescriptor;

    double now() const override { return now_; }
    std::unique_ptr<KVXTimer> scheduledTimer(double interval, bool repeats, double tolerance,
                                             Callback callback) override;
    void performAfterDelay(double delay, Callback callback) override;

    // Moves the clock forward, running everything that falls due on the way
    // (at its due time, in order).
    void advance(double seconds);
    // Runs what is due now, including calls made for "the next turn".
    void runPending() { advance(0); }

    // Live timers, for tests that check which timers exist.
    std::size_t timerCount() const { return timers_.size(); }
    std::vector<double> timerIntervals() const;

private:
    struct TimerState;
    class Timer;
    struct Entry {
        double due;
        std::uint64_t sequence;
    };

    void schedule(std::shared_ptr<TimerState> state);

    double now_ = 0;
    std::uint64_t sequence_ = 0;
    std::map<std::uint64_t, std::shared_ptr<TimerState>> timers_;  // by id
    std::uint64_t nextId_ = 1;
    std::multimap<double, std::pair<std::uint64_t, Callback>> delayed_;  // due -> (sequence, call)

public:
    std::unique_ptr<FileDescriptorWatch> watchFileDescriptor(int fd, unsigned events, Callback callback) override;
    // Calls the callback of every watched descriptor on which one of its
    // events is pending now (poll() without waiting), once per descriptor and
    // turn; advance() does this first as well. Returns the number of callbacks
    // called.
    std::size_t dispatchReadyFileDescriptors();

private:
    class Watch;
    struct WatchState {
        int fd;
        unsigned events;
        Callback callback;
    };
    std::map<std::uint64_t, WatchState> watches_;  // by id
    std::uint64_t nextWatchId_ = 1;
};

}  // namespace vantrel
