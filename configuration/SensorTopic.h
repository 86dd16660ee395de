#pragma once

// The sensor item's topic: history graphs for the fan speeds, their range,
// and a message telling how many fans the machine reports.

#include <string>
#include <string_view>

#include "foundation/KVXSettingsSchema.h"
#include "foundation/KVXTopicCatalogue.h"
#include "configuration/MonitorPreviewTopic.h"

namespace vantrel {

class SensorTopic : public MonitorPreviewTopic {
public:
    static constexpr std::string_view kClassName = KVXTopicCatalogue::kSensorTopic;
    static constexpr std::string_view kShowFanSpeedGraphsKey = KVXSettingsSchema::kShowFanSpeedGraphs.suffix;
    static constexpr std::string_view kUseFixRangeFanGraphsKey = KVXSettingsSchema::kUseFixRangeFanGraphs.suffix;
    // Property names given to observers are the local keys above.

    SensorTopic();

    // Reads the stored options and writes them back through the setters;
    // counts the fans for the message.
    void init(KVXTopicPageLoader* pageLoader) override;

    bool isShowingFanSpeedGraphs() const { return isShowingFanSpeedGraphs_; }
    void setIsShowingFanSpeedGraphs(bool showing);
    bool hasFixRangeFanSpeedGraphs() const { return hasFixRangeFanSpeedGraphs_; }
    void setHasFixRangeFanSpeedGraphs(bool fixed);

    // "This computer has N monitored cooling fans." (localized).
    const std::string& fanEquipmentMessage() const { return fanEquipmentMessage_; }

    // The two fan graph switches and the message naming the fans.
    KVXPageContent pageContent() override;

private:
    bool isShowingFanSpeedGraphs_ = false;
    bool hasFixRangeFanSpeedGraphs_ = false;
    std::string fanEquipmentMessage_;
};

}  // namespace vantrel
