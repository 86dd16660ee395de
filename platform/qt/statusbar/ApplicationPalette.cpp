/*
 * Switches the whole application between a dark palette and its starting look. The constructor
 * wires decide() to the desktop's tone changes and, for the panel follower only, to the user's
 * strip colours; decide() picks the tone that applies and asks wantsDark(). setDark() then either
 * installs DarkFusionStyle with darkPalette(), first saving the current style's name in
 * originalStyle_, or recreates that style and resets the palette. The destructor always goes back
 * to light, so the start-up look returns.
 */
#include "platform/qt/statusbar/ApplicationPalette.h"

#include <QApplication>
#include <QColor>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include "platform/qt/statusbar/StripColors.h"

namespace vantrel {

namespace {

// Weighted luma in 0..1 (0.299 R, 0.587 G, 0.114 B): white gives 1.0, the dark window (45,45,45)
// gives about 0.18, so 0.5 splits light from dark.
double lightness(const QColor& color) { return 0.299 * color.redF() + 0.587 * color.greenF() + 0.114 * color.blueF(); }

// Fusion outlines check boxes and radio buttons a shade darker than the
// window, which on a dark window is all but invisible: they get an outline
// of the palette's mid colour, which stands out from the window (at least 3
// to 1, as controls must).
class DarkFusionStyle : public QProxyStyle {
public:
    DarkFusionStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        // Fusion draws the indicator first; the extra outline goes over it, and only for check
        // boxes and radio buttons.
        if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(option->palette.color(QPalette::Active, QPalette::Mid), 1));
        // The half-pixel inset puts the 1-pixel pen on pixel centres, so the outline stays inside
        // the option's rect without blurring across two pixels.
        const QRectF frame = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        if (element == PE_IndicatorRadioButton)
            painter->drawEllipse(frame);
        else
            painter->drawRoundedRect(frame, 1, 1);
        painter->restore();
    }
};

}  // namespace

ApplicationPalette::ApplicationPalette(DesktopColorScheme& desktop, Follows follows, StripColors* colors)
    : desktop_(desktop), follows_(follows), colors_(follows == Follows::Panel ? colors : nullptr) {
    connect(&desktop_, &DesktopColorScheme::tonesChanged, this, &ApplicationPalette::decide);
    if (colors_) colorsObserver_ = colors_->addObserver([this] { decide(); });
    decide();
}

ApplicationPalette::~ApplicationPalette() {
    if (colors_) colors_->removeObserver(colorsObserver_);
    // Leaving through setDark(false) restores the saved style and palette if this follower
    // installed the dark one.
    setDark(false);
}

bool ApplicationPalette::wantsDark(DesktopColorScheme::Tone tone, std::optional<QColor> userText) {
    // An invalid user colour is ignored. Light text such as (238,238,238), with lightness about
    // 0.93, asks for a dark panel even when the tone says light.
    if (userText && userText->isValid()) return lightness(*userText) >= 0.5;
    return tone == DesktopColorScheme::Tone::Dark;
}

QPalette ApplicationPalette::darkPalette() {
    const QColor window(45, 45, 45);
    const QColor text(238, 238, 238);
    const QColor disabledText(170, 170, 170);
    // This constructor derives the remaining roles and shades from the two colours; the calls
    // below then override most of them.
    QPalette palette(text, window);  // button and window colours, with lighter and darker shades
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(35, 35, 35));
    palette.setColor(QPalette::AlternateBase, QColor(53, 53, 53));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(58, 58, 58));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor(255, 110, 100));
    palette.setColor(QPalette::ToolTipBase, QColor(30, 30, 30));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    palette.setColor(QPalette::Highlight, QColor(47, 101, 202));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(127, 178, 255));
    palette.setColor(QPalette::LinkVisited, QColor(190, 160, 255));
    palette.setColor(QPalette::Light, QColor(80, 80, 80));
    palette.setColor(QPalette::Midlight, QColor(66, 66, 66));
    palette.setColor(QPalette::Mid, QColor(128, 128, 128));  // the graphs' grid lines, the check boxes' outline
    palette.setColor(QPalette::Dark, QColor(30, 30, 30));
    palette.setColor(QPalette::Shadow, Qt::black);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(70, 70, 70));
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Base, window);
    return palette;
}

bool ApplicationPalette::isDarkPalette(const QPalette& palette) {
    return lightness(palette.color(QPalette::Active, QPalette::Window)) < 0.5;
}

void ApplicationPalette::decide() {
    const DesktopColorScheme::Tone tone =
        follows_ == Follows::Panel ? desktop_.panelTone() : desktop_.applicationTone();
    setDark(wantsDark(tone, colors_ ? colors_->userText() : std::nullopt));
}

void ApplicationPalette::setDark(bool dark) {
    // Without a QApplication (none, or only a QCoreApplication) there are no widgets to restyle,
    // and dark_ keeps its value.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    if (dark == dark_) return;
    if (dark) {
        // A platform theme's dark palette is the desktop's own: kept.
        if (isDarkPalette(QApplication::palette())) return;
        // An application without a style is saved as an empty name, which is restored as Fusion.
        originalStyle_ = QApplication::style() ? QApplication::style()->name() : QString();
        QApplication::setStyle(new DarkFusionStyle);
        QApplication::setPalette(darkPalette());
        dark_ = true;
        return;
    }
    dark_ = false;
    // originalStyle_ is set only while this follower's dark style is installed; otherwise the
    // application's own look is untouched.
    if (!originalStyle_) return;
    // The style is made again by its name (the dark one outlines differently).
    if (QStyle* style = QStyleFactory::create(originalStyle_->isEmpty() ? QStringLiteral("Fusion") : *originalStyle_))
        QApplication::setStyle(style);
    // An empty palette resolves to the platform theme's again.
    QApplication::setPalette(QPalette());
    originalStyle_.reset();
}

}  // namespace vantrel
