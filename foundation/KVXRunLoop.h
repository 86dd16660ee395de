#pragma once

// Timers, delayed calls and "now" on the main thread's event loop. The
// programs use Qt's event loop; tests use a manual clock.

#include <functional>
#include <memory>
#include <utility>

namespace vantrel {

class KVXTimer {
public:
    virtual ~KVXTimer() = default;
    // Stops the timer for good; its callback is never called again.
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
    // Calls the callback now (a repeating timer keeps its schedule).
    virtual void fire() = 0;
    virtual double timeInterval() const = 0;
    virtual double tolerance() const = 0;
};

// A token for callbacks that capture an object: the object keeps one as a
// member, and once the token is destroyed every callback it guards does
// nothing. So a delayed call or a timer may outlive the object it calls.
class KVXLifetime {
public:
    KVXLifetime() = default;
    KVXLifetime(const KVXLifetime&) = delete;
    KVXLifetime& operator=(const KVXLifetime&) = delete;

    // `callback` wrapped so that it is skipped once this token is gone; the
    // wrapper takes the same arguments.
    template <typename Callable>
    auto guard(Callable callback) const {
        return [alive = std::weak_ptr<const bool>(alive_), callback = std::move(callback)](auto&&... arguments) {
            if (!alive.expired()) callback(std::forward<decltype(arguments)>(arguments)...);
        };
    }

private:
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

class KVXRunLoop {
public:
    using Callback = std::function<void()>;
    virtual ~KVXRunLoop() = default;

    // Seconds on a monotonic clock.
    virtual double now() const = 0;

    // A timer firing after `interval` seconds, again every interval when
    // repeating, up to `tolerance` seconds late if that saves wake-ups. The
    // timer also fires while a menu is open. Invalidated when the returned
    // handle is destroyed.
    virtual std::unique_ptr<KVXTimer> scheduledTimer(double interval, bool repeats, double tolerance,
                                                     Callback callback) = 0;

    // Calls `callback` once after `delay` seconds (0: on the next turn of the
    // loop, after the current event and any open menu's tracking).
    virtual void performAfterDelay(double delay, Callback callback) = 0;

    // The same two, calling nothing once `lifetime` has ended. A guarded timer
    // keeps its schedule until it is invalidated; only its calls are skipped.
    std::unique_ptr<KVXTimer> scheduledTimer(double interval, bool repeats, double tolerance,
                                             const KVXLifetime& lifetime, Callback callback) {
        return scheduledTimer(interval, repeats, tolerance, lifetime.guard(std::move(callback)));
    }
    void performAfterDelay(double delay, const KVXLifetime& lifetime, Callback callback) {
        performAfterDelay(delay, lifetime.guard(std::move(callback)));
    }

    // Watching a file descriptor lasts as long as this token: destroying it
    // (also from inside the callback) ends the watch.
    class FileDescriptorWatch {
    public:
        virtual ~FileDescriptorWatch() = default;
    };

    // The conditions a watch waits for, combined with `|`.
    enum FileDescriptorEvents : unsigned {
        // Data, end of file or an error are pending: a read would not block.
        readable = 1u << 0,
        // An exceptional condition is pending (POLLPRI): urgent data on a
        // socket, or a changed table such as /proc/self/mountinfo, which is
        // always readable and signals its changes only this way.
        priority = 1u << 1,
    };

    // Calls `callback` on the loop whenever one of `events` is pending on
    // `fd`, until the returned token is destroyed. The descriptor stays the
    // caller's and must stay open while it is watched. The callback must
    // consume what woke it (read, or re-read the table), or it is called again
    // on the next turn.
    virtual std::unique_ptr<FileDescriptorWatch> watchFileDescriptor(int fd, unsigned events, Callback callback) = 0;

    // Watches `fd` for being readable.
    std::unique_ptr<FileDescriptorWatch> watchFileDescriptor(int fd, Callback callback) {
        return watchFileDescriptor(fd, readable, std::move(callback));
    }
};

}  // namespace vantrel
