/*
 * Converts the strip window's placement between its stored preference form and a value holding a
 * corner or a point, and turns it into screen positions. A set point always takes precedence over
 * the corner field. topLeft and menuTopLeft both use keptWithin to pull a span back inside an
 * available area.
 */
#include "platform/qt/statusbar/StripWindowPlacement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

namespace vantrel {

namespace {

// Shared by fromValue and toValue, so a stored name reads back as the same corner; any other name
// reads as the default.
constexpr std::array<std::pair<std::string_view, StripWindowCorner>, 4> kCornerNames = {{
    {"top-left", StripWindowCorner::TopLeft},
    {"top-right", StripWindowCorner::TopRight},
    {"bottom-left", StripWindowCorner::BottomLeft},
    {"bottom-right", StripWindowCorner::BottomRight},
}};

constexpr const char* kXKey = "X";
constexpr const char* kYKey = "Y";

// A stored coordinate as a whole number within the limit; none when it is no
// finite number.
std::optional<int> coordinate(const KVXValue* value) {
    // Integers and reals pass; a string such as "120" or a missing key gives none.
    if (!value || !(value->isInteger() || value->isReal())) return std::nullopt;
    const double number = value->doubleValue();
    if (!std::isfinite(number)) return std::nullopt;
    const double limit = StripWindowPlacement::kCoordinateLimit;
    // Clamped before rounding so the int cast cannot overflow: 3.6e9 becomes 1000000, and 120.5
    // rounds to 121.
    return static_cast<int>(std::lround(std::clamp(number, -limit, limit)));
}

// The start of a span of `length` that begins at `wanted` and stays within
// [low, low + room); the low end wins when the span is longer than the room.
int keptWithin(int wanted, int length, int low, int room) {
    // With wanted 1900, length 200, low 0 and room 1920, min(1900, 1720) gives 1720; with length
    // 2000 the min is -80 and the max gives 0.
    return std::max(low, std::min(wanted, low + room - length));
}

}  // namespace

StripWindowPlacement StripWindowPlacement::atCorner(StripWindowCorner corner) {
    StripWindowPlacement placement;
    placement.corner_ = corner;
    return placement;
}

StripWindowPlacement StripWindowPlacement::atPoint(QPoint topLeft) {
    StripWindowPlacement placement;
    const int limit = kCoordinateLimit;
    // Clamped to the same limit fromValue applies to stored coordinates.
    placement.point_ = QPoint(std::clamp(topLeft.x(), -limit, limit), std::clamp(topLeft.y(), -limit, limit));
    return placement;
}

StripWindowPlacement StripWindowPlacement::fromValue(const KVXValue* value) {
    if (!value) return {};
    if (value->isString()) {
        for (const auto& [name, corner] : kCornerNames)
            if (value->stringValue() == name) return atCorner(corner);
        return {};
    }
    if (value->isDictionary()) {
        const auto x = coordinate(value->find(kXKey));
        const auto y = coordinate(value->find(kYKey));
        // A dictionary missing either key, or with an unusable one, gives the default.
        if (x && y) return atPoint(QPoint(*x, *y));
    }
    return {};
}

KVXValue StripWindowPlacement::toValue() const {
    if (point_) return KVXDictionary{{kXKey, KVXValue(point_->x())}, {kYKey, KVXValue(point_->y())}};
    for (const auto& [name, corner] : kCornerNames)
        if (corner == corner_) return KVXValue(name);
    return {};
}

QPoint StripWindowPlacement::topLeft(QSize size, const QRect& available) const {
    if (point_)
        return QPoint(keptWithin(point_->x(), size.width(), available.x(), available.width()),
                      keptWithin(point_->y(), size.height(), available.y(), available.height()));
    const bool right = corner_ == StripWindowCorner::TopRight || corner_ == StripWindowCorner::BottomRight;
    const bool bottom = corner_ == StripWindowCorner::BottomLeft || corner_ == StripWindowCorner::BottomRight;
    const int x = right ? available.x() + available.width() - size.width() : available.x();
    const int y = bottom ? available.y() + available.height() - size.height() : available.y();
    // A TopRight window 2000 wide in a 1920-wide area at x 0 would get x -80; the max moves it to
    // 0.
    return QPoint(std::max(x, available.x()), std::max(y, available.y()));
}

QPoint StripWindowPlacement::menuTopLeft(const QRect& itemFrame, QSize menuSize, const QRect& available) {
    const int x = keptWithin(itemFrame.x(), menuSize.width(), available.x(), available.width());
    // Compared doubled, so that an odd height needs no rounding.
    const bool lowerHalf = 2 * itemFrame.y() + itemFrame.height() > 2 * available.y() + available.height();
    const int y = lowerHalf ? itemFrame.y() - menuSize.height() : itemFrame.y() + itemFrame.height();
    return QPoint(x, y);
}

}  // namespace vantrel
