/*
 * Adapts the foundation run-loop interface to Qt's event loop. Timers wrap a QTimer, and delayed
 * calls are single-shot timers tied to a context object the run loop owns. File-descriptor watches
 * hold one QSocketNotifier per requested kind of event. Times arrive as seconds in doubles and
 * pass through one rounding and clamping helper to become whole milliseconds. Timers and watches
 * copy their callback before calling it, because the callback may destroy the object that called
 * it.
 */
#include "platform/qt/services/QtRunLoop.h"

#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace vantrel {

namespace {
// Rounds to whole milliseconds and clamps to the int range. NaN, zero and negative values give 0,
// since the `!(ms > 0)` test also catches NaN. 0.0004 s rounds to 0, 1.5 s gives 1500, and
// anything above 2e9 ms is capped at 2000000000.
int milliseconds(double seconds) {
    double ms = std::round(seconds * 1000.0);
    if (!(ms > 0)) return 0;
    return ms > 2e9 ? 2000000000 : static_cast<int>(ms);
}

// Stopping and disconnecting before the deferred delete keeps any later timeout from reaching the
// lambda, whose captured `this` would no longer be valid.
struct DeleteLater {
    void operator()(QTimer* timer) const {
        timer->stop();
        timer->disconnect();
        timer->deleteLater();  // the timer may be inside its own timeout signal
    }
};

class QtTimer : public KVXTimer {
public:
    QtTimer(double interval, bool repeats, double tolerance, KVXRunLoop::Callback callback)
        : interval_(interval), tolerance_(tolerance), repeats_(repeats), callback_(std::move(callback)) {
        timer_->setSingleShot(!repeats);
        // Qt's coarse timers may fire up to 5 % late, which stays within any
        // tolerance the callers ask for and lets wake-ups coalesce.
        timer_->setTimerType(tolerance > 0 ? Qt::CoarseTimer : Qt::PreciseTimer);
        timer_->setInterval(milliseconds(interval));
        QObject::connect(timer_.get(), &QTimer::timeout, [this] {
            // A one-shot timer is marked invalid before its callback runs, so isValid() called
            // from inside the callback already reports false.
            if (!repeats_) valid_ = false;
            auto callback = callback_;  // the callback may destroy this timer
            callback();
        });
        timer_->start();
    }
    void invalidate() override {
        valid_ = false;
        timer_->stop();
    }
    bool isValid() const override { return valid_; }
    // Runs the callback early on request; for a one-shot timer invalidate() also stops the QTimer,
    // so it does not fire a second time later.
    void fire() override {
        if (!valid_) return;
        if (!repeats_) invalidate();
        auto callback = callback_;
        callback();
    }
    double timeInterval() const override { return interval_; }
    double tolerance() const override { return tolerance_; }

private:
    std::unique_ptr<QTimer, DeleteLater> timer_{new QTimer};
    double interval_;
    double tolerance_;
    bool repeats_;
    bool valid_ = true;
    KVXRunLoop::Callback callback_;
};
}  // namespace

QtRunLoop::QtRunLoop() = default;
QtRunLoop::~QtRunLoop() = default;

// Seconds on the steady clock: only differences between two readings mean anything, and they never
// go backwards when the wall clock is changed.
double QtRunLoop::now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::unique_ptr<KVXTimer> QtRunLoop::scheduledTimer(double interval, bool repeats, double tolerance,
                                                    Callback callback) {
    return std::make_unique<QtTimer>(interval, repeats, tolerance, std::move(callback));
}

void QtRunLoop::performAfterDelay(double delay, Callback callback) {
    // A zero, negative or NaN delay becomes 0 ms, so the callback still runs on a later turn of
    // the event loop and never inside this call.
    QTimer::singleShot(milliseconds(delay), &context_, std::move(callback));
}

namespace {
class QtFileDescriptorWatch : public KVXRunLoop::FileDescriptorWatch {
public:
    QtFileDescriptorWatch(int fd, unsigned events, KVXRunLoop::Callback callback)
        : callback_(std::make_shared<KVXRunLoop::Callback>(std::move(callback))) {
        // Event bits other than readable and priority are ignored; with neither set the watch
        // holds no notifier and never calls back.
        if (events & KVXRunLoop::readable) add(fd, QSocketNotifier::Read);
        if (events & KVXRunLoop::priority) add(fd, QSocketNotifier::Exception);
    }
    ~QtFileDescriptorWatch() override {
        for (QSocketNotifier* notifier : notifiers_) {
            notifier->setEnabled(false);
            notifier->disconnect();
            notifier->deleteLater();  // the watch may end inside the notifier's own signal
        }
    }

private:
    void add(int fd, QSocketNotifier::Type type) {
        auto* notifier = new QSocketNotifier(fd, type);
        // The callback is shared, not this watch: it may destroy the watch.
        QObject::connect(notifier, &QSocketNotifier::activated, [callback = callback_] {
            // The copy keeps the callable alive for the whole call, even if the call destroys the
            // watch and the destructor disconnects this lambda.
            auto call = *callback;
            call();
        });
        notifiers_.push_back(notifier);
    }

    std::shared_ptr<KVXRunLoop::Callback> callback_;
    std::vector<QSocketNotifier*> notifiers_;
};
}  // namespace

std::unique_ptr<KVXRunLoop::FileDescriptorWatch> QtRunLoop::watchFileDescriptor(int fd, unsigned events,
                                                                                Callback callback) {
    return std::make_unique<QtFileDescriptorWatch>(fd, events, std::move(callback));
}

}  // namespace vantrel
