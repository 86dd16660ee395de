#pragma once

// Menus drawn into images as if they were open: for the offscreen status bar,
// the snapshot option and tests.

#include <QImage>
#include <cstdint>

#include "menubar/KVXGeometry.h"
#include "platform/qt/drawing/QtColorScheme.h"

namespace vantrel {

class KVXMenu;
class KVXMenuItem;

class OffscreenMenuRenderer {
public:
    // The frame around the menu, in points.
    static constexpr double kFrameWidth = 1.0;
    // The height of a separator row; a titled row is as high as the menu
    // font's line plus kTitleRowPadding.
    static constexpr double kSeparatorHeight = 7.0;
    static constexpr double kTitleRowPadding = 6.0;
    // The left and right margin of a title.
    static constexpr double kTitleInset = 20.0;

    // The height of a titled row in the system menu font.
    static double titleRowHeight();
    // The height of a shown row.
    static double rowHeight(const KVXMenuItem& item);
    // The width of the open menu: its own width, widened to its titles.
    static double menuWidth(const KVXMenu& menu);

    // The menu with the modifiers held (a KVXMenuItem modifier mask), at the
    // device pixel ratio: rows stacked from the top on the window background
    // inside a frame; titles in the menu font, dimmed when disabled;
    // separators as thin lines; view rows drawn by their views at their
    // frame heights (views that take their menu's width are given it). The
    // image is the menu's width wide and its rows plus the frame high. A null
    // image for a ratio that is not positive and finite or a menu too large
    // to draw.
    static QImage render(KVXMenu& menu, double devicePixelRatio, std::uint32_t modifiers = 0,
                         const QtColorScheme& scheme = QtColorScheme::fromApplicationPalette());

    // A status-bar snapshot with an open menu below an item of the given
    // frame (in the bar's points, y downwards): the menu's left edge at the
    // item's, moved left as far as needed to fit; the image as wide as the
    // wider of the two, at the bar's device pixel ratio.
    static QImage composeStatusBarWithMenu(const QImage& statusBar, const KVXRect& itemFrame, const QImage& menu);
};

}  // namespace vantrel
