#pragma once

// Where the strip window sits: at a corner of a screen's available area (the
// part no panel covers), or where the user dragged it. The placement is kept
// in the agent's own preferences as a corner name ("top-left", "top-right",
// "bottom-left", "bottom-right") or as a dictionary with the window's
// top-left corner in screen coordinates ({"X": 120, "Y": 40}). It also
// decides where an item's menu opens.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

#include "foundation/KVXValue.h"

namespace vantrel {

enum class StripWindowCorner { TopLeft, TopRight, BottomLeft, BottomRight };

class StripWindowPlacement {
public:
    // The preference key, in the agent's own domain.
    static constexpr const char* kPreferenceKey = "StripWindowPosition";

    // Top right, the default.
    StripWindowPlacement() = default;
    static StripWindowPlacement atCorner(StripWindowCorner corner);
    // The window's top-left corner where the user left it.
    static StripWindowPlacement atPoint(QPoint topLeft);

    // The placement a stored value names; the default for anything else
    // (no value, an unknown name, coordinates that are missing, not numbers
    // or not finite). Coordinates are limited to +/- kCoordinateLimit.
    static StripWindowPlacement fromValue(const KVXValue* value);
    KVXValue toValue() const;

    // The corner, or none for a dragged placement.
    std::optional<StripWindowCorner> corner() const { return point_ ? std::nullopt : std::optional(corner_); }
    // The dragged position, or none for a corner.
    std::optional<QPoint> point() const { return point_; }

    // The top-left corner of a window of `size` on a screen whose available
    // area is `available`: flush with the corner, or the dragged position
    // moved just enough to lie inside the area (the top-left edges win when
    // the window is larger than the area).
    QPoint topLeft(QSize size, const QRect& available) const;

    // The top-left corner of an item's menu of `menuSize`: below the item
    // (its frame in screen coordinates), left edges aligned; above it when
    // the item sits in the lower half of the available area. Moved left as
    // far as needed (never past the area's left edge) to end inside the area.
    static QPoint menuTopLeft(const QRect& itemFrame, QSize menuSize, const QRect& available);

    static constexpr int kCoordinateLimit = 1000000;

    friend bool operator==(const StripWindowPlacement&, const StripWindowPlacement&) = default;

private:
    StripWindowCorner corner_ = StripWindowCorner::TopRight;
    std::optional<QPoint> point_;
};

}  // namespace vantrel
