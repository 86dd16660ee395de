#pragma once

// One representative processor temperature and the speed of every fan, read
// from the system management controller. The temperature key and the fans are
// chosen at construction, and again when the controller's keys change: each
// sample first has the controller look at its sensors (a full rescan after
// the platform's hot-plug hints named the sensors, KVXHotPlugEventSource::
// kSensorKind, which the instrument listens to from its first sample on),
// then re-reads the values (through the controller's one-second cache). A
// reading that gives no number keeps its last value for two samples and is
// undefined from the third on, until a number is read again.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/KVXValue.h"
#include "instruments/KVXHotPlugEventSource.h"
#include "instruments/KVXSystemInstrument.h"

namespace vantrel {

class KVXSystemManagementController;

class KVXSensorInstrument : public KVXSystemInstrument {
public:
    // Over the shared controller.
    KVXSensorInstrument();
    // Over `controller`; null: a machine without one (no temperature, no fans).
    explicit KVXSensorInstrument(std::shared_ptr<KVXSystemManagementController> controller);
    ~KVXSensorInstrument() override;

    // Created on first use over the shared controller, and never released
    // while the installed sensor transport stays (a test installing another
    // one gets an instrument over it).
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
    // Counts the times the temperature key and the fans were chosen again
    // (0 for the choice at construction): a user of the fan indices takes
    // the new list when it changes.
    std::uint64_t sensorListGeneration() const { return sensorListGeneration_; }

    std::optional<std::string> bestAccessKeyForMainCPUTemperatureMonitoring() const;
    bool hasAcceptableTemperatureValueForSMCKey(const std::string& key) const;

private:
    // Chooses the temperature key and the fans from the controller's keys.
    void chooseSensors();
    // Listens to the hot-plug hints, once.
    void listenToHotPlugHints();
    // Reads the temperature and the fan speeds; description() samples too, so
    // the readings below change under a const instrument.
    void sample() const;
    // A reading that gave no number: counts the failure and tells whether the
    // value is now undefined (the third failure in a row).
    static bool countFailure(unsigned& failures);

    // Failed samples in a row after which a reading is undefined.
    static constexpr unsigned kFailuresBeforeUndefined = 3;

    std::shared_ptr<KVXSystemManagementController> smc_;
    std::optional<std::string> temperatureAccessKey_;
    mutable double mainProcessorTemperature_;
    mutable std::vector<KVXDictionary> fanDescriptions_;
    mutable unsigned temperatureFailures_ = 0;
    mutable std::vector<unsigned> fanFailures_;  // per fan description
    std::uint64_t sensorListGeneration_ = 0;
    // Built over the shared controller, which may come later when there was
    // none at start.
    bool usesSharedController_ = false;
    // A hint named the sensors since the last sample.
    bool rescanPending_ = false;
    bool isListening_ = false;
    // Last: the hints stop before the members they reach go.
    std::unique_ptr<KVXHotPlugEventSource::Listening> hotPlugListening_;
};

}  // namespace vantrel
