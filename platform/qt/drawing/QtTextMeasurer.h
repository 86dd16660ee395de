#pragma once

// Text measurement with the desktop's fonts, in points (device-independent
// pixels): the same figures whatever device the text is later drawn on.

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <map>
#include <string>
#include <tuple>
#include <utility>

#include "menubar/KVXTextMeasurer.h"

class QPaintDevice;

namespace vantrel {

class QtTextMeasurer : public KVXTextMeasurer {
public:
    QtTextMeasurer();

    double advanceOfString(std::string_view text, const KVXFont& font) const override;
    double lineHeight(const KVXFont& font) const override;
    double ascent(const KVXFont& font) const override;

    // The Qt font for the font, sized so that its point size is that many
    // device-independent pixels on the device.
    static QFont qFontFor(const KVXFont& font, const QPaintDevice& device);

    // The measurer of the process's canvases (main thread), made on first use;
    // it keeps what it measured from one drawing to the next.
    static const QtTextMeasurer& shared();

    // Installs a Qt measurer as the process's measurer (needs a
    // QGuiApplication for the fonts).
    static void installForApplication();

private:
    const QFontMetricsF& metrics(const KVXFont& font) const;

    QImage reference_;
    mutable std::map<std::pair<int, double>, QFontMetricsF> cache_;
    // Advances of texts already measured: strips measure the same few texts
    // at every tick, and shaping them is the costly part. Emptied when full.
    mutable std::map<std::tuple<int, double, std::string>, double, std::less<>> advances_;
};

}  // namespace vantrel
