/*
 * Paints a KVXMenu into an image as it would look open, and stacks such an image below a
 * status-bar snapshot. render first sums the heights of the rows QtMenu::shownEntries marks as
 * shown to size the image, then paints the same rows top-down in the same order with the same
 * rowHeight figures: separators as lines, view rows through a QPainterCanvas confined to their
 * row, titled rows as text. The frame is painted last, over the rows' outer edges. Widths and
 * heights come from the static helpers so that callers laying out the snapshot get matching
 * figures.
 */
#include "platform/qt/drawing/QtImageOfSize.h"
#include "platform/qt/menus/OffscreenMenuRenderer.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "menubar/KVXMenu.h"
#include "menubar/KVXView.h"
#include "platform/qt/drawing/QPainterCanvas.h"
#include "platform/qt/menus/QtMenu.h"

namespace vantrel {

namespace {

QFont menuFont() { return QApplication::font("QMenu"); }

// Non-finite figures from menus or views become the fallback, so NaN or infinity never reaches the
// size arithmetic.
double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

}  // namespace

double OffscreenMenuRenderer::titleRowHeight() {
    // The line height is rounded up before the padding: a 17.3-point line gives 18 + 6 = 24
    // points.
    return std::ceil(QFontMetricsF(menuFont()).height()) + kTitleRowPadding;
}

double OffscreenMenuRenderer::rowHeight(const KVXMenuItem& item) {
    if (item.isSeparatorItem()) return kSeparatorHeight;
    // A view row is as high as its view's frame, clamped at 0 for negative or non-finite heights.
    if (item.view()) return std::max(0.0, finiteOr(item.view()->frame().height(), 0));
    return titleRowHeight();
}

double OffscreenMenuRenderer::menuWidth(const KVXMenu& menu) {
    // Alternates count whether shown or not, so that holding a modifier does
    // not change the menu's width.
    double width = std::max(0.0, finiteOr(menu.width(), 0));
    const QFontMetricsF metrics(menuFont());
    for (const auto& item : menu.itemArray()) {
        // Hidden, separator and view rows never widen the menu; only a title's text plus the inset
        // on both sides does.
        if (item->isHidden() || item->isSeparatorItem() || item->view()) continue;
        width = std::max(width, metrics.horizontalAdvance(QString::fromStdString(item->title())) + 2 * kTitleInset);
    }
    // A menu width of 100 with a title 83.2 points wide gives 123.2 + 0, rounded up to 124.
    return std::ceil(width);
}

QImage OffscreenMenuRenderer::render(KVXMenu& menu, double devicePixelRatio, std::uint32_t modifiers,
                                     const QtColorScheme& scheme) {
    // Checked before any measuring; makeImageOfSize would also reject such a ratio.
    if (!std::isfinite(devicePixelRatio) || devicePixelRatio <= 0) return {};
    // A copy: drawing a view must not pull the entries from under the loop.
    const std::vector<std::shared_ptr<KVXMenuItem>> items = menu.itemArray();
    // One flag per entry of the copy, so both loops index items and shown together.
    const std::vector<bool> shown = QtMenu::shownEntries(items, modifiers);
    // At least the two frame sides, so the inner width below is never negative.
    const double width = std::max(menuWidth(menu), 2 * kFrameWidth);
    double height = 2 * kFrameWidth;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (shown[i]) height += rowHeight(*items[i]);
    QImage image = makeImageOfSize(width, height, devicePixelRatio, scheme.colorFor(KVXSystemColor::WindowBackground));
    if (image.isNull()) return {};
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor line = scheme.colorFor(KVXSystemColor::Grid);

    double top = kFrameWidth;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!shown[i]) continue;
        const KVXMenuItem& item = *items[i];
        const double rowHeight = OffscreenMenuRenderer::rowHeight(item);
        const QRectF row(0, top, width, rowHeight);
        if (item.isSeparatorItem()) {
            // A 1-point line at the row's middle, rounded down: in a 7-point row it lies 3 points
            // below the row's top, inset by the frame on both sides.
            painter.fillRect(QRectF(kFrameWidth, top + std::floor(rowHeight / 2), width - 2 * kFrameWidth, 1), line);
        } else if (const std::shared_ptr<KVXView>& view = item.view()) {
            // As in an open menu, a view that takes the menu's width gets it.
            if (view->isWidthSizable()) {
                const KVXRect frame = view->frame();
                // The new width is set on the view itself and stays after drawing.
                view->setFrame(KVXRect(frame.minX(), frame.minY(), width, frame.height()));
            }
            painter.save();
            // The clip keeps the view inside its row; the translation makes the row's top the
            // origin, and a canvas of the row's height then maps the view's y-up coordinates onto
            // that row.
            painter.setClipRect(row);
            painter.translate(0, top);
            QPainterCanvas canvas(painter, rowHeight, scheme);
            view->drawRect(canvas, view->bounds());
            painter.restore();
        } else {
            painter.setFont(menuFont());
            // Disabled titles are drawn in the secondary label colour.
            painter.setPen(scheme.colorFor(item.isEnabled() ? KVXSystemColor::Text : KVXSystemColor::SecondaryLabel));
            // Without Qt::TextShowMnemonic an '&' in the title is drawn as it stands.
            painter.drawText(row.adjusted(kTitleInset, 0, -kTitleInset, 0), Qt::AlignLeft | Qt::AlignVCenter,
                             QString::fromStdString(item.title()));
        }
        top += rowHeight;
    }

    // The frame, over the rows' outer edges.
    painter.fillRect(QRectF(0, 0, width, kFrameWidth), line);
    painter.fillRect(QRectF(0, height - kFrameWidth, width, kFrameWidth), line);
    painter.fillRect(QRectF(0, 0, kFrameWidth, height), line);
    painter.fillRect(QRectF(width - kFrameWidth, 0, kFrameWidth, height), line);
    painter.end();
    return image;
}

QImage OffscreenMenuRenderer::composeStatusBarWithMenu(const QImage& statusBar, const KVXRect& itemFrame,
                                                       const QImage& menu) {
    // When one image is missing the other is returned unchanged.
    if (menu.isNull()) return statusBar;
    if (statusBar.isNull()) return menu;
    const QSizeF bar = statusBar.deviceIndependentSize();
    const QSizeF open = menu.deviceIndependentSize();
    const double width = std::max(bar.width(), open.width());
    // With a 300-point bar, a 120-point menu and the item at x 250, the menu is moved left to 180;
    // a menu wider than the bar makes the image its width and sits at 0.
    const double left = std::clamp(finiteOr(itemFrame.minX(), 0), 0.0, width - open.width());
    // The menu's top is the item's bottom edge in the bar's y-downward points, or the bar's bottom
    // when that edge is not finite, never above 0.
    const double top = std::max(0.0, finiteOr(itemFrame.maxY(), bar.height()));
    const double height = std::max(bar.height(), top + open.height());
    const double ratio = statusBar.devicePixelRatio();
    // The new image starts transparent, so any area covered by neither image stays transparent.
    QImage image = makeImageOfSize(width, height, ratio);
    if (image.isNull()) return {};
    QPainter painter(&image);
    painter.drawImage(QPointF(0, 0), statusBar);
    painter.drawImage(QPointF(left, top), menu);
    painter.end();
    return image;
}

}  // namespace vantrel
