/*
 * Fills the cells of a topic's page with sample values, so that they look like the live item.
 * configureNewMenuBarCell finds the catalogue row named by the topic's class name and passes that
 * row's preview to applyPreviewToCell. applyPreviewToCell picks the cell's kind by dynamic_cast
 * and applies only the preview fields that are set for that kind.
 */
#include "configuration/MonitorPreviewTopic.h"

#include "foundation/KVXBundle.h"
#include "foundation/KVXServices.h"
#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXNumericMenuBarCell.h"
#include "menubar/KVXTemperatureMenuBarCell.h"
#include "menubar/KVXTextMenuBarCell.h"

namespace vantrel {

namespace {

// Capacity given to every graph cell before it is filled with demo values.
constexpr std::uint64_t kSampleGraphCapacity = 30;

// The text serves as both key and default value, so a text with no translation appears as written.
std::string localized(std::string_view text) {
    const std::string key(text);
    return KVXServices::current().mainBundle->localizedString(key, key, "");
}

}  // namespace

void MonitorPreviewTopic::applyPreviewToCell(const KVXTopicPreview& preview, KVXMenuBarCell& cell) {
    // Only the first kind that matches is filled; a cell of none of these kinds is left unchanged.
    if (auto* text = dynamic_cast<KVXTextMenuBarCell*>(&cell)) {
        // The two-line sample is used only when the cell is in two-line style; otherwise the
        // single text is used, and an empty text leaves the cell's string unchanged.
        if (preview.twoLines && text->textStyle() == KVXTextMenuBarCell::TwoLines) {
            text->setTabStopsForLabelMaximumStringNumberMaximumString(preview.twoLines->labelPattern,
                                                                      preview.twoLines->numberPattern);
            text->setStringValue(localized(preview.twoLines->first));
            text->setSecondaryStringValue(localized(preview.twoLines->second));
        } else if (!preview.text.empty()) {
            text->setStringValue(localized(preview.text));
        }
    } else if (auto* temperature = dynamic_cast<KVXTemperatureMenuBarCell*>(&cell)) {
        if (preview.centigradeValue) temperature->setCentigradeValue(*preview.centigradeValue);
    } else if (auto* numeric = dynamic_cast<KVXNumericMenuBarCell*>(&cell)) {
        if (preview.numericValue) numeric->setDoubleValue(*preview.numericValue);
    } else if (auto* graph = dynamic_cast<KVXGraphMenuBarCell*>(&cell)) {
        // Capacity and the secondary-graph choice are set before fillBufferWithDemoValues runs.
        if (!preview.fillsGraphs) return;
        graph->setCapacity(kSampleGraphCapacity);
        graph->setUsesSecondaryGraph(preview.usesSecondaryGraph);
        graph->fillBufferWithDemoValues();
    }
}

MonitorPreviewTopic::MonitorPreviewTopic(std::string className) : ConfigurationTopic(std::move(className)) {}

void MonitorPreviewTopic::configureNewMenuBarCell(KVXMenuBarCell& cell) {
    // With no row for this class, or a row without a preview, the cell stays as created.
    const KVXTopicCatalogue::Row* row = KVXTopicCatalogue::rowNamed(className());
    if (row && row->preview) applyPreviewToCell(*row->preview, cell);
}

}  // namespace vantrel
