#pragma once

// The colour strips are drawn in. A user's setting wins; otherwise the text
// colour a panel host of ours gave (SetPanelColors, the strip window's
// theme), made readable on the host's background; otherwise the desktop's
// colour scheme as detected at start and on changes; otherwise the
// application palette's window text. Observers hear
// every change of the resulting colour, so the backends draw their strips
// again.

#include <QColor>
#include <functional>
#include <map>
#include <optional>

#include "platform/qt/drawing/QtColorScheme.h"

namespace vantrel {

class StripColors {
public:
    static StripColors& shared();

    // The user's setting (none: no override).
    void setOverride(std::optional<QColor> text);
    // Host text below this contrast with the host's background (WCAG ratio)
    // is taken for a mistake.
    static constexpr double kLeastHostContrast = 2.0;
    // A host's panel colours (none: the host left or took them back). Text
    // that does not read on the background is replaced by black or white,
    // with a log line.
    void setHostColors(std::optional<QColor> text, std::optional<QColor> background);
    // The desktop colour scheme's panel text colour (none: unknown).
    void setDesktopText(std::optional<QColor> text);

    // The colour strips are drawn in now.
    QColor text() const;
    // The user's colour, if any.
    std::optional<QColor> userText() const { return override_; }
    // The panel background a host gave, if any.
    std::optional<QColor> hostBackground() const { return hostBackground_; }
    // The application palette's scheme with the text and label colours
    // taken from text().
    QtColorScheme scheme() const;

    // The WCAG 2 contrast ratio of two colours, 1 to 21.
    static double contrastRatio(const QColor& a, const QColor& b);

    // Called after every change of text(); returns a number for removeObserver.
    int addObserver(std::function<void()> observer);
    void removeObserver(int number);

private:
    void changed(const QColor& before);

    std::optional<QColor> override_;
    std::optional<QColor> hostText_;
    std::optional<QColor> hostBackground_;
    std::optional<QColor> desktopText_;
    std::map<int, std::function<void()>> observers_;
    int nextObserver_ = 1;
};

}  // namespace vantrel
