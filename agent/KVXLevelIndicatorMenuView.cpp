/*
 * Puts a capacity bar into a menu row that grows with its menu. The bar's frame is recomputed from
 * the row's current width each time the bar is fetched, so drawing always uses the current width.
 */
#include "agent/KVXLevelIndicatorMenuView.h"

#include <algorithm>
#include <cmath>

namespace vantrel {

KVXLevelIndicatorMenuView::KVXLevelIndicatorMenuView()
    : KVXView(KVXRect(0, 0, kRowWidth, kRowHeight)), levelIndicator_(KVXRect(kBarX, 0, kBarWidth, kRowHeight)) {
    setWidthSizable(true);
    levelIndicator_.setMinValue(0);
    levelIndicator_.setMaxValue(1);
    levelIndicator_.setWarningValue(kWarningValue);
    levelIndicator_.setCriticalValue(kCriticalValue);
}

KVXRect KVXLevelIndicatorMenuView::levelIndicatorFrame() const {
    const double rightMargin = kRowWidth - kBarX - kBarWidth;
    // The right margin is 50 - 20 - 10 = 20, so a 300-point row gives a bar 260 wide, and a row
    // under 40 points gives a bar of width 0.
    return KVXRect(kBarX, 0, std::max(0.0, frame().width() - kBarX - rightMargin), kRowHeight);
}

const KVXLevelIndicator& KVXLevelIndicatorMenuView::levelIndicator() {
    levelIndicator_.setFrame(levelIndicatorFrame());
    return levelIndicator_;
}

void KVXLevelIndicatorMenuView::setDoubleValue(double value) {
    const double old = levelIndicator_.doubleValue();
    // NaN never equals itself, so two NaNs count as unchanged and cause no redraw.
    if (value == old || (std::isnan(value) && std::isnan(old))) return;
    levelIndicator_.setDoubleValue(value);
    setNeedsDisplay();
}

void KVXLevelIndicatorMenuView::drawRect(KVXCanvas& canvas, const KVXRect&) { levelIndicator().draw(canvas); }

}  // namespace vantrel
