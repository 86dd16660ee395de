#pragma once

// A menu row showing a history graph, fed one sample per tick and redrawn in
// place while its menu is open.

#include <cstdint>

#include "menubar/KVXBufferedGraph.h"
#include "menubar/KVXView.h"

namespace vantrel {

class KVXGraphMenuView : public KVXView {
public:
    // The graph is framed and drawn in the label colour, its primary series
    // in the accent colour of controls.
    explicit KVXGraphMenuView(KVXRect frame = {});

    const KVXBufferedGraph& bufferedGraph() const { return bufferedGraph_; }

    // Margins left and right of the graph inside the row.
    double horizontalOffsets() const { return bufferedGraph_.horizontalOffsets(); }
    void setHorizontalOffsets(double offsets);

    std::uint64_t capacity() const { return bufferedGraph_.capacity(); }
    void setCapacity(std::uint64_t capacity) { bufferedGraph_.setCapacity(capacity); }
    bool usesSecondaryGraph() const { return bufferedGraph_.usesSecondaryGraph(); }
    void setUsesSecondaryGraph(bool uses) { bufferedGraph_.setUsesSecondaryGraph(uses); }
    bool showsOpposedGraphs() const { return bufferedGraph_.showsOpposedGraphs(); }
    void setShowsOpposedGraphs(bool shows) { bufferedGraph_.setShowsOpposedGraphs(shows); }
    bool zoomsLocally() const { return bufferedGraph_.zoomsLocally(); }
    void setZoomsLocally(bool zooms) { bufferedGraph_.setZoomsLocally(zooms); }
    void setFixedRangeWithMinimumMaximum(double minimum, double maximum) {
        bufferedGraph_.setFixedRangeWithMinimumMaximum(minimum, maximum);
    }
    void rebuildHistoryBuffersUseSecondary(bool useSecondary) {
        bufferedGraph_.rebuildHistoryBuffersUseSecondary(useSecondary);
    }

    // Both mark the row for redrawing.
    void addNewValue(double value);
    void addNewValueSecondaryValue(double value, double secondaryValue);

    void drawRect(KVXCanvas& canvas, const KVXRect& dirty) override;

private:
    KVXBufferedGraph bufferedGraph_;
};

}  // namespace vantrel
