#pragma once

// The strip window status bar, for X11 desktops without a panel host of
// ours: one borderless dock window, always on top, that takes no focus and
// has no taskbar entry, with every item's strip side by side in creation
// order at its true width and the bar's thickness. The window follows the
// items' widths and hides while no item has a width.
//
// It sits at a corner of the screen's available area (top right unless the
// preferences say otherwise) or where the user dragged it (pressing and
// moving beyond the drag distance; a click without moving opens the item's
// menu). A dragged position is kept in the agent's own preferences
// (StripWindowPlacement) and restored, on screen, at the next start.
//
// The window is the strips' host: it paints the palette's window colour
// behind them, and while it exists the strips are drawn in the palette's
// window text colour (StripColors host colours, given back when it goes).

#include <QPoint>
#include <QRect>
#include <memory>
#include <optional>
#include <vector>

#include "menubar/KVXStatusBar.h"
#include "platform/qt/statusbar/StripWindowPlacement.h"

class QWidget;

namespace vantrel {

class KVXPreferencesStore;
class StripWindow;
class StripWindowStatusItem;

class StripWindowStatusBar : public KVXStatusBar {
public:
    static constexpr double kDefaultThickness = 22.0;

    // `preferences` keeps the window's position; null: the store in force
    // (KVXServices) when the position is first read or written.
    explicit StripWindowStatusBar(double thickness = kDefaultThickness,
                                  std::shared_ptr<KVXPreferencesStore> preferences = nullptr);
    // Closes the items' open menus; items that outlive the bar show nowhere.
    ~StripWindowStatusBar() override;
    StripWindowStatusBar(const StripWindowStatusBar&) = delete;
    StripWindowStatusBar& operator=(const StripWindowStatusBar&) = delete;

    std::unique_ptr<KVXStatusItem> statusItemWithVariableLength() override;
    double thickness() const override { return thickness_; }
    // The pointer's position in screen coordinates, where a screen exists.
    std::optional<KVXPoint> mouseLocation() const override;

    // The items in creation order.
    const std::vector<StripWindowStatusItem*>& items() const { return items_; }
    // The window holding the strips.
    QWidget& window() const;

    // The window's placement: read from the preferences when the window
    // first shows, replaced when the user drops the window or through
    // setPlacement (which stores it too).
    const StripWindowPlacement& placement() const { return placement_; }
    void setPlacement(const StripWindowPlacement& placement);

    // Sizes, places, shows or hides the window now if something changed
    // since it was last done. After a change this happens on the next turn of
    // the event loop; frames and menus lay out first.
    void layoutIfNeeded();

private:
    friend class StripWindow;
    friend class StripWindowStatusItem;

    // The item's left edge in the window.
    double offsetOfItem(const StripWindowStatusItem& item) const;
    // The item whose strip covers the window's x coordinate; null elsewhere.
    StripWindowStatusItem* itemAt(double x) const;
    // The item's rectangle in screen coordinates while the window shows.
    std::optional<QRect> screenRectOfItem(const StripWindowStatusItem& item);
    // The available area of the screen the window is on (or goes to).
    QRect availableGeometry() const;

    void removeItem(StripWindowStatusItem* item);
    void itemChanged();
    void scheduleLayout();
    void layout();
    void itemClicked(double x);
    void windowDropped(QPoint topLeft);
    void takeHostColors();
    void loadPlacement();
    void storePlacement();
    KVXPreferencesStore& preferences() const;

    const double thickness_;
    std::shared_ptr<KVXPreferencesStore> preferences_;
    std::vector<StripWindowStatusItem*> items_;
    std::unique_ptr<StripWindow> window_;
    StripWindowPlacement placement_;
    bool placementLoaded_ = false;
    bool layoutScheduled_ = false;
    int colorObserver_ = 0;
};

}  // namespace vantrel
