#pragma once

// The topics of the throughput items (disks, network): their graphs are drawn
// normally or opposed (one direction up, the other down), on a common scale
// or each zoomed to its own peak.

#include <string>
#include <string_view>
#include <vector>

#include "foundation/KVXSettingsSchema.h"
#include "configuration/MonitorPreviewTopic.h"

namespace vantrel {

class ThroughputGraphTopic : public MonitorPreviewTopic {
public:
    static constexpr std::string_view kShowOpposedGraphsKey = KVXSettingsSchema::kShowOpposedGraphs.suffix;
    static constexpr std::string_view kShowLocallyZoomedGraphsKey = KVXSettingsSchema::kShowLocallyZoomedGraphs.suffix;
    // Property names told to property observers.
    static constexpr std::string_view kShowsOpposedGraphsProperty = "showsOpposedGraphs";
    static constexpr std::string_view kShowsLocallyZoomedGraphsProperty = "showsLocallyZoomedGraphs";

    explicit ThroughputGraphTopic(std::string className) : MonitorPreviewTopic(std::move(className)) {}

    bool showsOpposedGraphs() const { return showsOpposedGraphs_; }
    bool showsLocallyZoomedGraphs() const { return showsLocallyZoomedGraphs_; }
    // 0 normal, 1 opposed graphs; written at once.
    int indexOfGraphDisplayStyle() const { return showsOpposedGraphs_ ? 1 : 0; }
    void setIndexOfGraphDisplayStyle(int index);
    // 0 common scale, 1 locally zoomed; written at once.
    int indexOfGraphZoomMode() const { return showsLocallyZoomedGraphs_ ? 1 : 0; }
    void setIndexOfGraphZoomMode(int index);

protected:
    // The graph style and zoom pop-ups of the topic's page.
    std::vector<KVXPageElement> graphChoices();

    // Applies the stored graph options (absent: off), writing them back.
    void readGraphOptions();
    // The stored flag under the topic's key (absent: off).
    bool storedFlag(std::string_view key) const;

private:
    bool showsOpposedGraphs_ = false;
    bool showsLocallyZoomedGraphs_ = false;
};

}  // namespace vantrel
