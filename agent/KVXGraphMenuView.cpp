#include "agent/KVXGraphMenuView.h"

namespace vantrel {

KVXGraphMenuView::KVXGraphMenuView(KVXRect frame) : KVXView(frame) {
    bufferedGraph_.setFrameColor(KVXColor::systemColor(KVXSystemColor::Label));
    bufferedGraph_.setGraphColor(KVXColor::systemColor(KVXSystemColor::ControlAccent));
    bufferedGraph_.setSecondaryGraphColor(KVXColor::systemColor(KVXSystemColor::Label));
}

void KVXGraphMenuView::setHorizontalOffsets(double offsets) {
    if (offsets == bufferedGraph_.horizontalOffsets()) return;
    bufferedGraph_.setHorizontalOffsets(offsets);
    setNeedsDisplay();
}

void KVXGraphMenuView::addNewValue(double value) {
    bufferedGraph_.addNewValue(value);
    setNeedsDisplay();
}

void KVXGraphMenuView::addNewValueSecondaryValue(double value, double secondaryValue) {
    bufferedGraph_.addNewValueSecondaryValue(value, secondaryValue);
    setNeedsDisplay();
}

// The graph keeps the row's offsets and leaves them free on both sides
// itself, so it is given the whole bounds.
void KVXGraphMenuView::drawRect(KVXCanvas& canvas, const KVXRect&) { bufferedGraph_.drawInRect(canvas, bounds()); }

}  // namespace vantrel
