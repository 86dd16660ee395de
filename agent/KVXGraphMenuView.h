#pragma once

// A menu row showing a history graph, fed one sample per tick and redrawn in
// place while its menu is open.

#include <cstdint>

#include "menubar/KVXBufferedGraphOwner.h"
#include "menubar/KVXView.h"

namespace vantrel {

class KVXGraphMenuView : public KVXView, public KVXBufferedGraphOwner {
public:
    // The graph is framed and drawn in the label colour, its primary series
    // in the accent colour of controls.
    explicit KVXGraphMenuView(KVXRect frame = {});

    // Margins left and right of the graph inside the row.
    double horizontalOffsets() const { return bufferedGraph_.horizontalOffsets(); }
    void setHorizontalOffsets(double offsets);

    // Both mark the row for redrawing.
    void addNewValue(double value);
    void addNewValueSecondaryValue(double value, double secondaryValue);

    void drawRect(KVXCanvas& canvas, const KVXRect& dirty) override;
};

}  // namespace vantrel
