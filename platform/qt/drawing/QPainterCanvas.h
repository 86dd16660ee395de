#pragma once

// A canvas drawing with a QPainter onto an image (at any device pixel ratio)
// or a widget. Canvas coordinates (origin bottom-left, y upwards) are mapped
// onto the painter's (origin top-left) with the surface height in points.

#include <QPainter>
#include <QPainterPath>

#include "menubar/KVXCanvas.h"
#include "platform/qt/drawing/QtColorScheme.h"
#include "platform/qt/drawing/QtTextMeasurer.h"

namespace vantrel {

class QPainterCanvas : public KVXCanvas {
public:
    // The painter must be active on its device and outlive the canvas.
    QPainterCanvas(QPainter& painter, double surfaceHeight,
                   QtColorScheme scheme = QtColorScheme::fromApplicationPalette());

    void stroke(const KVXBezierPath& path, const KVXColor& color) override;
    void fill(const KVXBezierPath& path, const KVXColor& color) override;
    const KVXTextMeasurer& textMeasurer() const override { return measurer_; }
    void saveGraphicsState() override { painter_.save(); }
    void restoreGraphicsState() override { painter_.restore(); }
    void translate(double dx, double dy) override;
    void clipToRect(const KVXRect& rect) override;

    // The path in the painter's coordinates.
    QPainterPath painterPath(const KVXBezierPath& path) const;
    QRectF painterRect(const KVXRect& rect) const;

protected:
    void drawTextRun(std::string_view text, KVXPoint lineOrigin, double lineHeight, const KVXFont& font,
                     const KVXColor& color) override;

private:
    QPainter& painter_;
    double height_;
    QtColorScheme scheme_;
    const QtTextMeasurer& measurer_;
};

}  // namespace vantrel
