#include "configuration/MonitorPreviewTopic.h"

#include <map>

#include "foundation/KVXBundle.h"
#include "foundation/KVXServices.h"
#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXNumericMenuBarCell.h"
#include "menubar/KVXTemperatureMenuBarCell.h"
#include "menubar/KVXTextMenuBarCell.h"

namespace vantrel {

namespace {

constexpr std::uint64_t kSampleGraphCapacity = 30;
constexpr double kSampleFraction = 0.634;

std::string localized(const std::string& text) {
    return KVXServices::current().mainBundle->localizedString(text, text, "");
}

const std::map<std::string, KVXTopicPreviewValues, std::less<>>& previews() {
    using Lines = KVXTopicPreviewValues::TwoLines;
    static const std::map<std::string, KVXTopicPreviewValues, std::less<>> table{
        {"ProcessorTopic", {std::nullopt, "CPU", true, false, kSampleFraction, std::nullopt}},
        {"MemoryTopic",
         {Lines{"W:", " 999", "\tU:\t338\tMB", "\tF:\t174\tMB"}, "MEM", true, false, kSampleFraction, std::nullopt}},
        {"SensorTopic", {std::nullopt, "TMP", true, false, std::nullopt, 56.3}},
        {"DiskTopic",
         {Lines{"W:", " 99", "\tR:\t20\tMB/s", "\tW:\t15\tMB/s"}, "HD", true, true, std::nullopt, std::nullopt}},
        {"NetworkTopic",
         {Lines{"W:", " 99", "\tI:\t20\tMB/s", "\tO:\t15\tMB/s"}, "NET", true, true, std::nullopt, std::nullopt}},
        {"FileSystemTopic",
         {Lines{"W:", " 999", "\tU:\t338\tGB", "\tF:\t174\tGB"}, "VOL", false, false, kSampleFraction, std::nullopt}},
    };
    return table;
}

}  // namespace

const KVXTopicPreviewValues* KVXTopicPreviewValues::forTopicClass(std::string_view className) {
    const auto found = previews().find(className);
    return found == previews().end() ? nullptr : &found->second;
}

void KVXTopicPreviewValues::apply(KVXMenuBarCell& cell) const {
    if (auto* text = dynamic_cast<KVXTextMenuBarCell*>(&cell)) {
        if (twoLines && text->textStyle() == KVXTextMenuBarCell::TwoLines) {
            text->setTabStopsForLabelMaximumStringNumberMaximumString(twoLines->labelPattern, twoLines->numberPattern);
            text->setStringValue(localized(twoLines->first));
            text->setSecondaryStringValue(localized(twoLines->second));
        } else if (!this->text.empty()) {
            text->setStringValue(localized(this->text));
        }
    } else if (auto* temperature = dynamic_cast<KVXTemperatureMenuBarCell*>(&cell)) {
        if (centigradeValue) temperature->setCentigradeValue(*centigradeValue);
    } else if (auto* numeric = dynamic_cast<KVXNumericMenuBarCell*>(&cell)) {
        if (numericValue) numeric->setDoubleValue(*numericValue);
    } else if (auto* graph = dynamic_cast<KVXGraphMenuBarCell*>(&cell)) {
        if (!fillsGraphs) return;
        graph->setCapacity(kSampleGraphCapacity);
        graph->setUsesSecondaryGraph(usesSecondaryGraph);
        graph->fillBufferWithDemoValues();
    }
}

MonitorPreviewTopic::MonitorPreviewTopic(std::string className) : ConfigurationTopic(std::move(className)) {}

void MonitorPreviewTopic::configureNewMenuBarCell(KVXMenuBarCell& cell) {
    if (const auto* values = KVXTopicPreviewValues::forTopicClass(className())) values->apply(cell);
}

}  // namespace vantrel
