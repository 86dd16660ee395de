#pragma once

// The colours the named system colours stand for when drawing with QPainter.

#include <QColor>
#include <array>

#include "menubar/KVXColor.h"

namespace vantrel {

class QtColorScheme {
public:
    // Text black on light grounds, the accent blue, signal green, yellow and red.
    QtColorScheme();

    // The scheme of the running application's palette (the plain scheme
    // when there is no application object).
    static QtColorScheme fromApplicationPalette();

    // The same scheme with the text and label colours made from `text`
    // (labels keep their transparency).
    QtColorScheme withTextColor(const QColor& text) const;

    QColor colorFor(KVXSystemColor name) const { return colors_[static_cast<std::size_t>(name)]; }
    void setColor(KVXSystemColor name, const QColor& color) { colors_[static_cast<std::size_t>(name)] = color; }

    // The colour with its highlight level applied.
    QColor resolve(const KVXColor& color) const;

private:
    std::array<QColor, 11> colors_;
};

}  // namespace vantrel
