#pragma once

// A menu row showing a capacity bar: a plain view, as wide as its menu, with
// the bar inside it at a fixed margin on both sides. The bar runs from 0 to 1
// and warns below 0.2 and 0.1, the way a volume's free share is shown.

#include "agent/KVXLevelIndicator.h"
#include "menubar/KVXView.h"

namespace vantrel {

class KVXLevelIndicatorMenuView : public KVXView {
public:
    // The row as created: 50 by 17 points, the bar 10 points wide at x 20.
    static constexpr double kRowWidth = 50;
    static constexpr double kRowHeight = 17;
    static constexpr double kBarX = 20;
    static constexpr double kBarWidth = 10;
    static constexpr double kWarningValue = 0.2;
    static constexpr double kCriticalValue = 0.1;

    KVXLevelIndicatorMenuView();

    // The bar, placed for the row's current width: the margins of the row as
    // created stay, the bar takes what is left.
    const KVXLevelIndicator& levelIndicator();
    KVXRect levelIndicatorFrame() const;

    double doubleValue() const { return levelIndicator_.doubleValue(); }
    // Marks the row for redrawing when the value changes.
    void setDoubleValue(double value);

    void drawRect(KVXCanvas& canvas, const KVXRect& dirty) override;

private:
    KVXLevelIndicator levelIndicator_;
};

}  // namespace vantrel
