/*
 * Records a path as a list of elements. Moves, lines and arcs extend the current subpath, and
 * hasCurrentPoint_ tracks whether such a subpath is open. Rectangles, rounded rectangles and ovals
 * are stored whole as their own closed shapes and end any open subpath. flattened() turns the list
 * into polygons, and bounds() is derived from those polygons.
 */
#include "menubar/KVXBezierPath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vantrel {

namespace {

using Type = KVXBezierPath::Element::Type;

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

KVXPoint pointOnCircle(KVXPoint c, double r, double degrees) {
    return {c.x + r * std::cos(radians(degrees)), c.y + r * std::sin(radians(degrees))};
}

// The signed sweep of an arc from start to end in the given direction, as a
// value in [0, 360] counter-clockwise or [-360, 0] clockwise.
double sweepFor(double start, double end, bool clockwise) {
    double d = end - start;
    // Equal or non-finite angles give no sweep at all.
    if (d == 0 || !std::isfinite(d)) return 0;
    double m = std::fmod(d, 360.0);
    if (clockwise) {
        if (m > 0) m -= 360.0;
        // A nonzero multiple of 360 is a full turn, so 0 to 360 draws a whole circle.
        if (m == 0) m = -360.0;
    } else {
        if (m < 0) m += 360.0;
        if (m == 0) m = 360.0;
    }
    return m;
}

}  // namespace

KVXBezierPath KVXBezierPath::line(KVXPoint from, KVXPoint to) {
    KVXBezierPath p;
    p.moveTo(from);
    p.lineTo(to);
    return p;
}

KVXBezierPath KVXBezierPath::rect(const KVXRect& r) {
    KVXBezierPath p;
    p.appendRect(r);
    return p;
}

KVXBezierPath KVXBezierPath::roundedRect(const KVXRect& r, double xRadius, double yRadius) {
    KVXBezierPath p;
    p.appendRoundedRect(r, xRadius, yRadius);
    return p;
}

KVXBezierPath KVXBezierPath::oval(const KVXRect& r) {
    KVXBezierPath p;
    p.appendOval(r);
    return p;
}

void KVXBezierPath::moveTo(KVXPoint p) {
    Element e;
    e.type = Type::MoveTo;
    e.point = p;
    elements_.push_back(e);
    hasCurrentPoint_ = true;
}

void KVXBezierPath::lineTo(KVXPoint p) {
    // Without an open subpath, a line's end point starts a new one instead.
    if (!hasCurrentPoint_) {
        moveTo(p);
        return;
    }
    Element e;
    e.type = Type::LineTo;
    e.point = p;
    elements_.push_back(e);
}

void KVXBezierPath::closePath() {
    // Closing with no open subpath records nothing. After a close, the next lineTo starts a fresh
    // subpath.
    if (!hasCurrentPoint_) return;
    Element e;
    e.type = Type::ClosePath;
    elements_.push_back(e);
    hasCurrentPoint_ = false;
}

void KVXBezierPath::appendArc(KVXPoint center, double radius, double startAngle, double endAngle, bool clockwise) {
    const KVXPoint first = pointOnCircle(center, radius, startAngle);
    if (hasCurrentPoint_) {
        lineTo(first);
    } else {
        moveTo(first);
    }
    Element e;
    e.type = Type::Arc;
    e.point = center;
    e.radius = radius;
    e.startAngle = startAngle;
    // The sweep is stored instead of the end angle, so flattening needs no direction flag.
    e.sweep = sweepFor(startAngle, endAngle, clockwise);
    elements_.push_back(e);
}

void KVXBezierPath::appendRect(const KVXRect& r) {
    Element e;
    e.type = Type::Rect;
    e.rect = r;
    elements_.push_back(e);
    // The shape is closed, so a following lineTo begins a new subpath.
    hasCurrentPoint_ = false;
}

void KVXBezierPath::appendRoundedRect(const KVXRect& r, double xRadius, double yRadius) {
    Element e;
    e.type = Type::RoundedRect;
    e.rect = r;
    // Example: width 10 with xRadius 8 gives a radius of 5. The std::max keeps the upper bound at
    // or above 0 for a negative width, as std::clamp requires, so the radius becomes 0.
    e.radius = std::clamp(xRadius, 0.0, std::max(0.0, r.width() / 2));
    e.radiusY = std::clamp(yRadius, 0.0, std::max(0.0, r.height() / 2));
    elements_.push_back(e);
    hasCurrentPoint_ = false;
}

void KVXBezierPath::appendOval(const KVXRect& r) {
    Element e;
    e.type = Type::Oval;
    e.rect = r;
    elements_.push_back(e);
    hasCurrentPoint_ = false;
}

std::vector<std::vector<KVXPoint>> KVXBezierPath::flattened(int segmentsPerTurn) const {
    // Fewer than 4 segments per turn are raised to 4.
    segmentsPerTurn = std::max(segmentsPerTurn, 4);
    std::vector<std::vector<KVXPoint>> result;
    auto startPolygon = [&](KVXPoint p) { result.push_back({p}); };
    for (const Element& e : elements_) {
        switch (e.type) {
            case Type::MoveTo:
                startPolygon(e.point);
                break;
            case Type::LineTo:
                if (result.empty())
                    startPolygon(e.point);
                else
                    result.back().push_back(e.point);
                break;
            case Type::Arc: {
                // Example: a 90-degree sweep at 72 segments per turn gives 18 steps. A 1-degree
                // sweep still gets 1 step.
                const int steps = std::max(1, static_cast<int>(std::ceil(std::abs(e.sweep) / 360.0 * segmentsPerTurn)));
                // An arc normally follows its joining move or line, which already placed its first
                // point. Otherwise its polygon starts at that point.
                if (result.empty()) startPolygon(pointOnCircle(e.point, e.radius, e.startAngle));
                // The loop starts at 1 because the start point is already in the polygon. A zero
                // sweep adds no points.
                for (int i = 1; i <= steps && e.sweep != 0; ++i) {
                    result.back().push_back(pointOnCircle(e.point, e.radius, e.startAngle + e.sweep * i / steps));
                }
                break;
            }
            // Polygons are implicitly closed, so a close adds no point.
            case Type::ClosePath:
                break;
            case Type::Rect:
            case Type::RoundedRect: {
                // Corners are kept square: the polygon serves bounds and area checks.
                const KVXRect& r = e.rect;
                result.push_back(
                    {{r.minX(), r.minY()}, {r.maxX(), r.minY()}, {r.maxX(), r.maxY()}, {r.minX(), r.maxY()}});
                break;
            }
            case Type::Oval: {
                const KVXRect& r = e.rect;
                const KVXPoint c{r.minX() + r.width() / 2, r.minY() + r.height() / 2};
                std::vector<KVXPoint> poly;
                // Points start at angle 0, the middle of the right edge, and run
                // counter-clockwise.
                for (int i = 0; i < segmentsPerTurn; ++i) {
                    const double a = radians(360.0 * i / segmentsPerTurn);
                    poly.push_back({c.x + r.width() / 2 * std::cos(a), c.y + r.height() / 2 * std::sin(a)});
                }
                result.push_back(std::move(poly));
                break;
            }
        }
    }
    return result;
}

KVXRect KVXBezierPath::bounds() const {
    bool any = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    // Uses the default 72 segments, so arc extremes that fall between sample points are only
    // approximated.
    for (const auto& poly : flattened()) {
        for (const KVXPoint& p : poly) {
            // The first point seeds the extremes.
            if (!any) {
                minX = maxX = p.x;
                minY = maxY = p.y;
                any = true;
            }
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
    }
    // A path with no points gives a default-constructed rectangle.
    return any ? KVXRect(minX, minY, maxX - minX, maxY - minY) : KVXRect();
}

}  // namespace vantrel
