/*
 * Keeps float samples in ring buffers where currentIndex_ is the slot for the next sample, which
 * is also the oldest one. Each accepted sample updates a running minimum and maximum. Only a
 * rebuild resets these, and a fixed range replaces them. Drawing asks for the range of the current
 * zoom mode. It fills one closed area polygon per series and then strokes a frame.
 */
#include "menubar/KVXBufferedGraph.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "foundation/KVXLog.h"
#include "menubar/KVXCanvas.h"

namespace vantrel {

// One zero sample, matching the initial capacity of 1.
KVXBufferedGraph::KVXBufferedGraph()
    : historyValues_(1, 0.0f),
      frameColor_(KVXColor::systemColor(KVXSystemColor::Text)),
      graphColor_(KVXColor::systemColor(KVXSystemColor::Text)),
      secondaryGraphColor_(KVXColor::systemColor(KVXSystemColor::TertiaryLabel)) {}

void KVXBufferedGraph::setCapacity(std::uint64_t capacity) {
    // A capacity of 0 is ignored, and an unchanged capacity keeps the history.
    if (capacity == 0 || capacity == capacity_) return;
    capacity_ = capacity;
    // Any real change discards all samples.
    rebuildHistoryBuffersUseSecondary(usesSecondaryGraph());
}

void KVXBufferedGraph::setUsesSecondaryGraph(bool uses) {
    if (uses != usesSecondaryGraph()) rebuildHistoryBuffersUseSecondary(uses);
}

void KVXBufferedGraph::rebuildHistoryBuffersUseSecondary(bool useSecondary) {
    if (capacity_ == 0) return;
    historyValues_.assign(capacity_, 0.0f);
    if (useSecondary)
        secondaryHistoryValues_.emplace(capacity_, 0.0f);
    else
        secondaryHistoryValues_.reset();
    currentIndex_ = 0;
    // Because samples are never negative, the running minimum stays 0 from here on unless a fixed
    // range sets it.
    minimumValue_ = maximumValue_ = minimumValue2_ = maximumValue2_ = 0;
}

void KVXBufferedGraph::advance() {
    // Wraps to 0 after the last slot.
    if (++currentIndex_ >= capacity_) currentIndex_ = 0;
}

namespace {
constexpr double kLargestSample = std::numeric_limits<float>::max();

// A sample the graph can draw: not negative, and finite as the float it is
// stored as (one infinity would flatten the graph until its next rebuild, and
// NaN has no place on it). NaN fails both comparisons.
bool isDrawable(double value) { return value >= 0 && value <= kLargestSample; }

// Range bounds may be negative, but must stay finite as floats.
bool isFiniteSample(double value) { return value >= -kLargestSample && value <= kLargestSample; }
}  // namespace

void KVXBufferedGraph::addNewValue(double value) {
    if (!isDrawable(value)) {
        KVXLog::write(fmt::format(
            "KVXBufferedGraph: this implementation is designed for positive values only. Ignoring value {:f}.\n",
            value));
        return;
    }
    // isDrawable bounds the value by the float maximum, so the cast cannot become infinite.
    const float v = static_cast<float>(value);
    historyValues_[currentIndex_] = v;
    advance();
    // The range only widens. A fixed range set earlier is still stretched by samples outside it.
    minimumValue_ = std::min(minimumValue_, v);
    maximumValue_ = std::max(maximumValue_, v);
}

void KVXBufferedGraph::addNewValueSecondaryValue(double value, double secondaryValue) {
    if (!isDrawable(value) || !isDrawable(secondaryValue)) {
        KVXLog::write(
            fmt::format("KVXBufferedGraph: implementation is designed for positive values only. Ignoring "
                        "value pair ({:f}, {:f}).\n",
                        value, secondaryValue));
        return;
    }
    const float v = static_cast<float>(value);
    const float v2 = static_cast<float>(secondaryValue);
    historyValues_[currentIndex_] = v;
    // Without a secondary buffer, the second value is not stored, but it still updates the second
    // range.
    if (secondaryHistoryValues_) (*secondaryHistoryValues_)[currentIndex_] = v2;
    advance();
    minimumValue_ = std::min(minimumValue_, v);
    maximumValue_ = std::max(maximumValue_, v);
    minimumValue2_ = std::min(minimumValue2_, v2);
    maximumValue2_ = std::max(maximumValue2_, v2);
}

void KVXBufferedGraph::setFixedRangeWithMinimumMaximum(double minimum, double maximum) {
    if (!(minimum < maximum) || !isFiniteSample(minimum) || !isFiniteSample(maximum)) {
        KVXLog::write(fmt::format("KVXBufferedGraph: invalid range [{:f}, {:f}], ignoring...\n", minimum, maximum));
        return;
    }
    // A fixed range turns local zooming off.
    zoomsLocally_ = false;
    minimumValue_ = static_cast<float>(minimum);
    maximumValue_ = static_cast<float>(maximum);
}

void KVXBufferedGraph::fillBufferWithDemoValues() {
    for (std::uint64_t i = 0; i < capacity_; ++i) {
        // One full period across the buffer, with values in [0, 2] so every pair is accepted. With
        // capacity 4 the pairs are about (1,2), (2,1), (1,0) and (0,1).
        const double a = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(capacity_);
        addNewValueSecondaryValue(std::sin(a) + 1.0, std::cos(a) + 1.0);
    }
}

void KVXBufferedGraph::getForCurrentZoomModeValueDeltaMinimum(float* delta, float* minimum) const {
    float low, high;
    // Scans the current buffers, including zeros left over from a rebuild.
    if (zoomsLocally_) {
        const auto [lo, hi] = std::minmax_element(historyValues_.begin(), historyValues_.end());
        low = *lo;
        high = *hi;
        if (secondaryHistoryValues_) {
            const auto& secondary = *secondaryHistoryValues_;
            const auto [lo2, hi2] = std::minmax_element(secondary.begin(), secondary.end());
            low = std::min(low, *lo2);
            high = std::max(high, *hi2);
        }
    } else if (secondaryHistoryValues_) {
        low = std::min(minimumValue_, minimumValue2_);
        high = std::max(maximumValue_, maximumValue2_);
    } else {
        low = minimumValue_;
        high = maximumValue_;
    }
    // Null out-pointers are skipped.
    if (delta) *delta = high - low;
    if (minimum) *minimum = low;
}

void KVXBufferedGraph::drawInRect(KVXCanvas& canvas, const KVXRect& rect) const {
    // The plot area is inset by 2 points on each side, plus horizontalOffsets_ on the left and
    // right.
    const double left = rect.minX() + horizontalOffsets_ + 2;
    const double bottom = rect.minY() + 2;
    const double width = rect.width() - 2 * horizontalOffsets_ - 4;
    const double height = rect.height() - 4;
    const double top = rect.minY() + rect.height() - 2;
    // Spreads the samples so the first is at the left edge and the last at the right. Example:
    // width 100 with capacity 11 gives a step of 10. Capacity 1 avoids dividing by 0.
    const double step = capacity_ == 1 ? width : width / static_cast<double>(capacity_ - 1);

    float delta = 0, minimum = 0;
    getForCurrentZoomModeValueDeltaMinimum(&delta, &minimum);
    // A flat range would divide by 0, so it is treated as 1 and the graph lies on its baseline.
    if (delta == 0) delta = 1;
    double scale = height / delta;
    // Opposed graphs share the height: the primary rises from the bottom and the secondary hangs
    // from the top.
    if (showsOpposedGraphs_) scale /= 2;

    const double lastX = left + static_cast<double>(capacity_ - 1) * step;
    auto series = [&](const std::vector<float>& values, bool downwards) {
        KVXBezierPath path;
        const double base = downwards ? top : bottom;
        path.moveTo({left, base});
        for (std::uint64_t k = 0; k < capacity_; ++k) {
            // k = 0 reads the oldest slot. With capacity 4 and currentIndex_ 1, the order is 1, 2,
            // 3, 0, so the newest sample ends up at the right.
            const double sample = values[(currentIndex_ + k) % capacity_];
            const double rise = (sample - minimum) * scale;
            path.lineTo({left + static_cast<double>(k) * step, downwards ? base - rise : base + rise});
        }
        // Starting and ending on the baseline makes the closed path enclose the area under the
        // curve.
        path.lineTo({lastX, base});
        path.closePath();
        return path;
    };

    canvas.fill(series(historyValues_, false), graphColor_);
    if (secondaryHistoryValues_) {
        // Filled after the primary, so it is drawn over it.
        canvas.fill(series(*secondaryHistoryValues_, showsOpposedGraphs_), secondaryGraphColor_);
    }

    // The half-point offset centres the 1-point stroke half a point inside the plot area.
    KVXBezierPath frame = KVXBezierPath::rect(KVXRect(left + 0.5, bottom + 0.5, width - 1, height - 1));
    frame.setLineWidth(1);
    canvas.stroke(frame, frameColor_);
}

}  // namespace vantrel
