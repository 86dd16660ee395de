/*
 * Fills the widget with one colour, repainting only when setColor receives a colour different from
 * the stored one.
 */
#include "platform/qt/about/KVXSimpleColorView.h"

#include <QPaintEvent>
#include <QPainter>

namespace vantrel {

KVXSimpleColorView::KVXSimpleColorView(QWidget* parent) : QWidget(parent) {}

void KVXSimpleColorView::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
}

void KVXSimpleColorView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Only the region that needs repainting is filled.
    painter.fillRect(event->rect(), color_);
}

}  // namespace vantrel
