/*
 * Implements the kind checks and "TOPIC-SUFFIX" key handling for settings, and maps each topic
 * name to the settings stored under it. settingsOfTopic searches a fixed table that pairs
 * catalogue topics with constexpr arrays of pointers to the inline constants. The returned span
 * points into those arrays, which last for the whole program. One setting can sit under several
 * topics, as kShowTopProcesses does for processor and memory.
 */
#include "foundation/KVXSettingsSchema.h"

#include <algorithm>
#include <array>

#include "foundation/KVXTopicCatalogue.h"

namespace vantrel {

bool KVXSetting::accepts(const KVXValue& value) const {
    switch (kind) {
        // A flag accepts any number, not only a bool, so a stored 0 or 1 passes as well.
        case KVXSettingKind::Flag:
        case KVXSettingKind::Number:
            return value.isNumber();
        case KVXSettingKind::List:
            return value.isArray();
        case KVXSettingKind::Text:
            return value.isString();
    }
    return false;
}

std::string KVXSetting::keyForTopic(std::string_view topic) const {
    std::string key;
    key.reserve(topic.size() + 1 + suffix.size());
    // Topic "DiskTopic" with suffix "MonitoredDisks" gives "DiskTopic-MonitoredDisks".
    key.append(topic).append("-").append(suffix);
    return key;
}

bool KVXSetting::isKeyOfTopic(std::string_view key, std::string_view topic) const {
    // The length test makes the prefix, the dash and the suffix cover the whole key.
    // "DiskTopic-MonitoredDisks" (24 characters) matches, while "DiskTopic-XMonitoredDisks" fails
    // on length.
    return key.size() == topic.size() + 1 + suffix.size() && key.starts_with(topic) && key[topic.size()] == '-' &&
           key.ends_with(suffix);
}

KVXSettingKey KVXSettingKey::split(std::string_view key) {
    const auto dash = key.find('-');
    // Only the first dash splits, so the suffix may hold dashes of its own: "A-B-C" gives topic
    // "A" and suffix "B-C".
    if (dash == std::string_view::npos) return {{}, key};
    return {key.substr(0, dash), key.substr(dash + 1)};
}

namespace KVXSettingsSchema {

namespace {

using Catalogue = KVXTopicCatalogue;

// Each array size must equal its number of initialisers, since a larger size would pad the span
// with null pointers.
constexpr std::array<const KVXSetting*, 3> kProcessor{&kShowIndividualCPUs, &kShowTopProcesses, &kShowCPUGraphs};
constexpr std::array<const KVXSetting*, 6> kMemory{&kHandleInactiveAsFree, &kShowTopProcesses, &kShowMemoryBySize,
                                                   &kShowMenuGraph,        &kShowSwapsAsBytes, &kMemoryTerminology};
constexpr std::array<const KVXSetting*, 2> kSensor{&kShowFanSpeedGraphs, &kUseFixRangeFanGraphs};
constexpr std::array<const KVXSetting*, 3> kDisk{&kMonitoredDisks, &kShowOpposedGraphs, &kShowLocallyZoomedGraphs};
constexpr std::array<const KVXSetting*, 6> kNetwork{&kMonitoredNetInterfaces,  &kShowOpposedGraphs,
                                                    &kShowLocallyZoomedGraphs, &kShowReadingsAsBits,
                                                    &kShouldGetWANAddress,     &kWANUpdateInterval};
constexpr std::array<const KVXSetting*, 3> kActivity{&kMonitoredDisks, &kMonitoredNetInterfaces,
                                                     &kUseUpDownNetworkIcons};
constexpr std::array<const KVXSetting*, 2> kFileSystem{&kMonitoredPaths, &kFreeDefinitionMode};
constexpr std::array<const KVXSetting*, 4> kLayout{&kBarSuppressDecimalPlaces, &kBarHistoryScaling, &kBarGraphScaling,
                                                   &kBarItemOrder};
constexpr std::array<const KVXSetting*, 3> kGeneral{&kTemperatureUnit, &kWANProviderCode, &kMemoryDisplayMode};

struct TopicSettings {
    std::string_view topic;
    std::span<const KVXSetting* const> settings;
};

// A topic missing from this table, like an unknown name, gets an empty span.
constexpr TopicSettings kTopics[] = {
    {Catalogue::kProcessorTopic, kProcessor},   {Catalogue::kMemoryTopic, kMemory},
    {Catalogue::kSensorTopic, kSensor},         {Catalogue::kDiskTopic, kDisk},
    {Catalogue::kNetworkTopic, kNetwork},       {Catalogue::kActivityTopic, kActivity},
    {Catalogue::kFileSystemTopic, kFileSystem}, {Catalogue::kMenuBarLayoutTopic, kLayout},
    {Catalogue::kPreferencesTopic, kGeneral},
};

}  // namespace

std::span<const KVXSetting* const> settingsOfTopic(std::string_view topic) {
    // A linear search on the topic field; the first matching row wins.
    const auto found = std::ranges::find(kTopics, topic, &TopicSettings::topic);
    return found == std::end(kTopics) ? std::span<const KVXSetting* const>() : found->settings;
}

}  // namespace KVXSettingsSchema

}  // namespace vantrel
