#pragma once

// The application's palette by the desktop's tone: while the desktop is
// dark, a dark palette with Fusion's style (which draws everything from the
// palette); otherwise the style and palette the application started with.
// The agent's menus open under the panel and take the panel's tone (the
// user's strip colour says it first: light text is for a dark panel); the
// configuration window takes the desktop's tone for windows. A platform
// theme that already gives a dark palette is left alone.

#include <QObject>
#include <QPalette>
#include <QString>
#include <optional>

#include "platform/qt/statusbar/DesktopColorScheme.h"

namespace vantrel {

class StripColors;

class ApplicationPalette : public QObject {
    Q_OBJECT

public:
    enum class Follows {
        Panel,    // the agent: menus and windows in the panel's tone
        Windows,  // the configuration application: the desktop's tone for windows
    };

    // Follows `desktop` (not owned; must outlive this) and, for the panel,
    // the user's colour in `colors` (may be null). Decides at once.
    ApplicationPalette(DesktopColorScheme& desktop, Follows follows, StripColors* colors = nullptr);
    // Gives back the style and palette the application started with.
    ~ApplicationPalette() override;

    // Whether the palette this follower set is dark now.
    bool isDark() const { return dark_; }

    // Whether windows should be dark for the desktop's tone and the user's
    // strip colour (light text asks for a dark panel, dark text for a light
    // one); the user's colour first.
    static bool wantsDark(DesktopColorScheme::Tone tone, std::optional<QColor> userText);
    // The dark palette: text at least 4.5 times as bright as its ground (WCAG),
    // disabled text included.
    static QPalette darkPalette();
    // Whether the palette's window colour is dark.
    static bool isDarkPalette(const QPalette& palette);

private:
    void decide();
    void setDark(bool dark);

    DesktopColorScheme& desktop_;
    Follows follows_;
    StripColors* colors_;
    int colorsObserver_ = 0;
    bool dark_ = false;
    std::optional<QString> originalStyle_;  // set while the dark palette is ours
};

}  // namespace vantrel
