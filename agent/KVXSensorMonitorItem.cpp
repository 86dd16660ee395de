#include "agent/KVXSensorMonitorItem.h"

#include <array>
#include <cmath>

#include "agent/KVXGraphMenuView.h"
#include "agent/KVXTextPairView.h"
#include "foundation/KVXBundle.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXStringFormat.h"
#include "instruments/KVXSensorInstrument.h"
#include "menubar/KVXColor.h"
#include "menubar/KVXFont.h"
#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXMenu.h"
#include "menubar/KVXMenuBarView.h"
#include "menubar/KVXTemperatureMenuBarCell.h"
#include "menubar/KVXTextMenuBarCell.h"

namespace vantrel {

namespace {
constexpr double kStandardFontSize = 14.0;
constexpr std::uint64_t kGraphCapacity = 30;
// What a fan row shows for a speed that could not be read.
constexpr std::string_view kNoReading = "---";

KVXNumberFormatter makeRevFormatter() {
    KVXNumberFormatter formatter(KVXNumberFormatter::Style::Decimal);
    formatter.setFormatWidth(5);
    formatter.setMaximumFractionDigits(0);
    return formatter;
}

// A value the sensors actually read: not the marker of a missing reading, and
// a number a graph or a formatter can take.
bool isReading(double value) {
    return value != KVXSensorInstrument::undefinedSensorValue() && std::isfinite(value) && value >= 0;
}
}  // namespace

KVXSensorMonitorItem::KVXSensorMonitorItem() : KVXSensorMonitorItem(KVXSensorInstrument::sharedSensorInstrument()) {}

KVXSensorMonitorItem::KVXSensorMonitorItem(std::shared_ptr<KVXSensorInstrument> sensors)
    : revFormatter_(makeRevFormatter()) {
    if (sensors) {
        fanCount_ = sensors->numberOfFans();
        const auto& key = sensors->temperatureAccessKey();
        hasTemperatureSensor_ = key && !key->empty();
        mutableMonitorInstruments().push_back(std::move(sensors));
    }
    fanViews_.resize(fanCount_);
    fanGraphs_.resize(fanCount_);
    setHasChangedInstruments(true);
}

KVXSensorMonitorItem::~KVXSensorMonitorItem() = default;

std::shared_ptr<KVXSensorInstrument> KVXSensorMonitorItem::sensorInstrument() const {
    if (monitorInstruments().empty()) return nullptr;
    return std::dynamic_pointer_cast<KVXSensorInstrument>(monitorInstruments()[0]);
}

void KVXSensorMonitorItem::customizeNewMenuBarCell(KVXMenuBarCell& cell) {
    visitCell(cell, {.text = [](KVXTextMenuBarCell& text) { text.setStringValue("TMP"); },
                     .graph =
                         [](KVXGraphMenuBarCell& graph) {
                             graph.setCapacity(kGraphCapacity);
                             graph.setZoomsLocally(true);
                         }});
}

void KVXSensorMonitorItem::handleChangeOfUserDefaultWithKeyValue(const std::string& key, const KVXValue& value) {
    using Item = KVXSensorMonitorItem;
    static constexpr std::array<SettingRoute<Item>, 2> kSettings{{
        {&KVXSettingsSchema::kShowFanSpeedGraphs,
         [](Item& item, const KVXValue& value) { item.setShowsFanSpeedGraphs(value.boolValue()); }},
        {&KVXSettingsSchema::kUseFixRangeFanGraphs,
         [](Item& item, const KVXValue& value) { item.setHasFixRangeFanSpeedGraphs(value.boolValue()); }},
    }};
    if (!applySetting(*this, kSettings, key, value)) KVXMonitorItem::handleChangeOfUserDefaultWithKeyValue(key, value);
}

void KVXSensorMonitorItem::setShowsFanSpeedGraphs(bool shows) {
    showsFanSpeedGraphs_ = shows;
    rebuildMenu();
}

void KVXSensorMonitorItem::setHasFixRangeFanSpeedGraphs(bool fixed) {
    hasFixRangeFanSpeedGraphs_ = fixed;
    rebuildMenu();
}

std::optional<std::string> KVXSensorMonitorItem::localizedNameOfFanAtIndex(std::uint64_t index) const {
    if (index >= fanCount_) return std::nullopt;
    auto sensors = sensorInstrument();
    if (!sensors) return std::nullopt;
    const std::optional<std::string> identifier = sensors->locationIdentifierForFanAtIndex(index);
    if (!identifier || identifier->empty()) return std::nullopt;
    // Fan labels are free text from the drivers: only those the table names
    // are translated, whether or not their translation differs from the label.
    const auto& bundle = KVXServices::current().mainBundle;
    if (bundle)
        if (auto name = bundle->localizedStringIfPresent(*identifier, kFanLocationsTable)) return name;
    return KVXStringFormat::format(localized("Fan '%@'"), {*identifier});
}

std::weak_ptr<KVXTextPairView> KVXSensorMonitorItem::viewForFanAtIndex(std::uint64_t index) const {
    return index < fanCount_ ? fanViews_[index] : std::weak_ptr<KVXTextPairView>();
}

KVXGraphMenuView* KVXSensorMonitorItem::graphForFanAtIndex(std::uint64_t index) const {
    return index < fanCount_ ? fanGraphs_[index].get() : nullptr;
}

void KVXSensorMonitorItem::createMenuItemsInMenu(KVXMenu& menu) {
    auto title = addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(localized("Fan Revs"), std::nullopt, &menu);
    title->setLeftFont(KVXFont::boldSystemFontOfSize(kStandardFontSize));
    title->setLeftColor(KVXColor::systemColor(KVXSystemColor::Text));

    absenceViews_.clear();
    auto absence = [&](std::string_view text) {
        absenceViews_.push_back(
            addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(localized(text), std::nullopt, &menu));
    };
    if (fanCount_ == 0)
        absence(hasTemperatureSensor_ ? "No fan sensors were found." : "No temperature or fan sensors were found.");

    auto sensors = sensorInstrument();
    for (std::uint64_t i = 0; i < fanCount_; ++i) {
        fanViews_[i] = addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(localizedNameOfFanAtIndex(i),
                                                                                 std::nullopt, &menu);
        if (!showsFanSpeedGraphs_) {
            fanGraphs_[i].reset();  // its history goes with it
            continue;
        }
        if (!fanGraphs_[i]) {
            auto graph = std::make_shared<KVXGraphMenuView>(KVXRect(0, 0, 100, 40));
            graph->setWidthSizable(true);
            graph->setHorizontalOffsets(20);
            graph->setCapacity(kGraphCapacity);
            fanGraphs_[i] = graph;
        }
        // A maximum below one revolution per minute (a fan that names none
        // usefully) gives no range: such a graph scales to its content.
        const double maximum = sensors ? sensors->maxSpecifiedRoundsPerMinuteForFanAtIndex(i) : 0;
        if (hasFixRangeFanSpeedGraphs_ && isReading(maximum) && maximum >= 1.0)
            fanGraphs_[i]->setFixedRangeWithMinimumMaximum(0, maximum);
        else
            fanGraphs_[i]->setZoomsLocally(true);
        menu.addItem(KVXMenuItem::itemWithView(fanGraphs_[i]));
    }
    if (fanCount_ > 0 && !hasTemperatureSensor_) absence("No temperature sensor was found.");

    menu.addItem(KVXMenuItem::separatorItem());
    KVXMonitorItem::createMenuItemsInMenu(menu);
}

std::string KVXSensorMonitorItem::speedText(double roundsPerMinute) const {
    if (!isReading(roundsPerMinute)) return std::string(kNoReading);
    return KVXStringFormat::format(localized("%@ RPM"), {revFormatter_.stringFromNumber(roundsPerMinute)});
}

void KVXSensorMonitorItem::updateInterfaceMenuBarMenuItems(bool menuBar, bool menuItems) {
    auto sensors = sensorInstrument();
    const double temperature =
        sensors ? sensors->mainProcessorTemperature() : KVXSensorInstrument::undefinedSensorValue();
    {
        // Written as the strip's thermometer writes it, in the chosen unit.
        KVXTemperatureMenuBarCell thermometer;
        thermometer.setCentigradeValue(isReading(temperature) ? temperature
                                                              : KVXTemperatureMenuBarCell::kMissingReading);
        setItemSummary("TEMP", thermometer.compactText(), std::nullopt, "Temperature: %@", {thermometer.plainText()});
    }

    if (menuBar && menuBarView()) {
        // Temperature cells show their placeholder for a missing reading; a
        // graph would draw it as 0 degrees, so it gets no sample then.
        forEachCell({.graph =
                         [&](KVXGraphMenuBarCell& graph) {
                             if (isReading(temperature)) graph.addNewValue(temperature);
                         },
                     .other =
                         [&](KVXMenuBarCell& cell) {
                             if (auto* thermometer = dynamic_cast<KVXTemperatureMenuBarCell*>(&cell))
                                 thermometer->setCentigradeValue(temperature);
                         }});
        menuBarView()->refreshCells();
    }

    // The graphs keep their history whether or not the menu is open. Their
    // points come from the sampling tick only (menuBar true): opening the
    // menu or rebuilding it refreshes the rows and must not add a point. A
    // speed that could not be read would draw as a stopped fan.
    for (std::uint64_t i = 0; menuBar && i < fanCount_ && sensors; ++i) {
        const double speed = sensors->roundsPerMinuteForFanAtIndex(i);
        if (fanGraphs_[i] && isReading(speed)) fanGraphs_[i]->addNewValue(speed);
    }

    if (!menuItems || !isMenuVisible()) return;
    for (std::uint64_t i = 0; i < fanCount_ && sensors; ++i)
        if (auto row = fanViews_[i].lock())
            row->setRightStringValue(speedText(sensors->roundsPerMinuteForFanAtIndex(i)));
    adjustMenuWidthForNeededWidth(widestRow(absenceViews_, widestRow(fanViews_)));
}

}  // namespace vantrel
