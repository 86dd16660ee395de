#include "agent/KVXLevelIndicator.h"

#include <algorithm>
#include <cmath>

#include "menubar/KVXBezierPath.h"
#include "menubar/KVXCanvas.h"

namespace vantrel {

namespace {
constexpr double kFrameLineWidth = 1.0;
}  // namespace

double KVXLevelIndicator::filledFraction() const {
    const double range = maxValue_ - minValue_;
    if (!std::isfinite(range) || !(range > 0) || std::isnan(doubleValue_)) return 0;
    return std::clamp((doubleValue_ - minValue_) / range, 0.0, 1.0);
}

KVXLevelIndicator::Level KVXLevelIndicator::level() const {
    // A value that is no number is no reading: nothing to warn about.
    if (std::isnan(doubleValue_)) return Level::Normal;
    const double value = doubleValue_;
    if (criticalValue_ < warningValue_) {
        if (value < criticalValue_) return Level::Critical;
        if (value < warningValue_) return Level::Warning;
        return Level::Normal;
    }
    if (criticalValue_ > warningValue_) {
        if (value > criticalValue_) return Level::Critical;
        if (value > warningValue_) return Level::Warning;
    }
    // Equal values mark no level (both 0 when nothing was set).
    return Level::Normal;
}

KVXColor KVXLevelIndicator::colorForLevel(Level level) {
    switch (level) {
        case Level::Warning:
            return KVXColor::systemColor(KVXSystemColor::Yellow);
        case Level::Critical:
            return KVXColor::systemColor(KVXSystemColor::Red);
        case Level::Normal:
            break;
    }
    return KVXColor::systemColor(KVXSystemColor::Green);
}

void KVXLevelIndicator::draw(KVXCanvas& canvas) const {
    if (frame_.isEmpty()) return;
    // The fill stays inside the frame's line.
    const double inside = frame_.width() - 2 * kFrameLineWidth;
    const Level shown = level();
    double filled = inside > 0 ? inside * filledFraction() : 0;
    // No fill would hide the warning exactly when it matters most (a full
    // volume): a bar that warns keeps a sliver of its colour.
    if (shown != Level::Normal && inside > 0) filled = std::min(inside, std::max(filled, kMinimumWarningFill));
    if (filled > 0) {
        const KVXRect fill(frame_.minX() + kFrameLineWidth, frame_.minY() + kFrameLineWidth, filled,
                           std::max(0.0, frame_.height() - 2 * kFrameLineWidth));
        canvas.fill(KVXBezierPath::rect(fill), colorForLevel(shown));
    }
    // The line runs along the middle of the outermost points of the track.
    const double half = kFrameLineWidth / 2;
    KVXBezierPath track =
        KVXBezierPath::rect(KVXRect(frame_.minX() + half, frame_.minY() + half, frame_.width() - kFrameLineWidth,
                                    frame_.height() - kFrameLineWidth));
    track.setLineWidth(kFrameLineWidth);
    canvas.stroke(
        track, shown == Level::Normal ? KVXColor::systemColor(KVXSystemColor::SecondaryLabel) : colorForLevel(shown));
}

}  // namespace vantrel
