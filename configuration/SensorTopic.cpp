/*
 * Keeps the sensor page's two fan graph options and its fan-count message. init builds the message
 * from the sensor instrument's fan count, then reads each stored option and passes it through its
 * setter. Each setter stores the value back and tells observers, naming the option by its local
 * key. The page's switches and message read the topic through closures, so they show its state
 * when drawn.
 */
#include "configuration/SensorTopic.h"

#include "foundation/KVXBundle.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXStringFormat.h"
#include "instruments/KVXSensorInstrument.h"

namespace vantrel {

namespace {
constexpr std::string_view kFanMessageFormat = "This computer has %llu monitored cooling fans.";
}  // namespace

SensorTopic::SensorTopic() : MonitorPreviewTopic(std::string(kClassName)) {}

void SensorTopic::init(KVXTopicPageLoader* pageLoader) {
    MonitorPreviewTopic::init(pageLoader);

    // The message first: the page shows it when it hears of the options.
    const auto sensors = KVXSensorInstrument::sharedSensorInstrument();
    // Without a sensor instrument the count is 0, and the message still states it, as "This
    // computer has 0 monitored cooling fans."
    const std::uint64_t fans = sensors ? sensors->numberOfFans() : 0;
    fanEquipmentMessage_ = KVXStringFormat::format(
        KVXServices::current().mainBundle->localizedString(kFanMessageFormat, "", ""), {std::to_string(fans)});

    // An option is on only when it is stored as a number whose value is true; an absent value, or
    // one of any other type, is off.
    const auto flag = [this](std::string_view key) {
        const auto value = storedValueForKey(key);
        return value && value->isNumber() && value->boolValue();
    };
    // Going through the setters writes each value back in its boolean form and tells observers.
    setIsShowingFanSpeedGraphs(flag(kShowFanSpeedGraphsKey));
    setHasFixRangeFanSpeedGraphs(flag(kUseFixRangeFanGraphsKey));
}

void SensorTopic::setIsShowingFanSpeedGraphs(bool showing) {
    isShowingFanSpeedGraphs_ = showing;
    setStoredValueForKey(KVXValue(showing), kShowFanSpeedGraphsKey);
    didChangeProperty(kShowFanSpeedGraphsKey);
}

void SensorTopic::setHasFixRangeFanSpeedGraphs(bool fixed) {
    hasFixRangeFanSpeedGraphs_ = fixed;
    setStoredValueForKey(KVXValue(fixed), kUseFixRangeFanGraphsKey);
    didChangeProperty(kUseFixRangeFanGraphsKey);
}

KVXPageContent SensorTopic::pageContent() {
    KVXPageContent content;
    content.options = {
        KVXPageSwitch{
            .objectName = "showFanSpeedGraphs",
            .title = "Show a history graph of each fan's speed in the menu",
            .key = topicUserDefaultsKeyForKey(kShowFanSpeedGraphsKey),
            .get = [this] { return isShowingFanSpeedGraphs(); },
            .set = [this](bool showing) { setIsShowingFanSpeedGraphs(showing); },
        },
        KVXPageSwitch{
            .objectName = "useFixRangeFanGraphs",
            .title = "Scale fan graphs from zero to the fan's highest speed",
            .key = topicUserDefaultsKeyForKey(kUseFixRangeFanGraphsKey),
            .get = [this] { return hasFixRangeFanSpeedGraphs(); },
            .set = [this](bool fixed) { setHasFixRangeFanSpeedGraphs(fixed); },
        },
        // The fan count is known once the topic has read it.
        KVXPageText{.objectName = "fanEquipmentMessage",
                    .currentText = [this] { return fanEquipmentMessage(); },
                    .wraps = true},
    };
    return content;
}

}  // namespace vantrel
