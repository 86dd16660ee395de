#pragma once

// A continuous capacity bar: a framed track filled in proportion to a value
// between a minimum and a maximum. The fill turns to the warning colour past
// the warning value and to the critical colour past the critical value. When
// the critical value lies below the warning value, low values are the bad
// ones (free space); above it, high values are; equal values mark nothing.
// A bar that warns shows its colour whatever its fill: its frame takes the
// colour and its fill is never thinner than kMinimumWarningFill, so a volume
// with no free space left reads as a red alarm, not as an empty bar. A value
// that is no number is no reading: an empty bar in the plain frame colour.

#include "menubar/KVXColor.h"
#include "menubar/KVXGeometry.h"

namespace vantrel {

class KVXCanvas;

class KVXLevelIndicator {
public:
    enum class Level { Normal, Warning, Critical };

    // The narrowest fill of a bar that warns, in points.
    static constexpr double kMinimumWarningFill = 3.0;

    explicit KVXLevelIndicator(KVXRect frame = {}) : frame_(frame) {}

    // The bar's place in its view.
    const KVXRect& frame() const { return frame_; }
    void setFrame(const KVXRect& frame) { frame_ = frame; }

    double minValue() const { return minValue_; }
    void setMinValue(double value) { minValue_ = value; }
    double maxValue() const { return maxValue_; }
    void setMaxValue(double value) { maxValue_ = value; }
    double warningValue() const { return warningValue_; }
    void setWarningValue(double value) { warningValue_ = value; }
    double criticalValue() const { return criticalValue_; }
    void setCriticalValue(double value) { criticalValue_ = value; }
    double doubleValue() const { return doubleValue_; }
    void setDoubleValue(double value) { doubleValue_ = value; }

    // The filled share of the track, 0 to 1: the value placed between the
    // minimum and the maximum; 0 for a value that is no number or a range
    // that is empty.
    double filledFraction() const;
    // Where the value stands against the warning and critical values;
    // Normal for a value that is no number.
    Level level() const;
    // The fill colour of the level: green, yellow, red.
    static KVXColor colorForLevel(Level level);

    // The track framed in the secondary label colour (the level's colour
    // when it warns), and the fill of the filled fraction of its inside
    // (at least kMinimumWarningFill when it warns), never past the track.
    void draw(KVXCanvas& canvas) const;

private:
    KVXRect frame_;
    double minValue_ = 0;
    double maxValue_ = 1;
    double warningValue_ = 0;
    double criticalValue_ = 0;
    double doubleValue_ = 0;
};

}  // namespace vantrel
