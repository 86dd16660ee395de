#pragma once

// The square icon of a tray item: the item's short name on top and, below
// it, its level as a bar or its value as a number, drawn in the strip colour
// with a thin outline of the opposite lightness, so that it reads on any
// panel, dark or light, at 22 and at 16 pixels.

#include <QColor>
#include <QImage>
#include <QRectF>

#include "menubar/KVXStatusBar.h"

namespace vantrel {

class TrayIcon {
public:
    // Where the parts go in a square of `side` points: the name across the
    // top, the bar or value across the bottom, all inside a margin.
    struct Layout {
        QRectF label;
        // The bar's frame (null without a level) or the value's box.
        QRectF bar;
        QRectF value;
        // The outline's width around every stroke, in points.
        double outline = 1;
    };
    static Layout layout(double side, bool withLevel);

    // The outline for ink of that colour: near-black around light ink,
    // near-white around dark ink.
    static QColor outlineFor(const QColor& ink);

    // The icon of a summary with a label; a null image for an unusable size.
    // `highlighted`: the item's menu is open (a faint plate behind).
    static QImage render(const KVXItemSummary& summary, double side, double devicePixelRatio, const QColor& ink,
                         bool highlighted);
};

}  // namespace vantrel
