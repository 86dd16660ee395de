#include "platform/qt/drawing/QPainterCanvas.h"

#include <QFontMetricsF>
#include <QPen>
#include <QStaticText>
#include <map>
#include <string>
#include <tuple>

namespace vantrel {

namespace {

// Texts laid out once and drawn as often as they recur (a strip draws the
// same labels and, mostly, the same figures at every tick). The painter's
// device resolution is part of the key, since the font size depends on it.
struct PreparedText {
    QFont font;
    double ascent = 0;
    QStaticText text;
};

const PreparedText& preparedText(std::string_view text, const KVXFont& font, const QPaintDevice& device) {
    using Key = std::tuple<int, double, int, std::string>;
    static std::map<Key, PreparedText, std::less<>> cache;
    constexpr std::size_t kRemembered = 256;
    const int dpi = device.logicalDpiY();
    // Looked up by a view of the text: a text drawn before costs no copy.
    if (auto it = cache.find(std::make_tuple(static_cast<int>(font.kind), font.pointSize, dpi, text));
        it != cache.end())
        return it->second;
    if (cache.size() >= kRemembered) cache.clear();
    PreparedText prepared;
    prepared.font = QtTextMeasurer::qFontFor(font, device);
    prepared.ascent = QFontMetricsF(prepared.font, &device).ascent();
    prepared.text.setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    prepared.text.setTextFormat(Qt::PlainText);
    prepared.text.setPerformanceHint(QStaticText::AggressiveCaching);
    prepared.text.prepare(QTransform(), prepared.font);
    return cache.emplace(Key(static_cast<int>(font.kind), font.pointSize, dpi, std::string(text)), std::move(prepared))
        .first->second;
}

}  // namespace

QPainterCanvas::QPainterCanvas(QPainter& painter, double surfaceHeight, QtColorScheme scheme)
    : painter_(painter), height_(surfaceHeight), scheme_(std::move(scheme)), measurer_(QtTextMeasurer::shared()) {
    painter_.setRenderHint(QPainter::Antialiasing, true);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
}

QRectF QPainterCanvas::painterRect(const KVXRect& r) const {
    return QRectF(r.minX(), height_ - r.maxY(), r.width(), r.height());
}

QPainterPath QPainterCanvas::painterPath(const KVXBezierPath& path) const {
    using Type = KVXBezierPath::Element::Type;
    QPainterPath result;
    result.setFillRule(Qt::WindingFill);
    for (const auto& e : path.elements()) {
        switch (e.type) {
            case Type::MoveTo:
                result.moveTo(e.point.x, height_ - e.point.y);
                break;
            case Type::LineTo:
                result.lineTo(e.point.x, height_ - e.point.y);
                break;
            case Type::Arc:
                // Qt's angles run counter-clockwise on screen, as ours do with y upwards.
                result.arcTo(QRectF(e.point.x - e.radius, height_ - e.point.y - e.radius, 2 * e.radius, 2 * e.radius),
                             e.startAngle, e.sweep);
                break;
            case Type::ClosePath:
                result.closeSubpath();
                break;
            case Type::Rect:
                result.addRect(painterRect(e.rect));
                break;
            case Type::RoundedRect:
                result.addRoundedRect(painterRect(e.rect), e.radius, e.radiusY);
                break;
            case Type::Oval:
                result.addEllipse(painterRect(e.rect));
                break;
        }
    }
    return result;
}

void QPainterCanvas::stroke(const KVXBezierPath& path, const KVXColor& color) {
    QPen pen(scheme_.resolve(color));
    pen.setWidthF(path.lineWidth());
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    if (!path.lineDash().empty() && path.lineWidth() > 0) {
        QList<qreal> pattern;
        for (double d : path.lineDash()) pattern.append(d / path.lineWidth());
        if (pattern.size() % 2 == 1) pattern.append(pattern);
        pen.setDashPattern(pattern);
    }
    painter_.strokePath(painterPath(path), pen);
}

void QPainterCanvas::fill(const KVXBezierPath& path, const KVXColor& color) {
    painter_.fillPath(painterPath(path), scheme_.resolve(color));
}

void QPainterCanvas::translate(double dx, double dy) { painter_.translate(dx, -dy); }

void QPainterCanvas::clipToRect(const KVXRect& rect) { painter_.setClipRect(painterRect(rect), Qt::IntersectClip); }

void QPainterCanvas::drawTextRun(std::string_view text, KVXPoint lineOrigin, double lineHeight, const KVXFont& font,
                                 const KVXColor& color) {
    const double top = height_ - (lineOrigin.y + lineHeight);
    const PreparedText& prepared = preparedText(text, font, *painter_.device());
    painter_.setFont(prepared.font);
    painter_.setPen(scheme_.resolve(color));
    // A static text is placed by the top of its line: the baseline goes where
    // the measurer's ascent puts it, as for any other drawing of the text.
    painter_.drawStaticText(QPointF(lineOrigin.x, top + measurer_.ascent(font) - prepared.ascent), prepared.text);
}

}  // namespace vantrel
