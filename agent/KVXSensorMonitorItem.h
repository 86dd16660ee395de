#pragma once

// The sensor item: the main processor's temperature in the strip (temperature
// cells, graphs), and a menu with the speed of every fan, each optionally
// with a history graph. Samples every 5 seconds. A machine without a
// temperature sensor or without fans says so in the menu. When the sensors
// change (a fan begins to turn, a sensor device comes or goes) the menu
// takes the new list at the next sample; a graph stays with its fan.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/KVXMonitorItem.h"
#include "foundation/KVXNumberFormatter.h"

namespace vantrel {

class KVXGraphMenuView;
class KVXSensorInstrument;
class KVXTextPairView;

class KVXSensorMonitorItem : public KVXMonitorItem {
public:
    static constexpr double kDefaultMonitoringInterval = 5.0;
    // The localization table naming fans by the identifiers the sensors give.
    static constexpr std::string_view kFanLocationsTable = "FanLocations";

    // Over the shared sensor instrument, or a given one (tests); null reads
    // as a machine without sensors.
    KVXSensorMonitorItem();
    explicit KVXSensorMonitorItem(std::shared_ptr<KVXSensorInstrument> sensors);
    ~KVXSensorMonitorItem() override;

    static double defaultMonitoringInterval() { return kDefaultMonitoringInterval; }
    std::string_view className() const override { return "KVXSensorMonitorItem"; }

    void customizeNewMenuBarCell(KVXMenuBarCell& cell) override;
    void updateInterfaceMenuBarMenuItems(bool menuBar, bool menuItems) override;
    void handleChangeOfUserDefaultWithKeyValue(const std::string& key, const KVXValue& value) override;
    void createMenuItemsInMenu(KVXMenu& menu) override;

    // Both rebuild the menu, also when the value does not change.
    bool showsFanSpeedGraphs() const { return showsFanSpeedGraphs_; }
    void setShowsFanSpeedGraphs(bool shows);
    bool hasFixRangeFanSpeedGraphs() const { return hasFixRangeFanSpeedGraphs_; }
    void setHasFixRangeFanSpeedGraphs(bool fixed);

    // Read at creation and again when the instrument chose its sensors anew.
    std::uint64_t fanCount() const { return fanCount_; }
    // Whether the sensors have a temperature to show (read as the fans are).
    bool hasTemperatureSensor() const { return hasTemperatureSensor_; }
    std::shared_ptr<KVXSensorInstrument> sensorInstrument() const;

    // The fan's name from the "FanLocations" table, or "Fan '%@'" with its
    // identifier when the table has no entry for it; none past the last fan
    // or for a fan without identifier.
    std::optional<std::string> localizedNameOfFanAtIndex(std::uint64_t index) const;

    // The fan's row in the menu (empty before the menu is built).
    std::weak_ptr<KVXTextPairView> viewForFanAtIndex(std::uint64_t index) const;
    // The fan's speed graph while graphs are shown, else null.
    KVXGraphMenuView* graphForFanAtIndex(std::uint64_t index) const;

private:
    // Reads the fan count and the temperature's presence from the instrument.
    void readSensorList(const KVXSensorInstrument* sensors);
    // Takes the instrument's new list of sensors, if it has one, and rebuilds
    // the menu for it.
    void followSensorList();
    // The speed text of a fan row: "%@ RPM", or "---" without a reading.
    std::string speedText(double roundsPerMinute) const;

    std::vector<std::weak_ptr<KVXTextPairView>> fanViews_;
    std::vector<std::shared_ptr<KVXGraphMenuView>> fanGraphs_;
    // The lines saying which sensors were not found.
    std::vector<std::weak_ptr<KVXTextPairView>> absenceViews_;
    bool showsFanSpeedGraphs_ = false;
    bool hasFixRangeFanSpeedGraphs_ = false;
    bool hasTemperatureSensor_ = false;
    std::uint64_t fanCount_ = 0;
    // The instrument's list of sensors the menu shows, and its fans' identifiers.
    std::uint64_t sensorListGeneration_ = 0;
    std::vector<std::optional<std::string>> fanIdentifiers_;
    KVXNumberFormatter revFormatter_;
};

}  // namespace vantrel
