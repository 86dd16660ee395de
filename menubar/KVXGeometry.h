#pragma once

// Points, sizes and rectangles in points (device-independent units); y grows
// downwards from the top-left corner, except in drawing through KVXCanvas,
// whose origin is the bottom-left corner with y growing upwards.

namespace vantrel {

struct KVXPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const KVXPoint&, const KVXPoint&) = default;
};

struct KVXSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const KVXSize&, const KVXSize&) = default;
};

struct KVXRect {
    KVXPoint origin;
    KVXSize size;

    KVXRect() = default;
    KVXRect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }
    // Whether `point` lies inside; the left and top edges belong to the
    // rectangle, the right and bottom ones to its neighbours, so a point on
    // the border between two adjacent rectangles is in exactly one of them.
    bool contains(const KVXPoint& point) const {
        return point.x >= minX() && point.x < maxX() && point.y >= minY() && point.y < maxY();
    }
    friend bool operator==(const KVXRect&, const KVXRect&) = default;
};

}  // namespace vantrel
