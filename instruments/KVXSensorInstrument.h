#pragma once

// One representative processor temperature and the speed of every fan, read
// from the system management controller. The temperature key and the fans are
// chosen once at construction; each sample re-reads their values (through the
// controller's one-second cache).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/KVXValue.h"
#include "instruments/KVXSystemInstrument.h"

namespace vantrel {

class KVXSystemManagementController;

class KVXSensorInstrument : public KVXSystemInstrument {
public:
    // Over the shared controller.
    KVXSensorInstrument();
    // Over `controller`; null: a machine without one (no temperature, no fans).
    explicit KVXSensorInstrument(std::shared_ptr<KVXSystemManagementController> controller);

    // Created on first use, never released.
    static std::shared_ptr<KVXSensorInstrument> sharedSensorInstrument();

    // The absence of a reading: the smallest positive normalized double.
    static double undefinedSensorValue();
    static double fahrenheitFromCelsius(double celsius);
    static double kelvinFromCelsius(double celsius);

    void collectNewSample() override;
    std::string description() const override;
    std::string_view className() const override { return "KVXSensorInstrument"; }

    const std::shared_ptr<KVXSystemManagementController>& smc() const { return smc_; }
    // Degrees Celsius, or undefinedSensorValue().
    double mainProcessorTemperature() const { return mainProcessorTemperature_; }
    const std::optional<std::string>& temperatureAccessKey() const { return temperatureAccessKey_; }
    std::uint64_t numberOfFans() const { return fanDescriptions_.size(); }
    // Revolutions per minute, or undefinedSensorValue() past the last fan.
    double roundsPerMinuteForFanAtIndex(std::uint64_t index) const;
    double maxSpecifiedRoundsPerMinuteForFanAtIndex(std::uint64_t index) const;
    std::optional<std::string> locationIdentifierForFanAtIndex(std::uint64_t index) const;
    // {"SMCAccessKey", "Identifier", "RPMValue", "MaxRPM"} per fan, in fan order.
    const std::vector<KVXDictionary>& fanDescriptions() const { return fanDescriptions_; }

    std::optional<std::string> bestAccessKeyForMainCPUTemperatureMonitoring() const;
    bool hasAcceptableTemperatureValueForSMCKey(const std::string& key) const;

private:
    std::shared_ptr<KVXSystemManagementController> smc_;
    std::optional<std::string> temperatureAccessKey_;
    double mainProcessorTemperature_;
    std::vector<KVXDictionary> fanDescriptions_;
};

}  // namespace vantrel
