#pragma once

// The disk item's topic: on a first start it follows every disk attached.

#include <string_view>

#include "configuration/MonitorPreviewTopic.h"

namespace vantrel {

class DiskTopic : public MonitorPreviewTopic {
public:
    static constexpr std::string_view kClassName = "DiskTopic";
    static constexpr std::string_view kMonitoredDisksKey = "MonitoredDisks";

    DiskTopic();

    // Writes "MonitoredDisks": the identification of every physical disk
    // attached now, in the order the system lists them.
    void setupInitialDefaultSetOfMonitoredItems() override;
};

}  // namespace vantrel
