#pragma once

// The run loop of the programs: Qt's event loop on the main thread.

#include <QObject>

#include "foundation/KVXRunLoop.h"

namespace vantrel {

class QtRunLoop : public KVXRunLoop {
public:
    // The forms guarded by a lifetime token.
    using KVXRunLoop::performAfterDelay;
    using KVXRunLoop::scheduledTimer;
    // The form that watches for readability.
    using KVXRunLoop::watchFileDescriptor;

    QtRunLoop();
    ~QtRunLoop() override;
    double now() const override;
    std::unique_ptr<KVXTimer> scheduledTimer(double interval, bool repeats, double tolerance,
                                             Callback callback) override;
    void performAfterDelay(double delay, Callback callback) override;

private:
    QObject context_;  // delayed calls die with the run loop

public:
    // A QSocketNotifier per kind of event: Read for `readable`, Exception for
    // `priority`.
    std::unique_ptr<FileDescriptorWatch> watchFileDescriptor(int fd, unsigned events, Callback callback) override;
};

}  // namespace vantrel
