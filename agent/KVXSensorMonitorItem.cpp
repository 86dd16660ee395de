#include "agent/KVXSensorMonitorItem.h"

#include <array>
#include <cmath>

#include <fmt/format.h>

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

// A fan label in one spelling: ASCII letters in lower case, "_" and "-" as
// blanks, runs of blanks as one, none at the ends.
std::string foldedFanLabel(std::string_view label) {
    std::string folded;
    for (char c : label) {
        if (c == '_' || c == '-' || c == ' ' || c == '\t') {
            if (!folded.empty() && folded.back() != ' ') folded += ' ';
        } else {
            folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    if (!folded.empty() && folded.back() == ' ') folded.pop_back();
    return folded;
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
    readSensorList(sensors.get());
    if (sensors) mutableMonitorInstruments().push_back(std::move(sensors));
    fanViews_.resize(fanCount_);
    fanGraphs_.resize(fanCount_);
    setHasChangedInstruments(true);
}

void KVXSensorMonitorItem::readSensorList(const KVXSensorInstrument* sensors) {
    fanCount_ = sensors ? sensors->numberOfFans() : 0;
    const auto* key = sensors ? &sensors->temperatureAccessKey() : nullptr;
    hasTemperatureSensor_ = key && *key && !(*key)->empty();
    sensorListGeneration_ = sensors ? sensors->sensorListGeneration() : 0;
    fanIdentifiers_.clear();
    for (std::uint64_t i = 0; i < fanCount_; ++i)
        fanIdentifiers_.push_back(sensors->locationIdentifierForFanAtIndex(i));
}

void KVXSensorMonitorItem::followSensorList() {
    auto sensors = sensorInstrument();
    if (!sensors || sensors->sensorListGeneration() == sensorListGeneration_) return;
    const std::vector<std::optional<std::string>> previousIdentifiers = fanIdentifiers_;
    std::vector<std::shared_ptr<KVXGraphMenuView>> previousGraphs = std::move(fanGraphs_);
    readSensorList(sensors.get());
    // A graph goes with the fan of its identifier, wherever the fan is now.
    fanGraphs_.assign(fanCount_, nullptr);
    for (std::uint64_t i = 0; i < fanCount_; ++i)
        for (std::size_t j = 0; j < previousIdentifiers.size(); ++j)
            if (previousGraphs[j] && previousIdentifiers[j] == fanIdentifiers_[i]) {
                fanGraphs_[i] = std::move(previousGraphs[j]);
                break;
            }
    fanViews_.assign(fanCount_, {});
    writeDiagnostic(fmt::format("{}: the sensors changed: {} fans, {} temperature.\n", className(), fanCount_,
                                hasTemperatureSensor_ ? "a" : "no"));
    rebuildMenu();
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
    // Drivers spell one name in several ways ("CPU_FAN", "cpu_fan", "CPU Fan"):
    // a label the table lacks is matched without regard to case, and with
    // "_" and "-" read as blanks.
    const auto& bundle = KVXServices::current().mainBundle;
    if (bundle) {
        if (auto name = bundle->localizedStringIfPresent(*identifier, kFanLocationsTable)) return name;
        const std::string folded = foldedFanLabel(*identifier);
        for (const auto& [key, name] : bundle->localizedTable(kFanLocationsTable))
            if (name.isString() && foldedFanLabel(key) == folded) return name.stringValue();
    }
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
    followSensorList();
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
