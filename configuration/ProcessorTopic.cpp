/*
 * Keeps the processor page's options both in memory and in the topic's stored settings. init reads
 * the stored display mode, the top-processes flag and the per-processor graph list, then builds
 * one row per active logical processor and the shared-core notice. Each setter writes its option
 * back and tells observers by property name. The page from pageContent reads and changes the topic
 * only through closures over it, so every control shows the topic's current state. A change to any
 * row rewrites the whole graph list, one boolean per row, in row order.
 */
#include "configuration/ProcessorTopic.h"

#include <string>

#include "foundation/KVXBundle.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXStringFormat.h"
#include "instruments/KVXCPULoadInstrument.h"

namespace vantrel {

namespace {

constexpr std::string_view kProcessorNameFormat = "Processor %llu";
constexpr std::string_view kSMTNoticeFormat =
    "The processors in this computer are capable of Simultaneous Multi-Threading in hardware. The system uses %llu "
    "logical processors on %llu physical processors.";

std::string localized(std::string_view text) {
    return KVXServices::current().mainBundle->localizedString(text, "", "");
}

// A stored boolean option: numbers count by their value, anything else is off.
bool storedFlag(const std::optional<KVXValue>& value) { return value && value->isNumber() && value->boolValue(); }

}  // namespace

ProcessorTopic::ProcessorTopic() : MonitorPreviewTopic(std::string(kClassName)) {}

void ProcessorTopic::init(KVXTopicPageLoader* pageLoader) {
    MonitorPreviewTopic::init(pageLoader);

    // The mode comes back as one strip per processor only when the stored flag is a number whose
    // value is true. The setter then writes it back as a boolean.
    setMenuBarDisplayMode(storedFlag(storedValueForKey(kShowIndividualCPUsKey)) ? OneStripPerProcessor
                                                                                : OneStripForAll);
    setIsShowingTop5Processes(storedFlag(storedValueForKey(kShowTopProcessesKey)));

    // Anything but a list counts as an empty one; entries that are no boolean
    // leave their processor off, and entries beyond the processors are dropped
    // at the next write.
    const auto stored = storedValueForKey(kShowCPUGraphsKey);
    // A lasting empty list for the case where nothing usable is stored, so that `graphs` can refer
    // either to it or to the stored list.
    static const KVXArray kNone;
    const KVXArray& graphs = stored && stored->isArray() ? stored->arrayValue() : kNone;
    const std::uint64_t logical = KVXCPULoadInstrument::numberOfActiveLogicalProcessors();
    // The format is localized once, before the loop, and reused for every row.
    const std::string nameFormat = localized(kProcessorNameFormat);
    // Clearing first lets init run again without doubling the rows.
    rows_.clear();
    rows_.reserve(logical);
    for (std::uint64_t i = 0; i < logical; ++i) {
        // For example, a stored [true, 1, false] on four processors turns row 0 on and leaves row
        // 1 off (a number, not a boolean) and rows 2 and 3 off. The list itself is not written
        // back here, only on the next change of a row.
        const bool selected = i < graphs.size() && graphs[i].isBool() && graphs[i].boolValue();
        // Rows are named from 1, so the row at index 0 gets the number 1.
        rows_.push_back({selected, KVXStringFormat::format(nameFormat, {std::to_string(i + 1)})});
    }

    const std::uint64_t physical = KVXCPULoadInstrument::numberOfPhysicalProcessors();
    // The notice is empty when the counts match. With 8 logical processors on 4 physical ones, the
    // sentence takes 8 first and then 4, in the order of its two placeholders.
    smtNoticeMessage_ =
        logical == physical
            ? std::string()
            : KVXStringFormat::format(localized(kSMTNoticeFormat), {std::to_string(logical), std::to_string(physical)});
    // Announced once, after both the rows and the notice are ready.
    didChangeProperty(kProcessorOptionDescriptionsProperty);
}

void ProcessorTopic::setMenuBarDisplayMode(std::uint64_t mode) {
    menuBarDisplayMode_ = mode;
    // Only mode 1 is stored as true. Another value, such as 2, stays in memory until the next
    // init, which reads the false flag back as one strip for all.
    setStoredValueForKey(KVXValue(mode == OneStripPerProcessor), kShowIndividualCPUsKey);
    didChangeProperty(kMenuBarDisplayModeProperty);
}

void ProcessorTopic::setIsShowingTop5Processes(bool showing) {
    isShowingTop5Processes_ = showing;
    setStoredValueForKey(KVXValue(showing), kShowTopProcessesKey);
    didChangeProperty(kIsShowingTop5ProcessesProperty);
}

void ProcessorTopic::setEnabledProcessorMonitoringAtIndex(bool enabled, std::uint64_t index) {
    // The index comes from the page's table row. At or beyond the row count, nothing changes,
    // nothing is written and observers hear nothing.
    if (index >= rows_.size()) return;
    rows_[index].isSelected = enabled;
    writeProcessorGraphs();
    didChangeProperty(kProcessorOptionDescriptionsProperty);
}

bool ProcessorTopic::isEnabledProcessorMonitoringAtIndex(std::uint64_t index) const {
    return index < rows_.size() && rows_[index].isSelected;
}

void ProcessorTopic::enableMonitoringForAllProcessorIndexes(bool enabled) {
    for (ProcessorRow& row : rows_) row.isSelected = enabled;
    // One write for the whole change: the agent rebuilds its item once.
    writeProcessorGraphs();
    didChangeProperty(kProcessorOptionDescriptionsProperty);
}

void ProcessorTopic::selectProcessors(int tag) { enableMonitoringForAllProcessorIndexes(tag == 0); }

KVXPageContent ProcessorTopic::pageContent() {
    KVXPageContent content;
    content.options = {
        KVXPageGroup{.arrangement = KVXPageGroup::Arrangement::Row,
                     .elements = {KVXPageChoice{
                         .objectName = "menuBarDisplayMode",
                         .label = "Panel display:",
                         .items = {{OneStripForAll, "One strip for all processors"},
                                   {OneStripPerProcessor, "One strip per processor"}},
                         .key = topicUserDefaultsKeyForKey(kShowIndividualCPUsKey),
                         .get = [this] { return static_cast<std::int64_t>(menuBarDisplayMode()); },
                         .set = [this](std::int64_t mode) { setMenuBarDisplayMode(static_cast<std::uint64_t>(mode)); },
                     }}},
        KVXPageSwitch{
            .objectName = "showTopProcesses",
            .title = "Show the most active processes in the menu",
            .key = topicUserDefaultsKeyForKey(kShowTopProcessesKey),
            .get = [this] { return isShowingTop5Processes(); },
            .set = [this](bool showing) { setIsShowingTop5Processes(showing); },
        },
        KVXPageCheckList{
            .objectName = "processorTable",
            .header = "History graph in the menu",
            .key = topicUserDefaultsKeyForKey(kShowCPUGraphsKey),
            .rows =
                [this] {
                    std::vector<KVXPageCheckList::Row> rows;
                    // Built anew on each call from rows_, so the table follows changes made by
                    // init, by single rows and by the select buttons.
                    for (const ProcessorRow& row : rows_) rows.push_back({row.displayName, row.isSelected});
                    return rows;
                },
            .setChecked = [this](std::size_t row, bool checked) { setEnabledProcessorMonitoringAtIndex(checked, row); },
            .maximumHeight = 180,
        },
        // The buttons' tags: 0 selects all, 1 none.
        KVXPageGroup{.arrangement = KVXPageGroup::Arrangement::Row,
                     .elements = {KVXPageButton{.objectName = "selectAllProcessors",
                                                .title = "Select All",
                                                .action = [this] { selectProcessors(0); }},
                                  KVXPageButton{.objectName = "selectNoneProcessors",
                                                .title = "Select None",
                                                .action = [this] { selectProcessors(1); }}}},
        KVXPageText{.objectName = "smtNotice",
                    .currentText = [this] { return smtNoticeMessage(); },
                    .wraps = true,
                    .hiddenWhenEmpty = true},
    };
    return content;
}

void ProcessorTopic::setupInitialDefaultSetOfMonitoredItems() { enableMonitoringForAllProcessorIndexes(true); }

void ProcessorTopic::writeProcessorGraphs() {
    KVXArray graphs;
    graphs.reserve(rows_.size());
    // One boolean per row, in row order. A stored list longer than the rows is cut to their count,
    // and a shorter one grows to it.
    for (const ProcessorRow& row : rows_) graphs.emplace_back(row.isSelected);
    setStoredValueForKey(KVXValue(std::move(graphs)), kShowCPUGraphsKey);
}

}  // namespace vantrel
