/*
 * Holds a throughput topic's graph style and zoom as two flags. readGraphOptions loads them
 * through the index setters, which write each flag at once under the topic's full defaults key and
 * tell observers. graphChoices gives the page two pop-ups whose item values 0 and 1 are the same
 * indexes the getters and setters use.
 */
#include "configuration/ThroughputGraphTopic.h"

#include "foundation/KVXHostUserDefaults.h"

namespace vantrel {

void ThroughputGraphTopic::setIndexOfGraphDisplayStyle(int index) {
    // Only index 1 means opposed. Any other index, say 2 or -1, is stored as off and reads back as
    // 0.
    showsOpposedGraphs_ = index == 1;
    KVXHostUserDefaults::setBoolForKey(showsOpposedGraphs_, topicUserDefaultsKeyForKey(kShowOpposedGraphsKey));
    didChangeProperty(kShowsOpposedGraphsProperty);
}

void ThroughputGraphTopic::setIndexOfGraphZoomMode(int index) {
    showsLocallyZoomedGraphs_ = index == 1;
    KVXHostUserDefaults::setBoolForKey(showsLocallyZoomedGraphs_,
                                       topicUserDefaultsKeyForKey(kShowLocallyZoomedGraphsKey));
    didChangeProperty(kShowsLocallyZoomedGraphsProperty);
}

bool ThroughputGraphTopic::storedFlag(std::string_view key) const {
    const auto stored = storedValueForKey(key);
    // Any present value counts by its boolean value, with no check of its type.
    return stored && stored->boolValue();
}

void ThroughputGraphTopic::readGraphOptions() {
    setIndexOfGraphDisplayStyle(storedFlag(kShowOpposedGraphsKey) ? 1 : 0);
    setIndexOfGraphZoomMode(storedFlag(kShowLocallyZoomedGraphsKey) ? 1 : 0);
}

std::vector<KVXPageElement> ThroughputGraphTopic::graphChoices() {
    return {
        KVXPageChoice{
            .objectName = "graphStyle",
            .label = "Graph style:",
            .items = {{0, "Normal"}, {1, "Opposed (in up, out down)"}},
            .key = topicUserDefaultsKeyForKey(kShowOpposedGraphsKey),
            .get = [this] { return indexOfGraphDisplayStyle(); },
            .set = [this](std::int64_t index) { setIndexOfGraphDisplayStyle(static_cast<int>(index)); },
        },
        KVXPageChoice{
            .objectName = "graphZoom",
            .label = "Zoom:",
            .items = {{0, "Common scale"}, {1, "Each graph zoomed to its own peak"}},
            .key = topicUserDefaultsKeyForKey(kShowLocallyZoomedGraphsKey),
            .get = [this] { return indexOfGraphZoomMode(); },
            .set = [this](std::int64_t index) { setIndexOfGraphZoomMode(static_cast<int>(index)); },
        },
    };
}

}  // namespace vantrel
