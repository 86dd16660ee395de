/*
 * Reads one processor temperature and every fan speed from the system management controller, and
 * keeps the fans as dictionaries that are updated in place. Construction calls chooseSensors,
 * which picks the first candidate temperature key whose value is positive and builds one
 * dictionary for each fan whose speed key reads as a number. collectNewSample starts the hot-plug
 * listening on its first call and asks the controller (or, when there is none yet, the transport)
 * whether the keys changed. When they did, it chooses the sensors again and raises the generation,
 * then calls sample. sample counts failed reads for each value, so one missed read keeps the last
 * value.
 */
#include "instruments/KVXSensorInstrument.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <utility>

#include "foundation/KVXLog.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXSources.h"
#include "instruments/KVXSystemManagementController.h"

namespace vantrel {

namespace {

// The controller's fans are numbered by one character each: 0-9, then A-Z.
constexpr std::uint64_t kMaximumFanCount = 36;
// MaxRPM given to a fan whose "F?Mx" key gives no number.
constexpr double kUnknownMaximumRPM = 10000.0;

// Index 9 gives '9', 10 gives 'A' and 35 gives 'Z'. Callers keep the index below kMaximumFanCount.
char fanIndexCharacter(std::uint64_t index) {
    return index < 10 ? static_cast<char>('0' + index) : static_cast<char>('A' + (index - 10));
}

// The pattern's "{}" takes the fan character, so fanKey("F{}Ac", 11) gives "FBAc". fmt::runtime is
// needed because the pattern is not a compile-time string.
std::string fanKey(const char* pattern, std::uint64_t index) {
    return fmt::format(fmt::runtime(pattern), fanIndexCharacter(index));
}

// "  Left \n" gives "Left". Empty or whitespace-only text gives an empty string.
std::string trimmed(std::string_view text) {
    constexpr std::string_view kWhiteSpace = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kWhiteSpace);
    return std::string(text.substr(first, last - first + 1));
}

const KVXValue* member(const KVXDictionary& dictionary, std::string_view key) { return KVXFind(dictionary, key); }

}  // namespace

// The delegating constructor has already chosen the sensors. The flag matters only later, when
// collectNewSample may take the shared controller that was missing at start.
KVXSensorInstrument::KVXSensorInstrument() : KVXSensorInstrument(KVXSystemManagementController::controller()) {
    usesSharedController_ = true;
}

KVXSensorInstrument::KVXSensorInstrument(std::shared_ptr<KVXSystemManagementController> controller)
    : smc_(std::move(controller)), mainProcessorTemperature_(undefinedSensorValue()) {
    chooseSensors();
}

KVXSensorInstrument::~KVXSensorInstrument() = default;

// Every earlier choice is cleared first, so keys the controller lost leave no stale fans. With no
// controller there is then no key and no fan.
void KVXSensorInstrument::chooseSensors() {
    temperatureAccessKey_.reset();
    fanDescriptions_.clear();
    fanFailures_.clear();
    temperatureFailures_ = 0;
    if (!smc_) return;
    temperatureAccessKey_ = bestAccessKeyForMainCPUTemperatureMonitoring();
    // Without a key, sample never writes the temperature, so the old reading is cleared here.
    if (!temperatureAccessKey_) mainProcessorTemperature_ = undefinedSensorValue();

    std::optional<KVXValue> fanCount = smc_->valueForPropertyWithKey("FNum");
    // With no number of fans there are no fans, and fanFailures_ stays as empty as
    // fanDescriptions_.
    if (!fanCount || !fanCount->isNumber()) return;
    const std::int64_t count = fanCount->integerValue();
    // The count is signed, so a negative count runs no iteration.
    for (std::int64_t signedIndex = 0; signedIndex < count; ++signedIndex) {
        const auto index = static_cast<std::uint64_t>(signedIndex);
        // A fan past 'Z' cannot be named by one character. The loop stops there and keeps fans 0
        // to 35.
        if (index >= kMaximumFanCount) {
            KVXLog::write(fmt::format("{}: cannot handle fan with index {}.\n", className(), index));
            break;
        }
        // The default identifier is the one-based number (fan 0 is "1"). A non-empty
        // "SMCFanFunction" string replaces it.
        std::string identifier = fmt::format("{}", index + 1);
        std::optional<KVXValue> descriptor = smc_->valueForPropertyWithKey(fanKey("F{}ID", index));
        if (descriptor && descriptor->isDictionary()) {
            const KVXValue* function = descriptor->find("SMCFanFunction");
            if (function && function->isString() && !function->stringValue().empty())
                identifier = function->stringValue();
        }
        identifier = trimmed(identifier);

        const std::string speedKey = fanKey("F{}Ac", index);
        std::optional<KVXValue> speed = smc_->valueForPropertyWithKey(speedKey);
        // A fan whose speed gives no number is skipped, so description indices can differ from
        // controller indices. If F1Ac fails, controller fan 2 becomes description 1 and still has
        // identifier "3".
        if (!speed || !speed->isNumber()) continue;
        std::optional<KVXValue> maximum = smc_->valueForPropertyWithKey(fanKey("F{}Mx", index));
        const double maxRPM = maximum && maximum->isNumber() ? maximum->doubleValue() : kUnknownMaximumRPM;

        fanDescriptions_.push_back(KVXDictionary{{"SMCAccessKey", KVXValue(speedKey)},
                                                 {"Identifier", KVXValue(identifier)},
                                                 {"RPMValue", KVXValue(speed->doubleValue())},
                                                 {"MaxRPM", KVXValue(maxRPM)}});
    }
    // One failure counter per kept fan. sample indexes both vectors with the same i.
    fanFailures_.assign(fanDescriptions_.size(), 0);
}

void KVXSensorInstrument::listenToHotPlugHints() {
    // The flag is set before the checks, so a missing source or run loop is not tried again on
    // later samples.
    if (isListening_) return;
    isListening_ = true;
    const auto& hints = KVXSources::current().hotPlugEvents;
    const auto& runLoop = KVXServices::current().runLoop;
    if (!hints || !runLoop) return;
    // The hint only marks the next sample's rescan: a burst of hints costs one.
    hotPlugListening_ = hints->listen(runLoop, [this](std::string_view kind) {
        if (kind == KVXHotPlugEventSource::kSensorKind) rescanPending_ = true;
    });
}

std::shared_ptr<KVXSensorInstrument> KVXSensorInstrument::sharedSensorInstrument() {
    // builtFor is compared by pointer identity. A different transport gets a new instance, and the
    // old one lives on only in the hands of those still holding it.
    static std::shared_ptr<KVXSensorInstrument> instance;
    static std::shared_ptr<KVXSensorTransport> builtFor;
    const std::shared_ptr<KVXSensorTransport>& transport = KVXSources::current().sensorTransport;
    if (!instance || builtFor != transport) {
        builtFor = transport;
        instance = std::make_shared<KVXSensorInstrument>();
    }
    return instance;
}

double KVXSensorInstrument::undefinedSensorValue() { return std::numeric_limits<double>::min(); }

double KVXSensorInstrument::fahrenheitFromCelsius(double celsius) { return celsius * 9.0 / 5.0 + 32.0; }

double KVXSensorInstrument::kelvinFromCelsius(double celsius) { return celsius + 273.15; }

void KVXSensorInstrument::collectNewSample() {
    listenToHotPlugHints();
    // The pending rescan is used by this sample, whichever branch runs.
    const bool rescan = std::exchange(rescanPending_, false);
    // Only an instrument built over the shared controller can gain one later. One constructed with
    // a null controller never reads sensors.
    if (!smc_ && rescan && usesSharedController_) {
        // No controller at start (a machine without any sensor device): the
        // device that came may give one.
        const auto& transport = KVXSources::current().sensorTransport;
        if (transport && transport->refreshKeys(true)) smc_ = KVXSystemManagementController::controller();
        if (smc_) {
            chooseSensors();
            ++sensorListGeneration_;
        }
    } else if (smc_ && smc_->refreshAvailableKeys(rescan)) {
        chooseSensors();
        ++sensorListGeneration_;
    }
    sample();
}

// The counter stops at the limit, so a long outage cannot overflow it. Failures go 0→1 (false),
// 1→2 (false), 2→3 (true), and then stay at 3 (true).
bool KVXSensorInstrument::countFailure(unsigned& failures) {
    if (failures < kFailuresBeforeUndefined) ++failures;
    return failures >= kFailuresBeforeUndefined;
}

void KVXSensorInstrument::sample() const {
    if (!smc_) return;
    // An empty key is never read.
    if (temperatureAccessKey_ && !temperatureAccessKey_->empty()) {
        std::optional<KVXValue> temperature = smc_->valueForPropertyWithKey(*temperatureAccessKey_);
        if (temperature && temperature->isNumber()) {
            temperatureFailures_ = 0;
            const double celsius = temperature->doubleValue();
            // A reading of zero or below counts as no temperature. It still resets the failure
            // count, because a number was read.
            mainProcessorTemperature_ = celsius > 0 ? celsius : undefinedSensorValue();
        } else if (countFailure(temperatureFailures_)) {
            mainProcessorTemperature_ = undefinedSensorValue();
        }
    }
    for (std::size_t i = 0; i < fanDescriptions_.size(); ++i) {
        KVXDictionary& fan = fanDescriptions_[i];
        const KVXValue* key = member(fan, "SMCAccessKey");
        // A description without an access key counts as a failed read for that fan.
        std::optional<KVXValue> speed = key ? smc_->valueForPropertyWithKey(key->stringValue()) : std::nullopt;
        if (speed && speed->isNumber()) {
            fanFailures_[i] = 0;
            fan["RPMValue"] = KVXValue(speed->doubleValue());
        } else if (countFailure(fanFailures_[i])) {
            fan["RPMValue"] = KVXValue(undefinedSensorValue());
        }
    }
}

// An index past the last fan gives undefinedSensorValue(), and so does a description lacking
// "RPMValue".
double KVXSensorInstrument::roundsPerMinuteForFanAtIndex(std::uint64_t index) const {
    if (index >= numberOfFans()) return undefinedSensorValue();
    const KVXValue* rpm = member(fanDescriptions_[index], "RPMValue");
    return rpm ? rpm->doubleValue() : undefinedSensorValue();
}

double KVXSensorInstrument::maxSpecifiedRoundsPerMinuteForFanAtIndex(std::uint64_t index) const {
    if (index >= numberOfFans()) return undefinedSensorValue();
    const KVXValue* rpm = member(fanDescriptions_[index], "MaxRPM");
    return rpm ? rpm->doubleValue() : undefinedSensorValue();
}

std::optional<std::string> KVXSensorInstrument::locationIdentifierForFanAtIndex(std::uint64_t index) const {
    if (index >= numberOfFans()) return std::nullopt;
    const KVXValue* identifier = member(fanDescriptions_[index], "Identifier");
    return identifier ? std::optional<std::string>(identifier->stringValue()) : std::nullopt;
}

// The candidates are tried in this order. An earlier key that is present but reads zero falls
// through to the later ones.
std::optional<std::string> KVXSensorInstrument::bestAccessKeyForMainCPUTemperatureMonitoring() const {
    if (!smc_ || smc_->availableKeys().empty()) return std::nullopt;
    for (const char* candidate : {"TC0D", "TCAD", "TC0H", "TC0P"}) {
        if (smc_->availableKeys().contains(candidate) && hasAcceptableTemperatureValueForSMCKey(candidate))
            return std::string(candidate);
    }
    return std::nullopt;
}

bool KVXSensorInstrument::hasAcceptableTemperatureValueForSMCKey(const std::string& key) const {
    if (key.empty() || !smc_) return false;
    // trunc rejects any reading below one degree: 0.7 truncates to 0.
    std::optional<KVXValue> value = smc_->valueForPropertyWithKey(key);
    // NaN compares false, so it is not acceptable either.
    return value && value->isNumber() && std::trunc(value->doubleValue()) > 0;
}

std::string KVXSensorInstrument::description() const {
    // Sampling first makes the text show fresh readings, and this changes the mutable members
    // although the method is const.
    sample();
    std::string text = fmt::format("<{}>: Temp: Selected access Key '{}' value: {:f} Fans: {}\n", className(),
                                   temperatureAccessKey_.value_or("(null)"), mainProcessorTemperature_, numberOfFans());
    for (std::size_t i = 0; i < fanDescriptions_.size(); ++i)
        text += fmt::format("\t{}: {}\n", i, KVXValue(fanDescriptions_[i]).description());
    return text;
}

}  // namespace vantrel
