#pragma once

// The page for the panel as a whole: the order of the agent's items, the
// fraction digits of numbers and the width scales of history graphs and bar
// charts. Its strips show sample cells, so the effect of the digit and width
// settings can be seen while they are changed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KVXTopicCatalogue.h"
#include "configuration/ConfigurationTopic.h"

namespace vantrel {

class KVXNumericMenuBarCell;

class MenuBarLayoutTopic : public ConfigurationTopic {
public:
    static constexpr std::string_view kClassName = KVXTopicCatalogue::kMenuBarLayoutTopic;

    // Names given to property observers.
    static constexpr std::string_view kItemDescriptionsProperty = "itemDescriptions";
    static constexpr std::string_view kSuppressesDecimalDigitsProperty = "suppressesDecimalDigits";
    static constexpr std::string_view kBarHistoryScaleProperty = "barHistoryScale";
    static constexpr std::string_view kBarGraphScaleProperty = "barGraphScale";

    // One row of the item order table: the topic's title as the list shows it
    // and its class name, under which the agent knows the item.
    struct ItemDescription {
        std::string displayName;
        std::string topicIdentifier;
        bool operator==(const ItemDescription&) const = default;
    };

    MenuBarLayoutTopic();

    // The base creation, then the three stored settings applied through
    // their setters (a scale stored as 0 or absent as 100).
    void init(KVXTopicPageLoader* pageLoader) override;

    // Sample values: a text cell shows "Example:", a numeric cell 0.634 (and
    // becomes the sample bar chart cell), a graph cell 30 demonstration values.
    void configureNewMenuBarCell(KVXMenuBarCell& cell) override;
    // The base refresh, then the item order table, then the cell settings
    // again. A topic tree without the monitor group leaves the table empty
    // (logged).
    void completeLaunchSetup() override;

    // "BarSuppressDecimalPlaces": numeric and temperature cells show no
    // fraction digits. The getter reads the stored value.
    bool suppressesDecimalDigits() const;
    void setSuppressesDecimalDigits(bool suppresses);
    // "BarHistoryScaling" in percent: the width factor of history graphs. The
    // getter reads the stored value (0 when absent); the setter stores the
    // value, applies it (0 as 100) and has every topic's strips redrawn.
    std::int64_t barHistoryScale() const;
    void setBarHistoryScale(std::int64_t percent);
    // "BarGraphScaling" in percent: the width factor of bar charts; as above,
    // and the sample bar chart cell measures itself again first.
    std::int64_t barGraphScale() const;
    void setBarGraphScale(std::int64_t percent);

    // Whether the panel lets the user rearrange its items directly; never on
    // this platform, so the order table always takes moves.
    bool isSystemPermittingRearrangementOfItems() const;
    // The notice above the order table; empty where the panel does not
    // rearrange items.
    const std::string& itemOrderNotice() const { return itemOrderNotice_; }

    // The rows of the order table in the current and in the default order.
    const std::vector<ItemDescription>& itemDescriptions() const { return itemDescriptions_; }
    const std::vector<ItemDescription>& itemDefaultDescriptions() const { return itemDefaultDescriptions_; }

    // The last numeric cell placed in one of this page's strips, while that
    // strip still holds it; null otherwise.
    KVXNumericMenuBarCell* sampleBarChartCell() const;

    // Both scales back to 100.
    void setVariableWidthsToDefault();
    // The table back to the default order, then written.
    void setItemDefaultOrder();
    // Asks the agent to rebuild its items in the stored order.
    void updateMenuBarItems();

    // Fills the table from the monitor group (the first top-level topic of
    // the host's tree) and the stored "BarItemOrder": stored names without a
    // topic are dropped, topics the order lacks are appended in tree order,
    // and the result is written at once. Without host topics or without the
    // monitor group it throws std::logic_error and changes nothing.
    void setupItemOrderDescriptions();
    // Writes "BarItemOrder": the class names of the rows in table order.
    void writeItemOrderToPreferences();
    // Applies the three settings to the cell classes again and refreshes the palette.
    void establishMenuBarDefaults();

    // Moves the rows at the indexes (in their relative order) to the gap
    // before `row` (the row count: the end), then writes the order. Refused
    // (false, nothing changes) for no indexes, an index out of range or a row
    // beyond the end.
    bool moveItemRowsToRow(const std::vector<std::size_t>& indexes, std::size_t row);

    // The item order table with its notice and buttons, the digit switch,
    // the two width scales (a stored 0 shows as 100) with their reset
    // button, then the sample strips.
    KVXPageContent pageContent() override;

private:
    // Store the scale and apply it to the cell class.
    void storeBarHistoryScale(std::int64_t percent);
    void storeBarGraphScale(std::int64_t percent);
    void applyBarHistoryScale(std::int64_t percent);
    void applyBarGraphScale(std::int64_t percent);
    std::int64_t storedInteger(std::string_view key) const;

    std::vector<ItemDescription> itemDescriptions_;
    std::vector<ItemDescription> itemDefaultDescriptions_;
    KVXNumericMenuBarCell* sampleBarChartCell_ = nullptr;
    std::string itemOrderNotice_;
};

}  // namespace vantrel
