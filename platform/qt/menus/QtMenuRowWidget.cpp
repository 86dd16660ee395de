#include "platform/qt/menus/QtMenuRowWidget.h"

#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <cmath>

#include "menubar/KVXView.h"
#include "platform/qt/drawing/QPainterCanvas.h"

namespace vantrel {

namespace {

int points(double length) { return std::isfinite(length) && length > 0 ? static_cast<int>(std::ceil(length)) : 0; }

}  // namespace

QtMenuRowWidget::QtMenuRowWidget(std::shared_ptr<KVXView> view, QWidget* parent)
    : QWidget(parent), view_(std::move(view)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The view may outlive this widget (its entry keeps it): the handler
    // only reaches a widget that still exists.
    QPointer<QtMenuRowWidget> self(this);
    view_->setDisplayHandler([self] {
        if (self) self->viewNeedsDisplay();
    });
    laidOutHint_ = sizeHint();
}

void QtMenuRowWidget::viewNeedsDisplay() {
    if (const QSize hint = sizeHint(); hint != laidOutHint_) {
        laidOutHint_ = hint;
        updateGeometry();
        emit viewResized();
    }
    update();
}

QSize QtMenuRowWidget::sizeHint() const {
    return QSize(points(view_->frame().width()), points(view_->frame().height()));
}

void QtMenuRowWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!view_->isWidthSizable()) return;
    const KVXRect frame = view_->frame();
    // The menu's own layout: no need to report it back.
    laidOutHint_ = QSize(width(), points(frame.height()));
    view_->setFrame(KVXRect(frame.minX(), frame.minY(), width(), frame.height()));
}

void QtMenuRowWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The view's bounds sit at the widget's top-left corner.
    QPainterCanvas canvas(painter, view_->frame().height());
    view_->drawRect(canvas, view_->bounds());
}

}  // namespace vantrel
