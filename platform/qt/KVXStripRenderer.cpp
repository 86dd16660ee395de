/*
 * Renders status-item content and cell images into transparent, premultiplied ARGB images that are
 * sized in points at a device pixel ratio. Both public functions pass a size and a drawing
 * callback to render, which checks the sizes, makes the image, wraps a QPainter in a
 * KVXQPainterCanvas and runs the callback on it.
 */
#include "platform/qt/KVXStripRenderer.h"

#include <QPainter>
#include <cmath>
#include <functional>

#include "platform/qt/KVXQPainterCanvas.h"

namespace vantrel {

namespace {

// Rejects NaN, infinities, zero and negative values, so only positive finite sizes reach the
// integer conversion.
bool usable(double v) { return std::isfinite(v) && v > 0; }

QImage render(double width, double height, double ratio, const KVXQtColorScheme& scheme,
              const std::function<void(KVXCanvas&)>& draw) {
    // Larger images than Qt's painting limit are refused before the pixel
    // sizes are converted to integers.
    constexpr double kMaximumPixels = 32767;
    if (!usable(width) || !usable(height) || !usable(ratio)) return {};
    // Example: 20000 points at ratio 2 is 40000 pixels, which is above the limit, so a null image
    // comes back.
    if (std::ceil(width * ratio) > kMaximumPixels || std::ceil(height * ratio) > kMaximumPixels) return {};
    QImage image(static_cast<int>(std::ceil(width * ratio)), static_cast<int>(std::ceil(height * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The image's device pixel ratio makes the painter draw in points, so the canvas gets the
    // height in points.
    KVXQPainterCanvas canvas(painter, height, scheme);
    draw(canvas);
    painter.end();
    return image;
}

}  // namespace

QImage renderStripImage(KVXStatusItemContent& content, double length, double thickness, double devicePixelRatio,
                        const KVXQtColorScheme& scheme) {
    return render(length, thickness, devicePixelRatio, scheme,
                  [&](KVXCanvas& canvas) { content.drawRect(canvas, KVXRect(0, 0, length, thickness)); });
}

QImage renderCellImage(const KVXCellImage& image, double devicePixelRatio, const KVXQtColorScheme& scheme) {
    return render(image.size().width, image.size().height, devicePixelRatio, scheme,
                  [&](KVXCanvas& canvas) { image.draw(canvas); });
}

}  // namespace vantrel
