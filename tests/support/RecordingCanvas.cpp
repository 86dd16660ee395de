/*
 * Appends one Operation per canvas call to operations_ in call order, filling only the fields that
 * kind uses. drawString also forwards to the base implementation, so any drawTextRun calls that
 * base implementation makes are recorded after the String entry.
 */
#include "tests/support/RecordingCanvas.h"

#include <cmath>

namespace vantrel::test {

using Kind = RecordingCanvas::Operation::Kind;

void RecordingCanvas::stroke(const KVXBezierPath& path, const KVXColor& color) {
    Operation op{Kind::Stroke, path, color, {}, {}, {}, {}};
    operations_.push_back(std::move(op));
}

void RecordingCanvas::fill(const KVXBezierPath& path, const KVXColor& color) {
    Operation op{Kind::Fill, path, color, {}, {}, {}, {}};
    operations_.push_back(std::move(op));
}

void RecordingCanvas::drawString(std::string_view text, KVXPoint origin, const KVXTextAttributes& attributes) {
    Operation op{Kind::String, {}, attributes.color, std::string(text), origin, {}, attributes};
    operations_.push_back(std::move(op));
    KVXCanvas::drawString(text, origin, attributes);
}

void RecordingCanvas::drawTextRun(std::string_view text, KVXPoint lineOrigin, double, const KVXFont& font,
                                  const KVXColor& color) {
    // A Run entry keeps its font and color in attributes; the line height argument is not
    // recorded.
    Operation op{Kind::Run, {}, color, std::string(text), lineOrigin, {}, {font, color, {}}};
    operations_.push_back(std::move(op));
}

void RecordingCanvas::saveGraphicsState() { operations_.push_back({Kind::Save, {}, {}, {}, {}, {}, {}}); }
void RecordingCanvas::restoreGraphicsState() { operations_.push_back({Kind::Restore, {}, {}, {}, {}, {}, {}}); }
void RecordingCanvas::translate(double dx, double dy) {
    operations_.push_back({Kind::Translate, {}, {}, {}, {dx, dy}, {}, {}});
}
void RecordingCanvas::clipToRect(const KVXRect& rect) { operations_.push_back({Kind::Clip, {}, {}, {}, {}, rect, {}}); }

std::vector<RecordingCanvas::Operation> RecordingCanvas::operationsOfKind(Operation::Kind kind) const {
    std::vector<Operation> result;
    for (const auto& op : operations_) {
        if (op.kind == kind) result.push_back(op);
    }
    return result;
}

double polygonArea(const std::vector<KVXPoint>& polygon) {
    double twice = 0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const KVXPoint& a = polygon[i];
        // The modulo index wraps the last vertex back to the first, closing the polygon. For
        // example, the square (0,0),(2,0),(2,2),(0,2) sums to 8 and gives area 4. Clockwise order
        // only flips the sign before abs, and an empty polygon gives 0.
        const KVXPoint& b = polygon[(i + 1) % polygon.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return std::abs(twice) / 2;
}

}  // namespace vantrel::test
