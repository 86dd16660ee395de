#pragma once

// The settings the configuration window writes and the agent follows, each
// once: the end of its key, the kind of value it holds and what an absent
// value means. A topic's settings are stored as "TOPIC-SUFFIX"
// ("DiskTopic-MonitoredDisks"); both programs name the constants below, so a
// key is spelt in this one place.

#include <span>
#include <string>
#include <string_view>

#include "foundation/KVXValue.h"

namespace vantrel {

// The kind of value a setting holds, as the agent accepts it: a flag or a
// number is any number value (a bool answers as one), a list an array, a text
// a string.
enum class KVXSettingKind { Flag, Number, List, Text };

struct KVXSetting {
    std::string_view suffix;
    KVXSettingKind kind;
    // Flags and numbers: what an absent value reads as. Lists read as empty
    // and texts as empty when absent.
    double defaultNumber = 0;

    // Whether the value has the kind the setting holds.
    bool accepts(const KVXValue& value) const;
    // The stored key of the setting for the topic: "TOPIC-SUFFIX".
    std::string keyForTopic(std::string_view topic) const;
    // Whether `key` is this setting of `topic`, the whole of it.
    bool isKeyOfTopic(std::string_view key, std::string_view topic) const;
};

// A stored key taken apart at its first '-': "DiskTopic-MonitoredDisks" is
// the topic "DiskTopic" and the suffix "MonitoredDisks"; a key without '-'
// has no topic and is all suffix.
struct KVXSettingKey {
    std::string_view topic;
    std::string_view suffix;

    static KVXSettingKey split(std::string_view key);
};

namespace KVXSettingsSchema {

using Kind = KVXSettingKind;

// Every monitor topic.
inline constexpr KVXSetting kIsActive{"IsActive", Kind::Flag};
inline constexpr KVXSetting kMenuBarConfiguration{"MenuBarConfiguration", Kind::List};

// Processor.
inline constexpr KVXSetting kShowIndividualCPUs{"ShowIndividualCPUs", Kind::Flag};
inline constexpr KVXSetting kShowCPUGraphs{"ShowCPUGraphs", Kind::List};
// Processor and memory: the "Top 5 Processes" section.
inline constexpr KVXSetting kShowTopProcesses{"ShowTopProcesses", Kind::Flag};

// Memory.
inline constexpr KVXSetting kHandleInactiveAsFree{"HandleInactiveAsFree", Kind::Flag};
inline constexpr KVXSetting kShowMemoryBySize{"ShowMemoryBySize", Kind::Flag};
inline constexpr KVXSetting kShowMenuGraph{"ShowMenuGraph", Kind::Flag};
inline constexpr KVXSetting kShowSwapsAsBytes{"ShowSwapsAsBytes", Kind::Flag};
// The memory categories' names; absent: the running system's recommended style.
inline constexpr KVXSetting kMemoryTerminology{"MemoryTerminology", Kind::Number, -1};

// Sensors.
inline constexpr KVXSetting kShowFanSpeedGraphs{"ShowFanSpeedGraphs", Kind::Flag};
inline constexpr KVXSetting kUseFixRangeFanGraphs{"UseFixRangeFanGraphs", Kind::Flag};

// Disks and activity lights: disk identifications; network and activity
// lights: interface names, each in the order shown.
inline constexpr KVXSetting kMonitoredDisks{"MonitoredDisks", Kind::List};
inline constexpr KVXSetting kMonitoredNetInterfaces{"MonitoredNetInterfaces", Kind::List};
// Disks and network: the throughput graphs.
inline constexpr KVXSetting kShowOpposedGraphs{"ShowOpposedGraphs", Kind::Flag};
inline constexpr KVXSetting kShowLocallyZoomedGraphs{"ShowLocallyZoomedGraphs", Kind::Flag};

// Network.
inline constexpr KVXSetting kShowReadingsAsBits{"ShowReadingsAsBits", Kind::Flag};
// The public-address lookup, written by the General page under the network
// topic's name, which the agent's network item follows.
inline constexpr KVXSetting kShouldGetWANAddress{"ShouldGetWANAddress", Kind::Flag};
inline constexpr KVXSetting kWANUpdateInterval{"WANUpdateInterval", Kind::Number};

// Activity.
inline constexpr KVXSetting kUseUpDownNetworkIcons{"UseUpDownNetworkIcons", Kind::Flag};

// Volumes.
inline constexpr KVXSetting kMonitoredPaths{"MonitoredPaths", Kind::List};
inline constexpr KVXSetting kFreeDefinitionMode{"FreeDefinitionMode", Kind::Number};

// Panel layout.
inline constexpr KVXSetting kBarSuppressDecimalPlaces{"BarSuppressDecimalPlaces", Kind::Flag};
inline constexpr KVXSetting kBarHistoryScaling{"BarHistoryScaling", Kind::Number};
inline constexpr KVXSetting kBarGraphScaling{"BarGraphScaling", Kind::Number};
inline constexpr KVXSetting kBarItemOrder{"BarItemOrder", Kind::List};

// General.
inline constexpr KVXSetting kTemperatureUnit{"TemperatureUnit", Kind::Number};
inline constexpr KVXSetting kWANProviderCode{"WANProviderCode", Kind::Number};
inline constexpr KVXSetting kMemoryDisplayMode{"KVXMemoryDisplayMode", Kind::Number};

// Kept without a topic's name: the first-start setup was done (its version).
inline constexpr KVXSetting kPassedFirstStart{"PassedFirstStart", Kind::Number};

// Kept in the agent's own domain (any host; this machine's value, written by
// hand, first), written by the General page and announced in that domain:
// the strips' text colour, "auto", "light", "dark" or "#rrggbb".
inline constexpr KVXSetting kStripTextColor{"StripTextColor", Kind::Text};

// The settings stored under each topic's name that the agent follows, in no
// particular order; empty for a topic without such settings.
std::span<const KVXSetting* const> settingsOfTopic(std::string_view topic);

}  // namespace KVXSettingsSchema

}  // namespace vantrel
