#pragma once

// Strips as images, for the tray and offscreen status-bar backends, the
// snapshot option and dragged cells.

#include <QImage>

#include "menubar/KVXMenuBarCell.h"
#include "menubar/KVXStatusBar.h"
#include "platform/qt/drawing/QtColorScheme.h"

namespace vantrel {

// The content drawn at `length` x `thickness` points into a transparent
// ARGB image of the device pixel ratio (its pixel size rounded up). A null
// image for a length, thickness or ratio that is not positive and finite, or
// for more than 32767 pixels in either direction.
QImage renderStripImage(KVXStatusItemContent& content, double length, double thickness, double devicePixelRatio,
                        const QtColorScheme& scheme = QtColorScheme::fromApplicationPalette());

// A cell's picture drawn the same way.
QImage renderCellImage(const KVXCellImage& image, double devicePixelRatio,
                       const QtColorScheme& scheme = QtColorScheme::fromApplicationPalette());

}  // namespace vantrel
