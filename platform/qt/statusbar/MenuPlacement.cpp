/*
 * Chooses the top-left corner of a strip's menu from the points hosts supply and the current
 * screens. topLeft() takes the first anchor whose point lies on a screen, host before strip, and
 * puts the menu beside it according to the panel edge. For a point anchor it flips the menu left
 * or up where the screen ends first, then clamps it onto the anchor's screen. Without a usable
 * anchor, fallback() centres it below the panel on the primary screen. currentScreens() and
 * livePointer() read screen geometry and the pointer from Qt.
 */
#include "platform/qt/statusbar/MenuPlacement.h"

#include <QCursor>
#include <QGuiApplication>

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace vantrel {

namespace {

// The four panel edges; any other text makes the anchor a plain point.
bool isSideEdge(const QString& edge) {
    return edge == QLatin1String("top") || edge == QLatin1String("bottom") || edge == QLatin1String("left") ||
           edge == QLatin1String("right");
}

// The first screen in list order wins where screens overlap; currentScreens() puts the primary one
// first.
const MenuPlacement::Screen* screenAt(QPoint point, const std::vector<MenuPlacement::Screen>& screens) {
    for (const MenuPlacement::Screen& screen : screens)
        if (screen.geometry.contains(point)) return &screen;
    return nullptr;
}

// Moves `topLeft` so that a menu of `size` lies inside `area`; the top-left
// edges win when it cannot.
QPoint keptInside(QPoint topLeft, QSize size, const QRect& area) {
    // QRect::right() is left + width - 1, hence the +1. Screen 0..1919, menu 300 wide at x 1800:
    // min(1800, 1620) gives 1620. A menu wider than the area drops below left() in the min, and
    // the max puts it back at left().
    const int x = std::max(area.left(), std::min(topLeft.x(), area.right() + 1 - size.width()));
    const int y = std::max(area.top(), std::min(topLeft.y(), area.bottom() + 1 - size.height()));
    return {x, y};
}

}  // namespace

std::vector<MenuPlacement::Screen> MenuPlacement::currentScreens() {
    std::vector<Screen> screens;
    // Without a QGuiApplication (a core application or none) no screens are reported.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return screens;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) screens.push_back({primary->geometry(), primary->availableGeometry()});
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != primary) screens.push_back({screen->geometry(), screen->availableGeometry()});
    return screens;
}

std::optional<QPoint> MenuPlacement::livePointer() {
    // Only the X11 platform plugin outside a Wayland session, since xcb under Xwayland also
    // reports the platform name xcb.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
        qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland"))
        return std::nullopt;
    return QCursor::pos();
}

bool MenuPlacement::isUsable(QPoint point, const std::vector<Screen>& screens) {
    // (0, 0) is rejected even when it lies on a screen.
    return point != QPoint(0, 0) && screenAt(point, screens) != nullptr;
}

QPoint MenuPlacement::besideAnchor(const MenuAnchor& anchor, QSize menuSize) {
    const QPoint& at = anchor.point;
    // Bottom edge: the menu's bottom sits at the point; right edge: the menu's right side sits at
    // the point.
    if (anchor.edge == QLatin1String("bottom")) return {at.x(), at.y() - menuSize.height()};
    if (anchor.edge == QLatin1String("right")) return {at.x() - menuSize.width(), at.y()};
    return at;  // top, left, and at the point
}

QPoint MenuPlacement::fallback(QSize menuSize, const std::vector<Screen>& screens) {
    if (screens.empty()) return {0, 0};
    const Screen& primary = screens.front();
    // An available area that starts below the screen's top means a panel reserved space; otherwise
    // the panel height is assumed, e.g. both tops at 0 give y 32.
    const int top = primary.available.top() > primary.geometry.top() ? primary.available.top()
                                                                     : primary.geometry.top() + kAssumedPanelHeight;
    // For a screen 1920 wide at x 0, center().x() is 959, so a 300-wide menu starts at 960 - 150 =
    // 810.
    const QPoint centred(primary.geometry.center().x() + 1 - menuSize.width() / 2, top);
    // Clamped to the whole screen, not to its available area.
    return keptInside(centred, menuSize, primary.geometry);
}

QPoint MenuPlacement::topLeft(const std::optional<MenuAnchor>& host, const std::optional<MenuAnchor>& strip,
                              QSize menuSize, const std::vector<Screen>& screens) {
    const MenuAnchor* anchor = nullptr;
    if (host && isUsable(host->point, screens))
        anchor = &*host;
    else if (strip && isUsable(strip->point, screens))
        anchor = &*strip;
    if (!anchor) return fallback(menuSize, screens);
    // Never null: isUsable() already found a screen containing the point.
    const QRect area = screenAt(anchor->point, screens)->geometry;
    QPoint at = besideAnchor(*anchor, menuSize);
    if (!isSideEdge(anchor->edge)) {
        // As a context menu: to the left of the point, or above it, when
        // the screen ends first.
        if (at.x() + menuSize.width() - 1 > area.right()) at.rx() -= menuSize.width();
        if (at.y() + menuSize.height() - 1 > area.bottom()) at.ry() -= menuSize.height();
    }
    return keptInside(at, menuSize, area);
}

}  // namespace vantrel
