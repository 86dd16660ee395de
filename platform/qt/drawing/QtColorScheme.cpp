/*
 * Maps each named system colour to a QColor held in a fixed array indexed by the enum's value. The
 * default constructor fills a fixed light scheme, fromApplicationPalette overwrites most entries
 * from the running application's palette, and withTextColor derives a copy with new text colours.
 * The three label tiers are always the text colour with its alpha scaled by 0.85, 0.5 and 0.26, so
 * they follow whichever text colour is set. resolve turns a KVXColor, named or literal, into a
 * QColor by first finding its base components.
 */
#include "platform/qt/drawing/QtColorScheme.h"

#include <QGuiApplication>
#include <QPalette>

namespace vantrel {

namespace {

// Multiplies the existing alpha rather than replacing it: a text colour of alpha 0.8 gives a
// secondary label of 0.8 × 0.5 = 0.4.
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(c.alphaF() * alpha));
    return c;
}

}  // namespace

QtColorScheme::QtColorScheme() {
    const QColor text(0, 0, 0);
    setColor(KVXSystemColor::Text, text);
    setColor(KVXSystemColor::HighlightedMenuText, QColor(255, 255, 255));
    setColor(KVXSystemColor::Label, withAlpha(text, 0.85));
    setColor(KVXSystemColor::SecondaryLabel, withAlpha(text, 0.5));
    setColor(KVXSystemColor::TertiaryLabel, withAlpha(text, 0.26));
    setColor(KVXSystemColor::Grid, QColor(204, 204, 204));
    setColor(KVXSystemColor::WindowBackground, QColor(236, 236, 236));
    setColor(KVXSystemColor::ControlAccent, QColor(0, 122, 255));
    setColor(KVXSystemColor::Green, QColor(40, 205, 65));
    setColor(KVXSystemColor::Red, QColor(255, 59, 48));
    setColor(KVXSystemColor::Yellow, QColor(255, 204, 0));
}

QtColorScheme QtColorScheme::fromApplicationPalette() {
    QtColorScheme scheme;
    // Without a QGuiApplication (none at all, or only a QCoreApplication) the palette is not
    // consulted and the fixed colours are returned.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return scheme;
    const QPalette palette = QGuiApplication::palette();
    const QColor text = palette.color(QPalette::WindowText);
    // Green, Red and Yellow are not set here and keep the constructor's fixed values.
    scheme.setColor(KVXSystemColor::Text, text);
    scheme.setColor(KVXSystemColor::HighlightedMenuText, palette.color(QPalette::HighlightedText));
    scheme.setColor(KVXSystemColor::Label, withAlpha(text, 0.85));
    scheme.setColor(KVXSystemColor::SecondaryLabel, withAlpha(text, 0.5));
    scheme.setColor(KVXSystemColor::TertiaryLabel, withAlpha(text, 0.26));
    scheme.setColor(KVXSystemColor::Grid, palette.color(QPalette::Mid));
    scheme.setColor(KVXSystemColor::WindowBackground, palette.color(QPalette::Window));
    scheme.setColor(KVXSystemColor::ControlAccent, palette.color(QPalette::Highlight));
    return scheme;
}

QtColorScheme QtColorScheme::withTextColor(const QColor& text) const {
    // The copy keeps every colour that is not rederived below, including grid, background, accent
    // and signal colours.
    QtColorScheme scheme = *this;
    scheme.setColor(KVXSystemColor::Text, text);
    scheme.setColor(KVXSystemColor::Label, withAlpha(text, 0.85));
    scheme.setColor(KVXSystemColor::SecondaryLabel, withAlpha(text, 0.5));
    scheme.setColor(KVXSystemColor::TertiaryLabel, withAlpha(text, 0.26));
    return scheme;
}

QColor QtColorScheme::resolve(const KVXColor& color) const {
    KVXRGBA base;
    if (color.isSystemColor()) {
        // A named colour takes its base from this scheme's table, a literal one from its own
        // components; both then go through resolvedWith.
        const QColor c = colorFor(color.systemName());
        base = {c.redF(), c.greenF(), c.blueF(), c.alphaF()};
    } else {
        base = color.components();
    }
    const KVXRGBA r = color.resolvedWith(base);
    QColor result;
    // setRgbF takes floats, hence the narrowing of the double components.
    result.setRgbF(static_cast<float>(r.red), static_cast<float>(r.green), static_cast<float>(r.blue),
                   static_cast<float>(r.alpha));
    return result;
}

}  // namespace vantrel
