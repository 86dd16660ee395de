#pragma once

// A small drawn view: the content of a menu row (text pairs, graphs, level
// indicators, empty spacers). It draws through a canvas in its own bounds,
// origin bottom-left like every canvas.

#include <functional>

#include "menubar/KVXGeometry.h"

namespace vantrel {

class KVXCanvas;

class KVXView {
public:
    explicit KVXView(KVXRect frame = {}) : frame_(frame) {}
    virtual ~KVXView() = default;
    KVXView(const KVXView&) = delete;
    KVXView& operator=(const KVXView&) = delete;

    const KVXRect& frame() const { return frame_; }
    void setFrame(const KVXRect& frame);
    KVXRect bounds() const { return KVXRect(0, 0, frame_.width(), frame_.height()); }

    // Whether the view takes the width its menu gives it.
    bool isWidthSizable() const { return widthSizable_; }
    void setWidthSizable(bool sizable) { widthSizable_ = sizable; }

    // Draws the view; the base draws nothing (an empty spacer).
    virtual void drawRect(KVXCanvas& canvas, const KVXRect& dirty);

    // Asks for the view to be drawn again; the menu backend showing it hears of it.
    void setNeedsDisplay();
    void setDisplayHandler(std::function<void()> handler) { displayHandler_ = std::move(handler); }

private:
    KVXRect frame_;
    bool widthSizable_ = false;
    std::function<void()> displayHandler_;
};

}  // namespace vantrel
