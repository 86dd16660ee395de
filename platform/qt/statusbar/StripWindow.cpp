#include "platform/qt/statusbar/StripWindow.h"

#include <QApplication>
#include <QMouseEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QTimer>
#include <QWindow>
#include <utility>

#include "platform/qt/statusbar/StripWindowStatusBar.h"
#include "platform/qt/statusbar/StripWindowStatusItem.h"

namespace vantrel {

namespace {

// How often a position the window manager reported otherwise is asked for again.
constexpr int kPlacementRetries = 3;
// How long a shown window may stay unexposed before it is shown again, and
// how often that is done.
constexpr int kMapCheckMilliseconds = 2000;
constexpr int kMapRetries = 3;

}  // namespace

StripWindow::StripWindow(StripWindowStatusBar& bar)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::NoDropShadowWindowHint),
      bar_(bar) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    // A dock: window managers keep it above normal windows, undecorated, on
    // every desktop and out of taskbars and window lists. The type reaches
    // the X window only when set on a native window that exists already (set
    // before, it is lost when the window is made).
    winId();
    setAttribute(Qt::WA_X11NetWmWindowTypeDock);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The window never becomes active; tool tips show all the same.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setFocusPolicy(Qt::NoFocus);
    mapCheck_.setSingleShot(true);
    mapCheck_.setInterval(kMapCheckMilliseconds);
    connect(&mapCheck_, &QTimer::timeout, this, [this] {
        if (!isVisible() || (windowHandle() && windowHandle()->isExposed()) || mapRetries_ >= kMapRetries) return;
        ++mapRetries_;
        hide();
        show();
        mapCheck_.start();
    });
    setWindowTitle(QStringLiteral("Vantrel strips"));
}

void StripWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    const double ratio = devicePixelRatioF();
    double x = 0;
    for (StripWindowStatusItem* item : bar_.items()) {
        const double length = item->length();
        if (!(length > 0)) continue;
        // A strip without a content view has nothing that highlights it.
        if (!item->content() && item->isMenuOpen())
            painter.fillRect(QRectF(x, 0, length, height()), palette().color(QPalette::Highlight));
        const QImage& image = item->image(ratio);
        if (!image.isNull()) painter.drawImage(QPointF(x, 0), image);
        x += length;
    }
}

void StripWindow::mousePressEvent(QMouseEvent* event) {
    if (press_) return;  // a second button while one is held
    press_ = Press{event->globalPosition().toPoint(), pos(), event->position().x(), event->button()};
    dragging_ = false;
}

void StripWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!press_ || press_->button != Qt::LeftButton) return;
    const QPoint moved = event->globalPosition().toPoint() - press_->global;
    if (!dragging_ && moved.manhattanLength() < QApplication::startDragDistance()) return;
    dragging_ = true;
    move(press_->windowTopLeft + moved);
}

void StripWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (!press_ || event->button() != press_->button) return;
    const Press press = *std::exchange(press_, std::nullopt);
    if (std::exchange(dragging_, false))
        bar_.windowDropped(pos());
    else
        bar_.itemClicked(press.x);
}

bool StripWindow::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    StripWindowStatusItem* item = bar_.itemAt(help->pos().x());
    const QString text = item && item->content() && !item->isMenuOpen()
                             ? QString::fromStdString(item->content()->valuesText())
                             : QString();
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), text, this);
    return true;
}

void StripWindow::placeAt(QPoint topLeft) {
    // The same place again (every change of a strip lays the window out):
    // a window manager that moved the window elsewhere is not asked again.
    if (placedAt_ == topLeft) return;
    placedAt_ = topLeft;
    placementRetries_ = 0;
    move(topLeft);
}

void StripWindow::showStrips() {
    if (isVisible()) return;
    mapRetries_ = 0;
    show();
    mapCheck_.start();
}

void StripWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placementRetries_ = 0;
}

void StripWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (dragging_ || !placedAt_ || pos() == *placedAt_ || retryScheduled_ || placementRetries_ >= kPlacementRetries)
        return;
    retryScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        retryScheduled_ = false;
        if (dragging_ || !placedAt_ || pos() == *placedAt_) return;
        ++placementRetries_;
        move(*placedAt_);
    });
}

void StripWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
        bar_.takeHostColors();
        update();
    }
    QWidget::changeEvent(event);
}

}  // namespace vantrel
