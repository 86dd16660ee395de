/*
 * Gives a class one KVXBufferedGraph by inheritance and forwards the graph's capacity,
 * secondary-series, opposed, zoom, fixed-range and rebuild settings to it unchanged. Samples and
 * drawing go through bufferedGraph().
 */
#pragma once

// What every holder of a history graph (a strip cell, a menu row) offers:
// the graph itself and its settings, passed on unchanged.

#include <cstdint>

#include "menubar/KVXBufferedGraph.h"

namespace vantrel {

class KVXBufferedGraphOwner {
public:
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
    void setFixedRangeWithMinimumMaximum(double minimum, double maximum) {
        bufferedGraph_.setFixedRangeWithMinimumMaximum(minimum, maximum);
    }
    void rebuildHistoryBuffersUseSecondary(bool useSecondary) {
        bufferedGraph_.rebuildHistoryBuffersUseSecondary(useSecondary);
    }

protected:
    // Only derived classes can create or copy an owner.
    KVXBufferedGraphOwner() = default;
    // Copying also copies the graph, with its buffers and settings, independently.
    KVXBufferedGraphOwner(const KVXBufferedGraphOwner&) = default;
    // The destructor is protected and not virtual, so an owner cannot be deleted through a pointer
    // to this base.
    ~KVXBufferedGraphOwner() = default;

    KVXBufferedGraph bufferedGraph_;
};

}  // namespace vantrel
