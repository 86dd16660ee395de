#include "platform/qt/statusbar/TrayIcon.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <cmath>

#include "platform/qt/drawing/QtImageOfSize.h"

namespace vantrel {

namespace {

// The text as a path filling as much of `box` as it can at its own
// proportions, centred: capitals and figures read best as large as the box
// allows.
QPainterPath textFilling(const QString& text, const QRectF& box) {
    QFont font;
    font.setBold(true);
    font.setPixelSize(100);
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF bounds = path.boundingRect();
    if (bounds.isEmpty() || box.isEmpty()) return {};
    const double scale = std::min(box.width() / bounds.width(), box.height() / bounds.height());
    QTransform transform;
    transform.translate(box.center().x(), box.center().y());
    transform.scale(scale, scale);
    transform.translate(-bounds.center().x(), -bounds.center().y());
    return transform.map(path);
}

double luminance(const QColor& color) {
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

}  // namespace

TrayIcon::Layout TrayIcon::layout(double side, bool withLevel) {
    Layout layout;
    if (!(side > 4) || !std::isfinite(side)) return layout;
    // Whole points throughout, so that the capitals' edges fall on pixel
    // rows at a ratio of 1: one point of margin up to 22 points, more on
    // larger squares; the name takes nearly half of the rest, a gap of a
    // point, and the bar or value the remainder.
    const double margin = std::max(1.0, std::round(side / 22));
    layout.outline = std::max(0.75, side / 22);
    const double inner = std::floor(side - 2 * margin);
    const double labelHeight = std::round(inner * 0.47);
    const double gap = std::max(1.0, std::round(inner * 0.08));
    layout.label = QRectF(margin, margin, inner, labelHeight);
    const QRectF lower(margin, margin + labelHeight + gap, inner, inner - labelHeight - gap);
    if (withLevel) {
        const double height = std::max(3.0, std::round(lower.height() * 0.8));
        layout.bar = QRectF(lower.left() + 0.5, lower.top() + std::floor((lower.height() - height) / 2) + 0.5,
                            lower.width() - 1, height - 1);
    }
    layout.value = lower;
    return layout;
}

QColor TrayIcon::outlineFor(const QColor& ink) {
    return luminance(ink) > 0.18 ? QColor(0, 0, 0, 220) : QColor(255, 255, 255, 230);
}

QImage TrayIcon::render(const KVXItemSummary& summary, double side, double devicePixelRatio, const QColor& ink,
                        bool highlighted) {
    QImage image = makeImageOfSize(side, side, devicePixelRatio);
    if (image.isNull()) return {};
    const Layout parts = layout(side, summary.level.has_value());
    if (parts.label.isEmpty()) return image;
    const QColor outline = outlineFor(ink);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (highlighted) {
        QColor plate = ink;
        plate.setAlphaF(0.25);
        painter.setPen(Qt::NoPen);
        painter.setBrush(plate);
        painter.drawRoundedRect(QRectF(0, 0, side, side), 3, 3);
    }

    // Outlines first, all of them, then the ink: an outline never covers a
    // neighbouring stroke.
    QPainterPath strokes;
    strokes.addPath(textFilling(QString::fromStdString(summary.label), parts.label));
    QPainterPath bar;
    QPainterPath fill;
    if (summary.level && !parts.bar.isEmpty()) {
        bar.addRect(parts.bar);
        const double level = std::clamp(*summary.level, 0.0, 1.0);
        const QRectF inside = parts.bar.adjusted(1, 1, -1, -1);
        if (level > 0 && !inside.isEmpty())
            fill.addRect(QRectF(inside.left(), inside.top(), inside.width() * level, inside.height()));
    } else if (!summary.value.empty()) {
        // Figures are shorter than capitals: the value keeps to the box's height.
        strokes.addPath(textFilling(QString::fromStdString(summary.value), parts.value));
    }

    const QPen outlinePen(outline, 2 * parts.outline, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.strokePath(strokes, outlinePen);
    if (!bar.isEmpty()) painter.strokePath(bar, QPen(outline, 1 + 2 * parts.outline));
    painter.fillPath(strokes, ink);
    if (!bar.isEmpty()) {
        painter.strokePath(bar, QPen(ink, 1));
        painter.fillPath(fill, ink);
    }
    painter.end();
    return image;
}

}  // namespace vantrel
