#pragma once

// Text measurement with the desktop's fonts, in points (device-independent
// pixels): the same figures whatever device the text is later drawn on.

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <map>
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

    // Installs a Qt measurer as the process's measurer (needs a
    // QGuiApplication for the fonts).
    static void installForApplication();

private:
    const QFontMetricsF& metrics(const KVXFont& font) const;

    QImage reference_;
    mutable std::map<std::pair<int, double>, QFontMetricsF> cache_;
};

}  // namespace vantrel
