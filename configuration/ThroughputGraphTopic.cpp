#include "configuration/ThroughputGraphTopic.h"

#include "foundation/KVXHostUserDefaults.h"

namespace vantrel {

void ThroughputGraphTopic::setIndexOfGraphDisplayStyle(int index) {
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
    return stored && stored->boolValue();
}

void ThroughputGraphTopic::readGraphOptions() {
    setIndexOfGraphDisplayStyle(storedFlag(kShowOpposedGraphsKey) ? 1 : 0);
    setIndexOfGraphZoomMode(storedFlag(kShowLocallyZoomedGraphsKey) ? 1 : 0);
}

}  // namespace vantrel
