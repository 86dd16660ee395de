#pragma once

// A monitor topic whose strips show sample values, so that the cells on its
// page look like the agent's item: a label, a number, a filled history graph,
// a temperature, as the topic's kind of measurement has them.

#include <optional>
#include <string>
#include <string_view>

#include "configuration/ConfigurationTopic.h"

namespace vantrel {

// The sample values of one topic class.
struct KVXTopicPreviewValues {
    struct TwoLines {
        std::string labelPattern;
        std::string numberPattern;
        std::string first;
        std::string second;
    };
    // For text cells of the two-line style; others show `text`.
    std::optional<TwoLines> twoLines;
    std::string text;
    bool fillsGraphs = false;
    bool usesSecondaryGraph = false;
    std::optional<double> numericValue;
    std::optional<double> centigradeValue;

    // The values of the class; none for a class without samples.
    static const KVXTopicPreviewValues* forTopicClass(std::string_view className);
    // Gives the cell the values its kind takes (texts localized).
    void apply(KVXMenuBarCell& cell) const;
};

class MonitorPreviewTopic : public ConfigurationTopic {
public:
    explicit MonitorPreviewTopic(std::string className);
    void configureNewMenuBarCell(KVXMenuBarCell& cell) override;
};

}  // namespace vantrel
