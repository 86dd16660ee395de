/*
 * Stores the view's frame and passes redraw requests to the display handler; setting an unchanged
 * frame triggers no redraw.
 */
#include "menubar/KVXView.h"

namespace vantrel {

void KVXView::setFrame(const KVXRect& frame) {
    if (frame == frame_) return;
    frame_ = frame;
    setNeedsDisplay();
}

void KVXView::drawRect(KVXCanvas&, const KVXRect&) {}

void KVXView::setNeedsDisplay() {
    if (displayHandler_) displayHandler_();
}

}  // namespace vantrel
