#pragma once

// Where a strip's menu opens. Only hosts know where their strips and icons
// are: the point a host passes (PopUpMenu, a tray's Activate or ContextMenu),
// else the strip's place the host reported, else a fixed spot centred under
// the panel at the top of the primary screen. The agent's own idea of the
// pointer is never used: under Xwayland it is the last place the pointer
// crossed an X window, which may be anywhere.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>
#include <vector>

namespace vantrel {

// Where a host asks a menu to open: a corner of the strip and the screen
// edge the panel sits at (desktop/README.md), or, for any other edge
// ("pointer"), the point the menu opens at.
struct MenuAnchor {
    QPoint point;
    QString edge;  // "top", "bottom", "left", "right"; anything else: at the point
};

class MenuPlacement {
public:
    // One screen: its whole area and the part no panel covers.
    struct Screen {
        QRect geometry;
        QRect available;
    };

    // The height taken as the panel's when a screen's available area starts
    // at its top (hosts that reserve no room for X clients, as GNOME's top
    // bar under Xwayland).
    static constexpr int kAssumedPanelHeight = 32;

    // The screens Qt knows now, the primary one first (none without a GUI
    // application).
    static std::vector<Screen> currentScreens();

    // The pointer where it can be trusted: in an X11 session, where it is
    // where the user just clicked. None under Wayland, where the X pointer
    // Xwayland gives is wherever it last crossed an X window.
    static std::optional<QPoint> livePointer();

    // Whether a host's point can place a menu: on one of the screens, and
    // not (0, 0), which trays that know no position send.
    static bool isUsable(QPoint point, const std::vector<Screen>& screens);

    // The menu's top-left corner beside an anchor, regardless of screens:
    // below a top strip, above a bottom one, right of a left one, left of a
    // right one; at the point for any other edge.
    static QPoint besideAnchor(const MenuAnchor& anchor, QSize menuSize);

    // The menu's top-left corner: beside the host's anchor when its point is
    // usable, else beside the strip's place when that is usable, else
    // centred under the panel at the top of the primary screen (the origin
    // without screens). A menu at a point that would leave the screen opens
    // to the point's left or above it, as a context menu; every menu is then
    // moved onto the screen holding its anchor (the top-left edges win when
    // the menu is larger than the screen).
    static QPoint topLeft(const std::optional<MenuAnchor>& host, const std::optional<MenuAnchor>& strip, QSize menuSize,
                          const std::vector<Screen>& screens);

    // The spot without any anchor: centred under the panel at the top of
    // the primary screen.
    static QPoint fallback(QSize menuSize, const std::vector<Screen>& screens);
};

}  // namespace vantrel
