#pragma once

// A monitor topic whose strips show sample values, so that the cells on its
// page look like the agent's item: a label, a number, a filled history graph,
// a temperature, as the catalogue gives them for the topic.

#include <string>

#include "configuration/ConfigurationTopic.h"
#include "foundation/KVXTopicCatalogue.h"

namespace vantrel {

class MonitorPreviewTopic : public ConfigurationTopic {
public:
    explicit MonitorPreviewTopic(std::string className);
    void configureNewMenuBarCell(KVXMenuBarCell& cell) override;

    // Gives the cell the sample values its kind takes (texts localized).
    static void applyPreviewToCell(const KVXTopicPreview& preview, KVXMenuBarCell& cell);
};

}  // namespace vantrel
