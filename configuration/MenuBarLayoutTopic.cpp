/*
 * Keeps the panel-wide layout settings: whether numbers drop fraction digits, the width scales of
 * history graphs and bar charts, and the order of the agent's items. The first three are stored in
 * the host's user defaults and pushed into class-wide settings of the cell types, so they affect
 * every topic's strips at once. That is why the scale setters ask the host to redraw all topics.
 * init stores and applies the settings, and configureNewMenuBarCell fills sample cells as this
 * page's strips make them. completeLaunchSetup builds the item order table from the host's topic
 * tree and the stored order, then applies the settings again.
 */
#include "configuration/MenuBarLayoutTopic.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>

#include "configuration/KVXRowMove.h"
#include "configuration/KVXConfigurationHost.h"
#include "foundation/KVXSettingsSchema.h"
#include "foundation/KVXBundle.h"
#include "foundation/KVXHostUserDefaults.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXPlatformFeatures.h"
#include "foundation/KVXServices.h"
#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXNumericMenuBarCell.h"
#include "menubar/KVXTemperatureMenuBarCell.h"
#include "menubar/KVXTextMenuBarCell.h"

namespace vantrel {

namespace {

// Local keys. topicUserDefaultsKeyForKey turns one into the full defaults key used by the page
// controls and by the direct defaults writes.
constexpr std::string_view kSuppressDecimalPlacesKey = KVXSettingsSchema::kBarSuppressDecimalPlaces.suffix;
constexpr std::string_view kHistoryScalingKey = KVXSettingsSchema::kBarHistoryScaling.suffix;
constexpr std::string_view kGraphScalingKey = KVXSettingsSchema::kBarGraphScaling.suffix;
constexpr std::string_view kItemOrderKey = KVXSettingsSchema::kBarItemOrder.suffix;

constexpr double kSampleFraction = 0.634;
constexpr std::uint64_t kSampleGraphCapacity = 30;

// A scale in percent as it is applied: 0 (also for an absent setting) is 100.
std::int64_t effectivePercent(std::int64_t percent) { return percent == 0 ? 100 : percent; }

// Whether the strip still holds the cell (compared by identity).
bool stripHoldsCell(const KVXMenuBarCellStrip* strip, const KVXMenuBarCell* cell) {
    // A page without that strip holds no cell.
    if (!strip) return false;
    for (std::size_t i = 0; i < strip->countOfMenuBarCells(); ++i)
        if (strip->menuBarCellAtIndex(i) == cell) return true;
    return false;
}

}  // namespace

MenuBarLayoutTopic::MenuBarLayoutTopic() : ConfigurationTopic(std::string(kClassName)) {}

void MenuBarLayoutTopic::init(KVXTopicPageLoader* pageLoader) {
    ConfigurationTopic::init(pageLoader);
    // Stored and applied as the setters do; the other topics' strips are
    // redrawn later, as the host has no tree while its topics are made.
    setSuppressesDecimalDigits(suppressesDecimalDigits());
    // Uses store rather than set: the value is written and applied, but no property change is sent
    // and no host refresh is asked. An absent scale reads as 0 and is written back as 100.
    storeBarHistoryScale(effectivePercent(barHistoryScale()));
    storeBarGraphScale(effectivePercent(barGraphScale()));
    // Items are moved in the table only: the panel does not let the user
    // rearrange them, so there is nothing to point out above it.
    itemOrderNotice_.clear();
    // The notice is set only where the panel can rearrange items itself. Its text is localized,
    // with polite forms as the platform asks.
    if (isSystemPermittingRearrangementOfItems())
        itemOrderNotice_ = KVXServices::current().mainBundle->localizedPolitenessAgnosticString(
            "In this operating system version you can directly rearrange items by dragging them around while "
            "pressing 'cmd'.",
            "", "", KVXPlatformFeatures::shouldUIUsePoliteForms());
}

void MenuBarLayoutTopic::configureNewMenuBarCell(KVXMenuBarCell& cell) {
    // The first matching type decides. A cell of none of these three types keeps its defaults.
    if (auto* text = dynamic_cast<KVXTextMenuBarCell*>(&cell)) {
        text->setStringValue(KVXServices::current().mainBundle->localizedString("Example:", "", ""));
    } else if (auto* numeric = dynamic_cast<KVXNumericMenuBarCell*>(&cell)) {
        numeric->setDoubleValue(kSampleFraction);
        // Remembered without ownership and replaced by each later numeric cell. sampleBarChartCell
        // checks that a strip still holds it before handing it out.
        sampleBarChartCell_ = numeric;
    } else if (auto* graph = dynamic_cast<KVXGraphMenuBarCell*>(&cell)) {
        graph->setCapacity(kSampleGraphCapacity);
        graph->fillBufferWithDemoValues();
    }
}

void MenuBarLayoutTopic::completeLaunchSetup() {
    ConfigurationTopic::completeLaunchSetup();
    // Runs after the base refresh, so the host's tree is in place.
    try {
        setupItemOrderDescriptions();
    } catch (const std::logic_error& failure) {
        // A tree without the monitor group: the table stays empty and the
        // stored order is left as it is.
        KVXLog::write(fmt::format("{}: item order not set up: {}.\n", kClassName, failure.what()));
    }
    // Runs even when the table could not be set up.
    establishMenuBarDefaults();
}

bool MenuBarLayoutTopic::suppressesDecimalDigits() const {
    const auto stored = storedValueForKey(kSuppressDecimalPlacesKey);
    // Unlike storedInteger, any stored type is read through boolValue. An absent value reads as
    // false.
    return stored && stored->boolValue();
}

void MenuBarLayoutTopic::setSuppressesDecimalDigits(bool suppresses) {
    // Written straight to the defaults under the full key, then pushed into both cell classes, all
    // before observers hear of it.
    KVXHostUserDefaults::setBoolForKey(suppresses, topicUserDefaultsKeyForKey(kSuppressDecimalPlacesKey));
    KVXNumericMenuBarCell::setSuppressesFractionDigits(suppresses);
    KVXTemperatureMenuBarCell::setSuppressesFractionDigits(suppresses);
    didChangeProperty(kSuppressesDecimalDigitsProperty);
}

std::int64_t MenuBarLayoutTopic::barHistoryScale() const { return storedInteger(kHistoryScalingKey); }

void MenuBarLayoutTopic::setBarHistoryScale(std::int64_t percent) {
    storeBarHistoryScale(percent);
    didChangeProperty(kBarHistoryScaleProperty);
    // The new factor was applied before this refresh, so the redrawn strips use it. Without a
    // host, only the stored value and the class factor change.
    if (KVXConfigurationHost* host = KVXConfigurationHost::current()) host->refreshConfigurationCellsInAllTopics();
}

std::int64_t MenuBarLayoutTopic::barGraphScale() const { return storedInteger(kGraphScalingKey); }

void MenuBarLayoutTopic::setBarGraphScale(std::int64_t percent) {
    storeBarGraphScale(percent);
    didChangeProperty(kBarGraphScaleProperty);
    if (KVXConfigurationHost* host = KVXConfigurationHost::current()) host->refreshConfigurationCellsInAllTopics();
}

bool MenuBarLayoutTopic::isSystemPermittingRearrangementOfItems() const {
    return KVXPlatformFeatures::panelRearrangesStatusItems();
}

KVXNumericMenuBarCell* MenuBarLayoutTopic::sampleBarChartCell() const {
    // The strips own their cells; one the user dragged out is gone.
    if (!sampleBarChartCell_) return nullptr;
    // Compared by pointer only. The cell is handed out only while one of the strips still lists
    // it.
    if (stripHoldsCell(menuBarSimulatorView(), sampleBarChartCell_) ||
        stripHoldsCell(menuBarSourceView(), sampleBarChartCell_))
        return sampleBarChartCell_;
    return nullptr;
}

void MenuBarLayoutTopic::setVariableWidthsToDefault() {
    // Each setter asks the host to refresh all topics, so a reset refreshes twice.
    setBarHistoryScale(100);
    setBarGraphScale(100);
}

void MenuBarLayoutTopic::setItemDefaultOrder() {
    // A copy of the rows built in setupItemOrderDescriptions.
    itemDescriptions_ = itemDefaultDescriptions_;
    didChangeProperty(kItemDescriptionsProperty);
    writeItemOrderToPreferences();
}

void MenuBarLayoutTopic::updateMenuBarItems() {
    // Without a host, nothing is sent.
    if (KVXConfigurationHost* host = KVXConfigurationHost::current()) host->sendItemRecreateRequest();
}

void MenuBarLayoutTopic::setupItemOrderDescriptions() {
    KVXConfigurationHost* host = KVXConfigurationHost::current();
    // Throws before any member changes, so a failed setup leaves the table and the stored order as
    // they were.
    if (!host || host->configurationTopics().empty())
        throw std::logic_error("application returned no active configuration topics");
    const ConfigurationTopic& monitors = *host->configurationTopics().front();
    if (monitors.children().empty())
        throw std::logic_error("topic hierarchy does not specify monitor items at expected location");

    // The default rows, and per class name whether the stored order names it.
    std::vector<ItemDescription> defaults;
    // Keyed by class name. An entry stays false until a stored name claims that topic; after that,
    // any later duplicate of the name is skipped.
    std::map<std::string, bool, std::less<>> referenced;
    for (const auto& child : monitors.children()) {
        defaults.push_back({child->displayTitle(), child->className()});
        referenced.emplace(child->className(), false);
    }
    itemDefaultDescriptions_ = defaults;

    std::vector<std::string> order;
    const auto stored = storedValueForKey(kItemOrderKey);
    // Anything other than an array, including an absent value, falls back to the tree order.
    if (stored && stored->isArray()) {
        for (const KVXValue& name : stored->arrayValue()) order.push_back(name.stringValue());
    } else {
        for (const ItemDescription& row : defaults) order.push_back(row.topicIdentifier);
    }

    itemDescriptions_.clear();
    // Example: children A, B, C with stored C, X, A, C give C, then A. X has no topic and the
    // second C is a duplicate. B is then appended, so the table reads C, A, B.
    for (const std::string& name : order) {
        const auto found = referenced.find(name);
        if (found == referenced.end() || found->second) continue;
        found->second = true;
        // A row is always found, since referenced holds only names taken from the defaults.
        const auto row = std::find_if(defaults.begin(), defaults.end(),
                                      [&](const ItemDescription& d) { return d.topicIdentifier == name; });
        itemDescriptions_.push_back(*row);
    }
    // Topics added since the order was stored go to the end, in tree order.
    for (const ItemDescription& row : defaults)
        if (!referenced[row.topicIdentifier]) itemDescriptions_.push_back(row);

    didChangeProperty(kItemDescriptionsProperty);
    // Written at once, so the stored order loses unknown names and duplicates and gains new
    // topics.
    writeItemOrderToPreferences();
}

void MenuBarLayoutTopic::writeItemOrderToPreferences() {
    // Only the class names are stored. The display names are rebuilt from the tree on each setup.
    KVXArray order;
    order.reserve(itemDescriptions_.size());
    for (const ItemDescription& row : itemDescriptions_) order.emplace_back(row.topicIdentifier);
    setStoredValueForKey(KVXValue(std::move(order)), kItemOrderKey);
}

void MenuBarLayoutTopic::establishMenuBarDefaults() {
    // Reads the stored values without writing them, so the class-wide settings are restored
    // without touching storage.
    const bool suppresses = suppressesDecimalDigits();
    KVXNumericMenuBarCell::setSuppressesFractionDigits(suppresses);
    KVXTemperatureMenuBarCell::setSuppressesFractionDigits(suppresses);
    applyBarHistoryScale(barHistoryScale());
    applyBarGraphScale(barGraphScale());
    // Only the palette strip is asked to refresh here.
    if (KVXMenuBarCellStrip* palette = menuBarSourceView()) palette->refreshCells();
}

bool MenuBarLayoutTopic::moveItemRowsToRow(const std::vector<std::size_t>& indexes, std::size_t row) {
    // Refused where the panel rearranges items itself.
    if (isSystemPermittingRearrangementOfItems()) return false;
    // Example: rows A, B, C, D with indexes 0 and 2 and row 4 give B, D, A, C.
    std::optional<std::vector<ItemDescription>> moved = rowsMovedToRow(itemDescriptions_, indexes, row);
    if (!moved) return false;
    itemDescriptions_ = std::move(*moved);
    didChangeProperty(kItemDescriptionsProperty);
    writeItemOrderToPreferences();
    return true;
}

KVXPageContent MenuBarLayoutTopic::pageContent() {
    using Arrangement = KVXPageGroup::Arrangement;
    constexpr int kSectionSpacing = 12;
    // Every scale field runs from 50 to 200 percent in steps of 10.
    const auto scaleField = [](std::string name, std::string label, std::string key, std::function<std::int64_t()> get,
                               std::function<void(std::int64_t)> set) {
        return KVXPageNumberField{.objectName = std::move(name),
                                  .label = std::move(label),
                                  .key = std::move(key),
                                  .minimum = 50,
                                  .maximum = 200,
                                  .step = 10,
                                  .suffix = " %",
                                  .get = std::move(get),
                                  .set = std::move(set)};
    };
    KVXPageContent content;
    // Every getter, setter and action captures this, so the content must not outlive the topic.
    content.options = {
        KVXPageItemOrder{
            .objectName = "itemOrderTable",
            .title = "Order of the items in the panel:",
            .notice = {.objectName = "itemOrderNotice",
                       .currentText = [this] { return itemOrderNotice(); },
                       .wraps = true,
                       .hiddenWhenEmpty = true},
            .key = topicUserDefaultsKeyForKey(kItemOrderKey),
            .rows =
                [this] {
                    // Rebuilt from the current table on each call. rowsProperty names the property
                    // change that signals new rows.
                    std::vector<KVXPageItemOrder::Row> rows;
                    for (const ItemDescription& item : itemDescriptions_)
                        rows.push_back({item.displayName, item.topicIdentifier});
                    return rows;
                },
            .rowsProperty = std::string(kItemDescriptionsProperty),
            .moveRows = [this](const std::vector<std::size_t>& indexes,
                               std::size_t row) { return moveItemRowsToRow(indexes, row); },
            .buttons = {KVXPageButton{.objectName = "defaultOrder",
                                      .title = "Default Order",
                                      .action = [this] { setItemDefaultOrder(); }},
                        KVXPageButton{.objectName = "updateMenuBarItems",
                                      .title = "Update Panel Items",
                                      .action = [this] { updateMenuBarItems(); }}},
        },
        {KVXPageSwitch{
             .objectName = "suppressDecimalDigits",
             .title = "Show no decimal digits",
             .key = topicUserDefaultsKeyForKey(kSuppressDecimalPlacesKey),
             .get = [this] { return suppressesDecimalDigits(); },
             .set = [this](bool suppresses) { setSuppressesDecimalDigits(suppresses); },
         },
         kSectionSpacing},
        KVXPageGroup{
            .arrangement = Arrangement::Row,
            .elements =
                {
                    KVXPageGroup{.arrangement = Arrangement::Form,
                                 .elements =
                                     {
                                         scaleField(
                                             "barHistoryScale",
                                             "Width of history graphs:", topicUserDefaultsKeyForKey(kHistoryScalingKey),
                                             [this] { return effectivePercent(barHistoryScale()); },
                                             [this](std::int64_t percent) { setBarHistoryScale(percent); }),
                                         scaleField(
                                             "barGraphScale",
                                             "Width of bar charts:", topicUserDefaultsKeyForKey(kGraphScalingKey),
                                             [this] { return effectivePercent(barGraphScale()); },
                                             [this](std::int64_t percent) { setBarGraphScale(percent); }),
                                     }},
                    KVXPageStretch{},
                    KVXPageButton{.objectName = "defaultWidths",
                                  .title = "Default Widths",
                                  .action = [this] { setVariableWidthsToDefault(); },
                                  .alignsBottom = true},
                }},
    };
    // Asks the page to show this topic's two strips, where the sample cells reflect the digit and
    // width settings.
    content.showsSampleStrips = true;
    return content;
}

void MenuBarLayoutTopic::storeBarHistoryScale(std::int64_t percent) {
    // No property change is sent from here; the public setters add it.
    KVXHostUserDefaults::setIntegerForKey(percent, topicUserDefaultsKeyForKey(kHistoryScalingKey));
    applyBarHistoryScale(percent);
}

void MenuBarLayoutTopic::storeBarGraphScale(std::int64_t percent) {
    KVXHostUserDefaults::setIntegerForKey(percent, topicUserDefaultsKeyForKey(kGraphScalingKey));
    applyBarGraphScale(percent);
    // Runs after the class factor is set. The sample bar chart cell, if a strip still holds it,
    // recomputes its width.
    if (KVXNumericMenuBarCell* sample = sampleBarChartCell()) sample->recomputeWidth();
}

void MenuBarLayoutTopic::applyBarHistoryScale(std::int64_t percent) {
    // The stored percent becomes a factor: 150 gives 1.5, and 0 gives 1.0 through
    // effectivePercent.
    KVXGraphMenuBarCell::setWidthScalingFactor(static_cast<double>(effectivePercent(percent)) / 100.0);
}

void MenuBarLayoutTopic::applyBarGraphScale(std::int64_t percent) {
    KVXNumericMenuBarCell::setBarChartWidthScalingFactor(static_cast<double>(effectivePercent(percent)) / 100.0);
}

std::int64_t MenuBarLayoutTopic::storedInteger(std::string_view key) const {
    const auto stored = storedValueForKey(key);
    // An absent or non-numeric value reads as 0, which the apply functions and the page getters
    // treat as 100.
    return stored && stored->isNumber() ? stored->integerValue() : 0;
}

}  // namespace vantrel
