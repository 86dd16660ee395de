/*
 * Runs timers, delayed calls and descriptor watches on a clock that moves only inside advance().
 * advance() first polls the watched descriptors once without waiting. It then keeps picking the
 * earliest due event up to the target time, moves now_ to that time and runs the event. Timer and
 * Watch handles hold a weak pointer to the loop, so destroying a handle removes its entry while
 * the loop lives and leaves nothing to do once the loop is gone.
 */
#include "foundation/KVXManualRunLoop.h"

#include <algorithm>
#include <limits>

#include <cerrno>
#include <poll.h>

namespace vantrel {

// Shared by the loop's timers_ map and the handle; valid turns false once the timer is invalidated
// or a one-shot timer has fired, and due is the clock value of its next firing.
struct KVXManualRunLoop::TimerState {
    std::uint64_t id = 0;
    double interval = 0;
    double tolerance = 0;
    bool repeats = false;
    bool valid = true;
    double due = 0;
    Callback callback;
};

class KVXManualRunLoop::Timer : public KVXTimer {
public:
    Timer(std::weak_ptr<KVXManualRunLoop> loop, std::shared_ptr<TimerState> state)
        : loop_(std::move(loop)), state_(std::move(state)) {}
    // Destroying the handle cancels the timer, so the caller must keep the returned pointer for as
    // long as the timer should run.
    ~Timer() override { invalidate(); }
    void invalidate() override {
        if (!state_->valid) return;
        state_->valid = false;
        if (auto loop = loop_.lock()) loop->timers_.erase(state_->id);
    }
    bool isValid() const override { return state_->valid; }
    void fire() override {
        if (!state_->valid) return;
        // The callback is copied before invalidate(), so the call does not depend on state that
        // invalidation may change; a one-shot timer is invalidated first, so isValid() is already
        // false inside its callback.
        Callback callback = state_->callback;
        if (!state_->repeats) invalidate();
        callback();
    }
    double timeInterval() const override { return state_->interval; }
    double tolerance() const override { return state_->tolerance; }

private:
    std::weak_ptr<KVXManualRunLoop> loop_;
    std::shared_ptr<TimerState> state_;
};

std::unique_ptr<KVXTimer> KVXManualRunLoop::scheduledTimer(double interval, bool repeats, double tolerance,
                                                           Callback callback) {
    auto state = std::make_shared<TimerState>();
    state->id = nextId_++;
    // A negative interval is clamped to 0, so the first firing is due at once; tolerance is stored
    // and returned but never used for scheduling.
    state->interval = std::max(interval, 0.0);
    state->tolerance = tolerance;
    state->repeats = repeats;
    state->due = now_ + state->interval;
    state->callback = std::move(callback);
    timers_.emplace(state->id, state);
    // weak_from_this() is empty unless the loop is owned by a shared_ptr, and then invalidate()
    // could not remove the timer from timers_.
    return std::make_unique<Timer>(weak_from_this(), state);
}

void KVXManualRunLoop::performAfterDelay(double delay, Callback callback) {
    // Equal due times keep their order of insertion in the multimap, so delayed calls for the same
    // time run first in, first out.
    delayed_.emplace(now_ + std::max(delay, 0.0), std::make_pair(sequence_++, std::move(callback)));
}

std::vector<double> KVXManualRunLoop::timerIntervals() const {
    std::vector<double> out;
    for (const auto& [id, state] : timers_) out.push_back(state->interval);
    return out;
}

void KVXManualRunLoop::advance(double seconds) {
    dispatchReadyFileDescriptors();
    // Example: at now 0 with a repeating timer of interval 0.4, advance(1) fires it at 0.4 and
    // 0.8, stops when the next due time 1.2 passes the end, and leaves the clock at 1.
    const double end = now_ + std::max(seconds, 0.0);
    for (;;) {
        // The earliest due event: a delayed call or a timer (timers created
        // earlier win ties, delayed calls run before timers of the same time).
        double nextDelayed = delayed_.empty() ? std::numeric_limits<double>::infinity() : delayed_.begin()->first;
        std::shared_ptr<TimerState> nextTimer;
        // A linear scan of all timers; the strict < keeps the lowest id, the earliest created, on
        // equal due times.
        for (const auto& [id, state] : timers_)
            if (!nextTimer || state->due < nextTimer->due) nextTimer = state;
        double nextTimerDue = nextTimer ? nextTimer->due : std::numeric_limits<double>::infinity();
        double next = std::min(nextDelayed, nextTimerDue);
        // Events up to 1e-9 past the end still run, so rounding in summed due times does not push
        // an event meant for the end into the next advance.
        if (next > end + 1e-9) break;
        now_ = std::max(now_, next);
        if (nextDelayed <= nextTimerDue) {
            // The call is taken out and erased before it runs, so a delayed call it schedules with
            // delay 0 is picked up by this same loop; this is how runPending() runs work queued
            // for the next turn.
            Callback call = std::move(delayed_.begin()->second.second);
            delayed_.erase(delayed_.begin());
            call();
            continue;
        }
        Callback callback = nextTimer->callback;
        if (nextTimer->repeats) {
            // A repeating timer of interval 0 moves on by 1e-3 each firing, so the loop still
            // reaches the end instead of firing forever at one time.
            nextTimer->due += nextTimer->interval > 0 ? nextTimer->interval : 1e-3;
        } else {
            nextTimer->valid = false;
            timers_.erase(nextTimer->id);
        }
        callback();
    }
    now_ = end;
}

class KVXManualRunLoop::Watch : public FileDescriptorWatch {
public:
    Watch(std::weak_ptr<KVXManualRunLoop> loop, std::uint64_t id) : loop_(std::move(loop)), id_(id) {}
    ~Watch() override {
        if (auto loop = loop_.lock()) loop->watches_.erase(id_);
    }

private:
    std::weak_ptr<KVXManualRunLoop> loop_;
    std::uint64_t id_;
};

std::unique_ptr<KVXRunLoop::FileDescriptorWatch> KVXManualRunLoop::watchFileDescriptor(int fd, unsigned events,
                                                                                       Callback callback) {
    const std::uint64_t id = nextWatchId_++;
    watches_.emplace(id, WatchState{fd, events, std::move(callback)});
    return std::make_unique<Watch>(weak_from_this(), id);
}

// Ids and pollfd entries are captured before any callback runs, so a watch added during dispatch
// is polled only on the next call, and one removed meanwhile is skipped by the lookup below.
std::size_t KVXManualRunLoop::dispatchReadyFileDescriptors() {
    if (watches_.empty()) return 0;
    std::vector<std::uint64_t> ids;
    std::vector<pollfd> fds;
    for (const auto& [id, watch] : watches_) {
        ids.push_back(id);
        short pollEvents = 0;
        if (watch.events & readable) pollEvents |= POLLIN;
        if (watch.events & priority) pollEvents |= POLLPRI;
        fds.push_back({watch.fd, pollEvents, 0});
    }
    int ready;
    do {
        // A zero timeout never blocks; an interrupted poll is retried, and any other failure
        // leaves ready negative, so no callback is called.
        ready = ::poll(fds.data(), fds.size(), 0);
    } while (ready < 0 && errno == EINTR);
    std::size_t called = 0;
    for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
        // A descriptor closed while watched (POLLNVAL) is a fault of the caller;
        // it is reported as nothing. End of file and errors count as readable,
        // as a read returns at once; a watch for priority only is called for
        // POLLPRI alone.
        const short revents = fds[i].revents;
        const bool isReadable = (fds[i].events & POLLIN) && (revents & (POLLIN | POLLHUP | POLLERR));
        const bool isPriority = (fds[i].events & POLLPRI) && (revents & POLLPRI);
        if (!isReadable && !isPriority) continue;
        // An earlier callback may have ended this watch.
        auto it = watches_.find(ids[i]);
        if (it == watches_.end()) continue;
        Callback callback = it->second.callback;  // the callback may end its own watch
        callback();
        ++called;
    }
    return called;
}

}  // namespace vantrel
