/*
 * Finds a strip image in a screenshot by trying it at each top-left in the screen's top rows.
 * ExpectedStrip composes each image pixel over the panel colour once and keeps two lists: all
 * pixels, and the ink (opaque pixels that stand out). placesIn slides that picture across the
 * screen, and shownAt accepts a place when few pixels of either list miss. The colour helpers
 * near, over and commonestColour are shared with inkContrast and changedRows, which judge how a
 * region reads and how many rows a highlight changed.
 */
#include "tests/integration/hosts/StripPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace vantrel::test {

namespace {
constexpr int kTolerance = 24;
}

double luminance(QRgb colour) {
    // Rec. 709 weights on the gamma-encoded channels, with no linearising as wcagLuminance does;
    // pure white gives 1.0.
    return (0.2126 * qRed(colour) + 0.7152 * qGreen(colour) + 0.0722 * qBlue(colour)) / 255.0;
}

double wcagLuminance(QRgb colour) {
    auto linear = [](int channel) {
        const double c = channel / 255.0;
        // sRGB decoding: channel 128 gives c of about 0.502, and ((0.502 + 0.055) / 1.055)^2.4 is
        // about 0.216.
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) + 0.0722 * linear(qBlue(colour));
}

double contrastRatio(QRgb a, QRgb b) {
    const double la = wcagLuminance(a);
    const double lb = wcagLuminance(b);
    // The 0.05 offsets keep the ratio finite for black: black against white gives (1 + 0.05) / (0
    // + 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

InkContrast inkContrast(const QImage& screen, QRect area) {
    InkContrast result;
    const QRect inside = area.intersected(screen.rect());
    if (inside.isEmpty()) return result;
    const QImage part = screen.copy(inside);
    result.background = commonestColour(part);
    std::map<QRgb, int> counts;
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x) {
            // Alpha is forced opaque so that pixels differing only in alpha count as one colour.
            const QRgb pixel = part.pixel(x, y) | 0xff000000u;
            if (!near(pixel, result.background)) ++counts[pixel];
        }
    // Outlined drawings have two inks, the fill and the outline, about as
    // many pixels each; the one that reads is the one that stands out more.
    // Anti-aliased edges are many colours of a few pixels each and never
    // count as ink.
    int commonest = 0;
    for (const auto& [colour, count] : counts) {
        result.inkPixels += count;
        commonest = std::max(commonest, count);
    }
    for (const auto& [colour, count] : counts) {
        // Colours under half the commonest count are skipped: a 300-pixel fill and a 200-pixel
        // outline both compete, a 10-pixel edge shade does not. With no ink at all, ratio stays 1
        // and ink stays 0.
        if (count * 2 < commonest) continue;
        const double ratio = contrastRatio(colour, result.background);
        if (ratio > result.ratio) {
            result.ratio = ratio;
            result.ink = colour;
        }
    }
    return result;
}

bool near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= kTolerance && std::abs(qGreen(a) - qGreen(b)) <= kTolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= kTolerance;
}

QRgb over(QRgb pixel, QRgb background) {
    const int alpha = qAlpha(pixel);
    // Rounded integer blend: alpha 128 of white over black gives (255*128 + 127) / 255 = 128.
    auto mix = [alpha](int top, int bottom) { return (top * alpha + bottom * (255 - alpha) + 127) / 255; };
    return qRgb(mix(qRed(pixel), qRed(background)), mix(qGreen(pixel), qGreen(background)),
                mix(qBlue(pixel), qBlue(background)));
}

QRgb commonestColour(const QImage& image, int firstRow, int lastRow) {
    std::map<QRgb, int> counts;
    for (int y = std::max(0, firstRow); y < image.height() && y <= lastRow; ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
    // An empty range, from a null image or firstRow past the last row, yields 0.
    if (counts.empty()) return 0;
    return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
}

QRect inkBounds(const QImage& image, QRgb background) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!near(image.pixel(x, y) | 0xff000000u, background)) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

ExpectedStrip::ExpectedStrip(const QImage& image, QRgb panel) : size(image.size()) {
    const QImage strip = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x) {
            const QRgb pixel = strip.pixel(x, y);
            const QRgb shown = over(pixel, panel);
            all.emplace_back(QPoint(x, y), shown);
            // Half-clear pixels and pixels close to the panel colour stay out of ink, so a match
            // must rest on the drawn content.
            if (qAlpha(pixel) >= 128 && !near(shown, panel)) ink.emplace_back(QPoint(x, y), shown);
        }
}

bool ExpectedStrip::shownAt(const QImage& screen, QPoint at) const {
    auto fits = [&](const std::vector<std::pair<QPoint, QRgb>>& pixels) {
        // Integer 3 %: 1000 pixels allow 30 misses, while under 34 pixels allow none.
        const size_t allowed = pixels.size() * 3 / 100;
        size_t off = 0;
        for (const auto& [point, colour] : pixels)
            if (!near(screen.pixel(at + point), colour) && ++off > allowed) return false;
        return true;
    };
    return fits(ink) && fits(all);
}

std::vector<QRect> ExpectedStrip::placesIn(const QImage& screen, int rows) const {
    std::vector<QRect> places;
    // Below 20 ink pixels, a nearly blank image would match any plain stretch of panel.
    if (ink.size() < 20) return places;
    for (int top = 0; top + size.height() <= std::min(rows, screen.height()); ++top)
        for (int left = 0; left + size.width() <= screen.width(); ++left) {
            const QRect place(QPoint(left, top), size);
            // Places overlapping an earlier match are skipped, so a strip shown once gives one
            // rect rather than a cluster of neighbours within tolerance.
            if (std::any_of(places.begin(), places.end(), [&](const QRect& p) { return p.intersects(place); }))
                continue;
            if (shownAt(screen, place.topLeft())) places.push_back(place);
        }
    return places;
}

int changedRows(const QImage& before, const QImage& after) {
    if (before.size() != after.size() || before.isNull()) return 0;
    int rows = 0;
    for (int y = 0; y < before.height(); ++y) {
        int changed = 0;
        for (int x = 0; x < before.width(); ++x)
            if (!near(before.pixel(x, y), after.pixel(x, y))) ++changed;
        // For a row 100 pixels wide, 60 changed pixels make it count.
        if (changed * 10 >= before.width() * 6) ++rows;
    }
    return rows;
}

}  // namespace vantrel::test
