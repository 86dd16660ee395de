#pragma once

// The slow scrolling of the about panel's credits: one point every 0.03 s
// while the animation runs, back to the top once the end has been reached.
// The credits view is reached through KVXScrollPosition, so the animation
// runs on any run loop, the manual clock of the tests among them.

#include <memory>

#include "foundation/KVXRunLoop.h"

namespace vantrel {

// A scrolled view's vertical position, in points from the top of its document.
class KVXScrollPosition {
public:
    virtual ~KVXScrollPosition() = default;
    // The offset the view shows now; a view scrolls no further than its end,
    // so this may be less than the offset last set.
    virtual double visibleOffset() const = 0;
    virtual void setOffset(double offset) = 0;
};

class KVXAboutPanelCreditsAnimation {
public:
    static constexpr double kStepInterval = 0.03;
    // Two positions closer than this count as the same: the view did not move.
    static constexpr double kStandstill = 1e-8;

    // The position must outlive the animation.
    explicit KVXAboutPanelCreditsAnimation(KVXScrollPosition& credits) : credits_(credits) {}
    KVXAboutPanelCreditsAnimation(const KVXAboutPanelCreditsAnimation&) = delete;
    KVXAboutPanelCreditsAnimation& operator=(const KVXAboutPanelCreditsAnimation&) = delete;

    // Schedules the repeating step timer on the run loop in force; does
    // nothing while it is running.
    void start();
    // Ends the timer; the credits stay where they are.
    void stop();
    bool isRunning() const { return timer_ != nullptr; }

    // One step: when the view stood still since the last step (its end, or
    // credits shorter than the view), it starts again from the top; then it
    // moves one point on.
    void step();

    // The position seen at the last step (0 before the first).
    double lastOffset() const { return lastOffset_; }

private:
    KVXScrollPosition& credits_;
    double lastOffset_ = 0;
    std::unique_ptr<KVXTimer> timer_;
    KVXLifetime lifetime_;
};

}  // namespace vantrel
