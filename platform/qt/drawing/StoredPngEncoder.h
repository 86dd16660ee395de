#pragma once

// PNG files for images that are written often and read once: the pixels are
// stored as they are (filter "none" on every row, deflate blocks without
// compression), so encoding is a copy plus two checksums, with none of the
// filter search and compression a general PNG writer spends its time on.

#include <QByteArray>
#include <QImage>

namespace vantrel {

// The image as an 8-bit RGBA PNG (not premultiplied); empty for a null
// image. Cheapest for an image in QImage::Format_ARGB32.
QByteArray encodeStoredPng(const QImage& image);

}  // namespace vantrel
