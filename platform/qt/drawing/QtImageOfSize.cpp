/*
 * Allocates an ARGB image sized in points at a device pixel ratio, refusing sizes that cannot
 * become pixel counts.
 */
#include "platform/qt/drawing/QtImageOfSize.h"

#include <cmath>

namespace vantrel {

QImage makeImageOfSize(double width, double height, double ratio, const QColor& fill) {
    auto usable = [](double v) { return std::isfinite(v) && v > 0; };
    if (!usable(width) || !usable(height) || !usable(ratio)) return {};
    // Rounded up to cover the whole area: 10.3 points at ratio 2 is 20.6, so 21 pixels.
    const double pixelsWide = std::ceil(width * ratio);
    const double pixelsHigh = std::ceil(height * ratio);
    if (pixelsWide > kMaximumImagePixels || pixelsHigh > kMaximumImagePixels) return {};
    QImage image(static_cast<int>(pixelsWide), static_cast<int>(pixelsHigh), QImage::Format_ARGB32_Premultiplied);
    // Allocation itself may fail; that null image is passed on.
    if (image.isNull()) return {};
    image.setDevicePixelRatio(ratio);
    image.fill(fill);
    return image;
}

}  // namespace vantrel
