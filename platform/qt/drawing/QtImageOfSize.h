#pragma once

// An empty image of a size in points at a device pixel ratio, for everything
// that draws into images (strips, status bars, menus).

#include <QColor>
#include <QImage>

namespace vantrel {

// The largest side, in pixels, that Qt paints.
inline constexpr double kMaximumImagePixels = 32767;

// An ARGB image of width x height points at the ratio (its pixel size rounded
// up), filled with `fill`. A null image for a width, height or ratio that is
// not positive and finite, or for more than kMaximumImagePixels in either
// direction: converting such sizes to int would be undefined.
QImage makeImageOfSize(double width, double height, double ratio, const QColor& fill = Qt::transparent);

}  // namespace vantrel
