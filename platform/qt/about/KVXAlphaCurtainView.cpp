/*
 * Paints two gradient bands over whatever lies beneath the widget, each fading from the palette's
 * Base colour at an edge to that colour with zero alpha.
 */
#include "platform/qt/about/KVXAlphaCurtainView.h"

#include <QLinearGradient>
#include <algorithm>
#include <QPainter>

namespace vantrel {

KVXAlphaCurtainView::KVXAlphaCurtainView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void KVXAlphaCurtainView::paintEvent(QPaintEvent*) {
    const QColor opaque = palette().color(QPalette::Base);
    QColor clear = opaque;
    clear.setAlpha(0);
    QPainter painter(this);
    const qreal w = width();
    const qreal h = height();
    // The band is capped at half the height so the two bands never overlap: at a height of 14 each
    // band is 7 pixels, not 10.
    const qreal band = std::min<qreal>(kBandHeight, h / 2);

    QLinearGradient top(0, 0, 0, band);  // opaque at the top edge
    top.setColorAt(0, opaque);
    top.setColorAt(1, clear);
    painter.fillRect(QRectF(0, 0, w, band), top);

    QLinearGradient bottom(0, h, 0, h - band);  // opaque at the bottom edge
    bottom.setColorAt(0, opaque);
    bottom.setColorAt(1, clear);
    painter.fillRect(QRectF(0, h - band, w, band), bottom);
}

}  // namespace vantrel
