/*
 * Measures text in points with the desktop's general font, against a 1×1 reference image rather
 * than the device the text is later drawn on. Font metrics are cached per kind and point size,
 * string advances per kind, size and text; both caches are mutable so the const measuring methods
 * can fill them. shared() gives one process-wide instance made on first call, while
 * installForApplication registers a separate new one.
 */
#include "platform/qt/drawing/QtTextMeasurer.h"

#include <QFontDatabase>
#include <QString>

namespace vantrel {

// The reference image's logical DPI is what qFontFor sizes the measuring fonts by.
QtTextMeasurer::QtTextMeasurer() : reference_(1, 1, QImage::Format_ARGB32_Premultiplied) {}

QFont QtTextMeasurer::qFontFor(const KVXFont& font, const QPaintDevice& device) {
    QFont result = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // A device reporting no DPI falls back to 72, avoiding a division by zero; a point size of 0
    // or less becomes 1.
    const int dpi = device.logicalDpiY() > 0 ? device.logicalDpiY() : 72;
    const double size = font.pointSize > 0 ? font.pointSize : 1.0;
    // On a 96-dpi device a 12-point font becomes 12 × 72 / 96 = 9 Qt points, which Qt renders as
    // 12 pixels.
    result.setPointSizeF(size * 72.0 / dpi);
    result.setWeight(font.kind == KVXFont::Kind::BoldSystem ? QFont::Bold : QFont::Normal);
    result.setHintingPreference(QFont::PreferNoHinting);
    return result;
}

const QFontMetricsF& QtTextMeasurer::metrics(const KVXFont& font) const {
    const auto key = std::make_pair(static_cast<int>(font.kind), font.pointSize);
    auto it = cache_.find(key);
    // Built on first request and kept for the measurer's life; the returned reference stays valid
    // because std::map nodes never move.
    if (it == cache_.end()) it = cache_.emplace(key, QFontMetricsF(qFontFor(font, reference_), &reference_)).first;
    return it->second;
}

double QtTextMeasurer::advanceOfString(std::string_view text, const KVXFont& font) const {
    constexpr std::size_t kRemembered = 512;
    // Looked up by a view of the text: a text measured before costs no copy.
    const auto found = advances_.find(std::make_tuple(static_cast<int>(font.kind), font.pointSize, text));
    if (found != advances_.end()) return found->second;
    const double advance =
        metrics(font).horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    // At 512 stored texts the whole cache is emptied before the new entry goes in, instead of
    // evicting single entries.
    if (advances_.size() >= kRemembered) advances_.clear();
    advances_.emplace(std::make_tuple(static_cast<int>(font.kind), font.pointSize, std::string(text)), advance);
    return advance;
}

double QtTextMeasurer::lineHeight(const KVXFont& font) const { return metrics(font).lineSpacing(); }

double QtTextMeasurer::ascent(const KVXFont& font) const { return metrics(font).ascent(); }

const QtTextMeasurer& QtTextMeasurer::shared() {
    static const QtTextMeasurer measurer;
    return measurer;
}

void QtTextMeasurer::installForApplication() { KVXTextMeasurer::install(std::make_shared<QtTextMeasurer>()); }

}  // namespace vantrel
