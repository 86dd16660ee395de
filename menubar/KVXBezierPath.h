#pragma once

// A path in canvas coordinates (origin at the bottom-left, y upwards, angles
// in degrees counter-clockwise from the positive x axis), with the line width
// and dash pattern it is stroked with.

#include <vector>

#include "menubar/KVXGeometry.h"

namespace vantrel {

class KVXBezierPath {
public:
    struct Element {
        enum class Type { MoveTo, LineTo, Arc, ClosePath, Rect, RoundedRect, Oval };
        Type type = Type::MoveTo;
        KVXPoint point;         // MoveTo, LineTo; Arc: its centre
        KVXRect rect;           // Rect, RoundedRect, Oval
        double radius = 0;      // Arc radius; RoundedRect corner radius (x)
        double radiusY = 0;     // RoundedRect corner radius (y)
        double startAngle = 0;  // Arc
        double sweep = 0;       // Arc: degrees, positive counter-clockwise
    };

    static KVXBezierPath line(KVXPoint from, KVXPoint to);
    static KVXBezierPath rect(const KVXRect& rect);
    // Corner radii are limited to half the rectangle's width and height.
    static KVXBezierPath roundedRect(const KVXRect& rect, double xRadius, double yRadius);
    static KVXBezierPath oval(const KVXRect& rect);

    void moveTo(KVXPoint p);
    void lineTo(KVXPoint p);
    void closePath();
    // An arc around `center` from `startAngle` to `endAngle`, counter-clockwise
    // unless `clockwise`. It starts a new subpath at its first point when the
    // path has no current point and is joined by a line otherwise. Angles a
    // full turn apart make a full circle; equal angles make no arc.
    void appendArc(KVXPoint center, double radius, double startAngle, double endAngle, bool clockwise = false);
    void appendRect(const KVXRect& rect);
    void appendRoundedRect(const KVXRect& rect, double xRadius, double yRadius);
    void appendOval(const KVXRect& rect);

    const std::vector<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }

    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width) { lineWidth_ = width; }
    // Alternating dash and gap lengths in points; empty for a solid line.
    const std::vector<double>& lineDash() const { return dash_; }
    void setLineDash(std::vector<double> dash) { dash_ = std::move(dash); }

    // The path as polygons (one per subpath), arcs and ovals approximated by
    // `segmentsPerTurn` segments per full turn.
    std::vector<std::vector<KVXPoint>> flattened(int segmentsPerTurn = 72) const;
    // Smallest rectangle around the flattened path; empty rectangle when empty.
    KVXRect bounds() const;

private:
    std::vector<Element> elements_;
    bool hasCurrentPoint_ = false;
    double lineWidth_ = 1.0;
    std::vector<double> dash_;
};

}  // namespace vantrel
