/*
 * Draws strip content or a cell's picture into a fresh transparent image through a QPainterCanvas
 * whose surface height is the image's height in points, so the canvas's y-up coordinates land
 * inside the image.
 */
#include "platform/qt/drawing/QtImageOfSize.h"
#include "platform/qt/drawing/QtStripRenderer.h"

#include <QPainter>
#include <cmath>
#include <functional>

#include "platform/qt/drawing/QPainterCanvas.h"

namespace vantrel {

namespace {

QImage render(double width, double height, double ratio, const QtColorScheme& scheme,
              const std::function<void(KVXCanvas&)>& draw) {
    QImage image = makeImageOfSize(width, height, ratio);
    if (image.isNull()) return {};
    QPainter painter(&image);
    QPainterCanvas canvas(painter, height, scheme);
    draw(canvas);
    // Painting is ended before the image is returned, so the caller gets finished pixels.
    painter.end();
    return image;
}

}  // namespace

QImage renderStripImage(KVXStatusItemContent& content, double length, double thickness, double devicePixelRatio,
                        const QtColorScheme& scheme) {
    // The content is given the whole image, from (0, 0) to length × thickness points.
    return render(length, thickness, devicePixelRatio, scheme,
                  [&](KVXCanvas& canvas) { content.drawRect(canvas, KVXRect(0, 0, length, thickness)); });
}

// The cell's own size sets the image size, in points.
QImage renderCellImage(const KVXCellImage& image, double devicePixelRatio, const QtColorScheme& scheme) {
    return render(image.size().width, image.size().height, devicePixelRatio, scheme,
                  [&](KVXCanvas& canvas) { image.draw(canvas); });
}

}  // namespace vantrel
