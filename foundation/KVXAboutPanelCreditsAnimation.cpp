/*
 * Drives the credits scroll: a repeating run-loop timer calls step, which moves the view one point
 * on and restarts from the top once it stopped moving.
 */
#include "foundation/KVXAboutPanelCreditsAnimation.h"

#include <cmath>

#include "foundation/KVXServices.h"

namespace vantrel {

void KVXAboutPanelCreditsAnimation::start() {
    if (timer_) return;
    timer_ = KVXServices::current().runLoop->scheduledTimer(kStepInterval, true, 0, lifetime_, [this] { step(); });
}

void KVXAboutPanelCreditsAnimation::stop() {
    if (!timer_) return;
    timer_->invalidate();
    timer_.reset();
}

void KVXAboutPanelCreditsAnimation::step() {
    double y = credits_.visibleOffset();
    if (!std::isfinite(y) || std::fabs(y - lastOffset_) < kStandstill) y = 0;
    lastOffset_ = y;
    credits_.setOffset(y + 1);
}

}  // namespace vantrel
