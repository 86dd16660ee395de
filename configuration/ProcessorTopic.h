#pragma once

// The processor item's topic: one strip for all processors or one per
// processor, the top-processes list, and which processors get a history graph
// in the menu (a row per logical processor). A notice tells when the system
// runs more logical processors than it has cores.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KVXSettingsSchema.h"
#include "foundation/KVXTopicCatalogue.h"
#include "configuration/MonitorPreviewTopic.h"

namespace vantrel {

class ProcessorTopic : public MonitorPreviewTopic {
public:
    static constexpr std::string_view kClassName = KVXTopicCatalogue::kProcessorTopic;
    static constexpr std::string_view kShowIndividualCPUsKey = KVXSettingsSchema::kShowIndividualCPUs.suffix;
    static constexpr std::string_view kShowTopProcessesKey = KVXSettingsSchema::kShowTopProcesses.suffix;
    static constexpr std::string_view kShowCPUGraphsKey = KVXSettingsSchema::kShowCPUGraphs.suffix;

    // Names given to property observers.
    static constexpr std::string_view kMenuBarDisplayModeProperty = "menuBarDisplayMode";
    static constexpr std::string_view kIsShowingTop5ProcessesProperty = "isShowingTop5Processes";
    static constexpr std::string_view kProcessorOptionDescriptionsProperty = "processorOptionDescriptions";

    // 0: one strip for all processors; 1: one strip per processor.
    enum MenuBarDisplayMode : std::uint64_t { OneStripForAll = 0, OneStripPerProcessor = 1 };

    struct ProcessorRow {
        bool isSelected = false;
        std::string displayName;  // "Processor N", counted from 1
    };

    ProcessorTopic();

    // Reads the stored options and writes them back through the setters;
    // builds a row per active logical processor and the notice.
    void init(KVXTopicPageLoader* pageLoader) override;

    std::uint64_t menuBarDisplayMode() const { return menuBarDisplayMode_; }
    // Writes "ShowIndividualCPUs": whether the mode is one strip per processor.
    void setMenuBarDisplayMode(std::uint64_t mode);
    bool isShowingTop5Processes() const { return isShowingTop5Processes_; }
    void setIsShowingTop5Processes(bool showing);

    const std::vector<ProcessorRow>& processorOptionDescriptions() const { return rows_; }
    // Selects or deselects a row and writes "ShowCPUGraphs"; an index beyond
    // the rows is ignored.
    void setEnabledProcessorMonitoringAtIndex(bool enabled, std::uint64_t index);
    // False beyond the rows.
    bool isEnabledProcessorMonitoringAtIndex(std::uint64_t index) const;
    // Every row on or off, written once.
    void enableMonitoringForAllProcessorIndexes(bool enabled);
    // The select buttons: tag 0 turns every row on, any other tag off.
    void selectProcessors(int tag);

    // Empty when every logical processor is a core of its own; otherwise the
    // counts of logical and physical processors in a sentence.
    const std::string& smtNoticeMessage() const { return smtNoticeMessage_; }

    // The display mode, the top-processes switch, the processor table with
    // its select buttons, and the notice about shared cores.
    KVXPageContent pageContent() override;

    // On a first start, every processor gets its graph.
    void setupInitialDefaultSetOfMonitoredItems() override;

private:
    void writeProcessorGraphs();

    bool isShowingTop5Processes_ = false;
    std::uint64_t menuBarDisplayMode_ = OneStripForAll;
    std::vector<ProcessorRow> rows_;
    std::string smtNoticeMessage_;
};

}  // namespace vantrel
