#pragma once

// The memory item's topic: how inactive memory counts, the top-processes
// list, sizes or percentages, the menu graph, swaps as bytes, and the
// terminology of the memory categories. No terminology newer than the
// running system's can be chosen.

#include <cstdint>
#include <string_view>

#include "foundation/KVXSettingsSchema.h"
#include "foundation/KVXTopicCatalogue.h"
#include "configuration/MonitorPreviewTopic.h"

namespace vantrel {

class MemoryTopic : public MonitorPreviewTopic {
public:
    static constexpr std::string_view kClassName = KVXTopicCatalogue::kMemoryTopic;
    static constexpr std::string_view kHandleInactiveAsFreeKey = KVXSettingsSchema::kHandleInactiveAsFree.suffix;
    static constexpr std::string_view kShowTopProcessesKey = KVXSettingsSchema::kShowTopProcesses.suffix;
    static constexpr std::string_view kShowMemoryBySizeKey = KVXSettingsSchema::kShowMemoryBySize.suffix;
    static constexpr std::string_view kShowMenuGraphKey = KVXSettingsSchema::kShowMenuGraph.suffix;
    static constexpr std::string_view kShowSwapsAsBytesKey = KVXSettingsSchema::kShowSwapsAsBytes.suffix;
    static constexpr std::string_view kMemoryTerminologyKey = KVXSettingsSchema::kMemoryTerminology.suffix;

    // Property names given to observers: the local keys above, and this one
    // for the terminology style.
    static constexpr std::string_view kMemoryTerminologyStyleProperty = "memoryTerminologyStyle";
    // The styles the pop-up offers: 0 to 2.
    static constexpr std::int64_t kNumberOfTerminologyStyles = 3;

    // The recommended style of the running system by default; tests give another.
    MemoryTopic();
    explicit MemoryTopic(std::uint64_t recommendedTerminologyStyle);

    // Reads the stored options and writes them back through the setters. The
    // terminology: the recommended style when absent or below 0, otherwise the
    // stored one lowered to the recommended one.
    void init(KVXTopicPageLoader* pageLoader) override;

    bool isHandlingInactiveAsFree() const { return isHandlingInactiveAsFree_; }
    void setIsHandlingInactiveAsFree(bool handling);
    bool isShowingTop5Processes() const { return isShowingTop5Processes_; }
    void setIsShowingTop5Processes(bool showing);
    bool isShowingMemoryBySize() const { return isShowingMemoryBySize_; }
    void setIsShowingMemoryBySize(bool showing);
    bool isShowingMenuGraph() const { return isShowingMenuGraph_; }
    void setIsShowingMenuGraph(bool showing);
    bool isShowingSwapsAsBytes() const { return isShowingSwapsAsBytes_; }
    void setIsShowingSwapsAsBytes(bool showing);

    std::int8_t memoryTerminologyStyle() const { return memoryTerminologyStyle_; }
    // Stores and writes the style as given (the pop-up offers only the
    // selectable ones).
    void setMemoryTerminologyStyle(std::int8_t style);
    std::uint64_t recommendedTerminologyStyle() const { return recommendedStyle_; }
    // Whether the pop-up's item of that style is enabled: the recommended
    // style and the older ones.
    bool isTerminologyStyleSelectable(std::int64_t style) const;

    // The five switches, then the terminology pop-up, whose styles newer
    // than the running system's cannot be chosen.
    KVXPageContent pageContent() override;

private:
    void setFlag(bool& field, bool value, std::string_view key);

    bool isHandlingInactiveAsFree_ = false;
    bool isShowingTop5Processes_ = false;
    bool isShowingMemoryBySize_ = false;
    bool isShowingMenuGraph_ = false;
    bool isShowingSwapsAsBytes_ = false;
    std::int8_t memoryTerminologyStyle_ = 0;
    std::uint64_t recommendedStyle_;
};

}  // namespace vantrel
