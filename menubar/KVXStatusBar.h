#pragma once

// The desktop's status bar and its items, as the agent and the menu-bar view
// use them. Backends live in platform/qt (tray, offscreen); tests use a fake.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "menubar/KVXGeometry.h"
#include "menubar/KVXStripFitter.h"

namespace vantrel {

class KVXCanvas;
class KVXMenu;

// What an item shows now, in words and as a level: for tool tips and for the
// square icons of trays.
struct KVXItemSummary {
    // A short name of the item ("CPU", "NET"), a few letters.
    std::string label;
    // The current value in a few characters ("42%", "1.2M", "56°"); empty
    // when the item shows a level only, or nothing.
    std::string value;
    // The current level from 0 to 1, for items that show a share.
    std::optional<double> level;
    // The values as one line of text with their units, as the menu writes
    // them ("Disk: 12.1 MB/s read, 0 B/s written").
    std::string text;

    bool empty() const { return label.empty() && value.empty() && !level && text.empty(); }
    bool operator==(const KVXItemSummary&) const = default;
};

// What a status item shows and how it reacts: the menu-bar view.
class KVXStatusItemContent {
public:
    virtual ~KVXStatusItemContent() = default;
    // Draws the item into the canvas; `dirty` is in item coordinates, the
    // item being length x thickness, in the canvas's orientation (origin at
    // the bottom-left, y upwards: see KVXCanvas.h).
    virtual void drawRect(KVXCanvas& canvas, const KVXRect& dirty) = 0;
    // The user clicked the item (either button).
    virtual void mouseDown() = 0;
    // The item's menu opened or closed.
    virtual void menuWillOpen() {}
    virtual void menuDidClose() {}

    // The item's compact form, for hosts that show every item as a square
    // (trays): drawn into the square of `side` points at the canvas origin
    // (the whole strip squeezed into a square would be unreadable). Draws
    // nothing unless the content has such a form.
    virtual void drawCompactForm(KVXCanvas& canvas, double side) {
        (void)canvas;
        (void)side;
    }
    // The values the item shows, as one line of plain text (for tool tips);
    // empty when it shows none as text.
    virtual std::string valuesText() const { return {}; }
    // Whether the item's menu is open (the item is drawn highlighted).
    virtual bool isShowingMenu() const { return false; }

    // For panels short of room (KVXStripFitter): the item's length in a
    // form, and the form it is laid out and drawn in from now on (the item's
    // length follows). Contents without narrower forms have one length.
    virtual std::optional<double> lengthInForm(const KVXStripForm& form) const {
        (void)form;
        return std::nullopt;
    }
    virtual void setForm(const KVXStripForm& form) { (void)form; }
    // The item's name and current value for a square icon; empty when the
    // content knows none (the icon then shows the compact form).
    virtual KVXItemSummary summary() const { return {}; }
};

class KVXStatusItem {
public:
    virtual ~KVXStatusItem() = default;

    virtual double length() const = 0;
    virtual void setLength(double length) = 0;

    // The drawn content (the menu-bar view); not owned. The item reports
    // clicks, menu opening and closing to it.
    virtual void setContent(KVXStatusItemContent* content) = 0;
    virtual KVXStatusItemContent* content() const = 0;
    // Asks for the content to be drawn again soon.
    virtual void setNeedsDisplay() = 0;
    // Draws the status-bar background behind the item.
    virtual void drawStatusBarBackground(KVXCanvas& canvas, const KVXRect& rect, bool highlighted) = 0;

    // The item's menu, owned by the item.
    virtual void setMenu(std::shared_ptr<KVXMenu> menu) = 0;
    virtual std::shared_ptr<KVXMenu> menu() const = 0;
    // Pops the menu up below the item; nothing without a menu.
    virtual void popUpMenu() = 0;
    // Closes an open menu without animation.
    virtual void cancelMenuTracking() = 0;

    // A one-line text drawn in the item when it has no content view.
    virtual void setTitle(const std::string& title) { title_ = title; }
    virtual std::string title() const { return title_; }

    // A persistent name that keeps the item's place between runs.
    virtual void setAutosaveName(const std::string& name) = 0;
    virtual std::string autosaveName() const = 0;

    // Whether the user may remove the item from the bar (where the backend
    // supports it), and whether it is still shown.
    virtual void setRemovalAllowed(bool allowed) = 0;
    virtual bool isVisible() const = 0;
    // Called with the new visibility whenever it changes (false: the user
    // removed the item). Backends that cannot remove items never call it.
    void setVisibilityHandler(std::function<void(bool visible)> handler) { visibilityHandler_ = std::move(handler); }

    // The item's frame on screen where the backend knows it.
    virtual std::optional<KVXRect> screenFrame() const = 0;

protected:
    void reportVisibility(bool visible) {
        if (visibilityHandler_) visibilityHandler_(visible);
    }

private:
    std::string title_;
    std::function<void(bool)> visibilityHandler_;
};

class KVXStatusBar {
public:
    virtual ~KVXStatusBar() = default;
    // A new item of variable length at the end of the bar.
    virtual std::unique_ptr<KVXStatusItem> statusItemWithVariableLength() = 0;
    // Thickness of the bar in points.
    virtual double thickness() const = 0;
    // The pointer's position on screen where the backend knows it.
    virtual std::optional<KVXPoint> mouseLocation() const { return std::nullopt; }
};

}  // namespace vantrel
