#pragma once

// A history graph in the strip, three times as wide as high (times the
// class-wide width factor).

#include "menubar/KVXBufferedGraph.h"
#include "menubar/KVXMenuBarCell.h"

namespace vantrel {

class KVXGraphMenuBarCell : public KVXMenuBarCell {
public:
    KVXGraphMenuBarCell() = default;
    std::unique_ptr<KVXMenuBarCell> copy() const override;
    // Two characters: "1" or "2" (secondary graph), then "N" or "O" (opposed).
    static std::unique_ptr<KVXGraphMenuBarCell> initWithDetailStringCode(std::string_view detail);

    void drawWithFrame(KVXCanvas& canvas, const KVXRect& frame) override;
    std::string stringCode() const override;
    std::string className() const override { return "KVXGraphMenuBarCell"; }

    // Height x 3 x the width factor, recomputed on every read.
    double width() const override;

    KVXBufferedGraph& bufferedGraph() { return bufferedGraph_; }
    const KVXBufferedGraph& bufferedGraph() const { return bufferedGraph_; }

    std::uint64_t capacity() const { return bufferedGraph_.capacity(); }
    void setCapacity(std::uint64_t capacity) { bufferedGraph_.setCapacity(capacity); }
    bool usesSecondaryGraph() const { return bufferedGraph_.usesSecondaryGraph(); }
    void setUsesSecondaryGraph(bool uses) { bufferedGraph_.setUsesSecondaryGraph(uses); }
    bool showsOpposedGraphs() const { return bufferedGraph_.showsOpposedGraphs(); }
    void setShowsOpposedGraphs(bool shows) { bufferedGraph_.setShowsOpposedGraphs(shows); }
    bool zoomsLocally() const { return bufferedGraph_.zoomsLocally(); }
    void setZoomsLocally(bool zooms) { bufferedGraph_.setZoomsLocally(zooms); }
    void addNewValue(double value) { bufferedGraph_.addNewValue(value); }
    void addNewValueSecondaryValue(double value, double secondaryValue) {
        bufferedGraph_.addNewValueSecondaryValue(value, secondaryValue);
    }
    void rebuildHistoryBuffersUseSecondary(bool useSecondary) {
        bufferedGraph_.rebuildHistoryBuffersUseSecondary(useSecondary);
    }
    void fillBufferWithDemoValues() { bufferedGraph_.fillBufferWithDemoValues(); }

    // Class-wide width factor, 0.5 to 2.0; other values are ignored.
    static double widthScalingFactor();
    static void setWidthScalingFactor(double factor);

private:
    KVXGraphMenuBarCell(const KVXGraphMenuBarCell&) = default;

    KVXBufferedGraph bufferedGraph_;
};

}  // namespace vantrel
