#pragma once

// Finding a strip image in a screenshot of a panel: colours compared with a
// tolerance, the image composed over the panel's colour, and the places
// where the screen shows it one to one.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <limits>
#include <utility>
#include <vector>

namespace vantrel::test {

// Relative luminance, 0 (black) to 1 (white).
double luminance(QRgb colour);
// Relative luminance as WCAG 2 defines it (sRGB channels linearised).
double wcagLuminance(QRgb colour);
// WCAG 2 contrast ratio of two colours, 1 (none) to 21 (black on white).
double contrastRatio(QRgb a, QRgb b);

// How a part of a screenshot reads: its background (the commonest colour)
// and its ink, with their contrast ratio. The ink is the commonest colour
// among the pixels that stand out from the background, or, when another
// colour is at least half as common (an outline around a fill), whichever of
// them contrasts more: anti-aliased edges are many colours of a few pixels
// each. No ink: ratio 1.
struct InkContrast {
    QRgb background = 0;
    QRgb ink = 0;
    int inkPixels = 0;
    double ratio = 1;
};
InkContrast inkContrast(const QImage& screen, QRect area);

// The rows where at least 60 % of the pixels changed between two pictures of
// the same size (0 for pictures of different sizes): a menu's row highlight,
// where changing figures touch only a little of each row.
int changedRows(const QImage& before, const QImage& after);

// Whether two colours differ by at most 24 in each channel.
bool near(QRgb a, QRgb b);
// The colour a (not premultiplied) pixel gives drawn over `background`.
QRgb over(QRgb pixel, QRgb background);
// The commonest colour of an image's rows from `firstRow` to `lastRow`.
QRgb commonestColour(const QImage& image, int firstRow = 0, int lastRow = std::numeric_limits<int>::max());
// The bounding box of the pixels of an image that differ from `background`.
QRect inkBounds(const QImage& image, QRgb background);

// A strip image as the screen should show it over the panel: its ink (the
// pixels at least half opaque that stand out from the panel) and all its
// pixels, in the panel's colour where the image is clear.
struct ExpectedStrip {
    QSize size;
    std::vector<std::pair<QPoint, QRgb>> ink;
    std::vector<std::pair<QPoint, QRgb>> all;

    ExpectedStrip(const QImage& image, QRgb panel);

    // Whether the screen shows the strip one to one with its top-left at
    // `at`: at most 3 % of the ink and of all pixels off.
    bool shownAt(const QImage& screen, QPoint at) const;
    // Every place in the screen's top `rows` rows that shows the strip; none
    // for an image with too little ink to tell its place.
    std::vector<QRect> placesIn(const QImage& screen, int rows = std::numeric_limits<int>::max()) const;
};

}  // namespace vantrel::test
