#include "foundation/KVXManualRunLoop.h"

#include <algorithm>
#include <limits>

namespace vantrel {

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
    ~Timer() override { invalidate(); }
    void invalidate() override {
        if (!state_->valid) return;
        state_->valid = false;
        if (auto loop = loop_.lock()) loop->timers_.erase(state_->id);
    }
    bool isValid() const override { return state_->valid; }
    void fire() override {
        if (!state_->valid) return;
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
    state->interval = std::max(interval, 0.0);
    state->tolerance = tolerance;
    state->repeats = repeats;
    state->due = now_ + state->interval;
    state->callback = std::move(callback);
    timers_.emplace(state->id, state);
    return std::make_unique<Timer>(weak_from_this(), state);
}

void KVXManualRunLoop::performAfterDelay(double delay, Callback callback) {
    delayed_.emplace(now_ + std::max(delay, 0.0), std::make_pair(sequence_++, std::move(callback)));
}

std::vector<double> KVXManualRunLoop::timerIntervals() const {
    std::vector<double> out;
    for (const auto& [id, state] : timers_) out.push_back(state->interval);
    return out;
}

void KVXManualRunLoop::advance(double seconds) {
    const double end = now_ + std::max(seconds, 0.0);
    for (;;) {
        // The earliest due event: a delayed call or a timer (timers created
        // earlier win ties, delayed calls run before timers of the same time).
        double nextDelayed = delayed_.empty() ? std::numeric_limits<double>::infinity() : delayed_.begin()->first;
        std::shared_ptr<TimerState> nextTimer;
        for (const auto& [id, state] : timers_)
            if (!nextTimer || state->due < nextTimer->due) nextTimer = state;
        double nextTimerDue = nextTimer ? nextTimer->due : std::numeric_limits<double>::infinity();
        double next = std::min(nextDelayed, nextTimerDue);
        if (next > end + 1e-9) break;
        now_ = std::max(now_, next);
        if (nextDelayed <= nextTimerDue) {
            Callback call = std::move(delayed_.begin()->second.second);
            delayed_.erase(delayed_.begin());
            call();
            continue;
        }
        Callback callback = nextTimer->callback;
        if (nextTimer->repeats) {
            nextTimer->due += nextTimer->interval > 0 ? nextTimer->interval : 1e-3;
        } else {
            nextTimer->valid = false;
            timers_.erase(nextTimer->id);
        }
        callback();
    }
    now_ = end;
}

}  // namespace vantrel
