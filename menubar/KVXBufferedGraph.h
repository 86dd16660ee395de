#pragma once

// The last N samples of one or two non-negative series in a ring buffer,
// drawn as filled area graphs with the oldest sample at the left.

#include <cstdint>
#include <optional>
#include <vector>

#include "menubar/KVXColor.h"
#include "menubar/KVXGeometry.h"

namespace vantrel {

class KVXCanvas;

class KVXBufferedGraph {
public:
    KVXBufferedGraph();
    // Copies are independent: buffers, index, ranges, flags and colours.
    KVXBufferedGraph(const KVXBufferedGraph&) = default;
    KVXBufferedGraph& operator=(const KVXBufferedGraph&) = default;

    std::uint64_t capacity() const { return capacity_; }
    // 0 is ignored, the same capacity keeps the history; another one rebuilds
    // the buffers (keeping the secondary series if there is one).
    void setCapacity(std::uint64_t capacity);
    bool usesSecondaryGraph() const { return secondaryHistoryValues_.has_value(); }
    void setUsesSecondaryGraph(bool uses);
    void rebuildHistoryBuffersUseSecondary(bool useSecondary);

    // Samples that are negative, NaN, infinite or beyond the float range are
    // refused with a log line (a pair when either value is); nothing changes.
    void addNewValue(double value);
    void addNewValueSecondaryValue(double value, double secondaryValue);
    // Refused with a log line unless minimum < maximum, both finite floats.
    void setFixedRangeWithMinimumMaximum(double minimum, double maximum);
    void fillBufferWithDemoValues();

    void drawInRect(KVXCanvas& canvas, const KVXRect& rect) const;
    // The vertical range for the current zoom mode: delta = maximum - minimum.
    void getForCurrentZoomModeValueDeltaMinimum(float* delta, float* minimum) const;

    double horizontalOffsets() const { return horizontalOffsets_; }
    void setHorizontalOffsets(double offsets) { horizontalOffsets_ = offsets; }
    bool showsOpposedGraphs() const { return showsOpposedGraphs_; }
    void setShowsOpposedGraphs(bool shows) { showsOpposedGraphs_ = shows; }
    bool zoomsLocally() const { return zoomsLocally_; }
    void setZoomsLocally(bool zooms) { zoomsLocally_ = zooms; }
    const KVXColor& frameColor() const { return frameColor_; }
    void setFrameColor(const KVXColor& color) { frameColor_ = color; }
    const KVXColor& graphColor() const { return graphColor_; }
    void setGraphColor(const KVXColor& color) { graphColor_ = color; }
    const KVXColor& secondaryGraphColor() const { return secondaryGraphColor_; }
    void setSecondaryGraphColor(const KVXColor& color) { secondaryGraphColor_ = color; }

    // Read access for the menu rows and for checks.
    const std::vector<float>& historyValues() const { return historyValues_; }
    const std::optional<std::vector<float>>& secondaryHistoryValues() const { return secondaryHistoryValues_; }
    std::uint64_t currentIndex() const { return currentIndex_; }
    float minimumValue() const { return minimumValue_; }
    float maximumValue() const { return maximumValue_; }
    float minimumValue2() const { return minimumValue2_; }
    float maximumValue2() const { return maximumValue2_; }

private:
    void advance();

    std::vector<float> historyValues_;
    std::optional<std::vector<float>> secondaryHistoryValues_;
    std::uint64_t currentIndex_ = 0;
    float minimumValue_ = 0, maximumValue_ = 0;
    float minimumValue2_ = 0, maximumValue2_ = 0;
    bool showsOpposedGraphs_ = false;
    bool zoomsLocally_ = false;
    double horizontalOffsets_ = 0;
    std::uint64_t capacity_ = 1;
    KVXColor frameColor_;
    KVXColor graphColor_;
    KVXColor secondaryGraphColor_;
};

}  // namespace vantrel
