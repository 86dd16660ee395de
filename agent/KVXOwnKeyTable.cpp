/*
 * Maps settings keys to what a change of them does. kOwnKeys lists the controller's own keys by
 * topic and schema setting, and ownKeyRow matches an incoming key against them. agentDomainKey
 * matches the bare suffixes of the agent's own domain. applyChange dispatches on the row's kind:
 * it either mirrors the memory display mode into preferences and the value formatter, or calls the
 * row's class-wide function, which converts the stored integer or boolean into what the drawing
 * classes take.
 */
#include "agent/KVXOwnKeyTable.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "foundation/CDP.h"
#include "foundation/KVXMessages.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXTopicCatalogue.h"
#include "instruments/KVXWANIPAddress.h"
#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXNumericMenuBarCell.h"
#include "menubar/KVXTemperatureMenuBarCell.h"

namespace vantrel {

namespace {

namespace Schema = KVXSettingsSchema;
using Catalogue = KVXTopicCatalogue;
using OwnKey = KVXOwnKeyTable::OwnKey;
using OwnKeyRow = KVXOwnKeyTable::OwnKeyRow;

// Clamps the 64-bit stored integer into int range before the cast, so an out-of-range value
// becomes the int minimum or maximum instead of wrapping.
void applyTemperatureUnit(const KVXValue& value) {
    KVXTemperatureMenuBarCell::setTemperatureUnit(static_cast<int>(std::clamp<std::int64_t>(
        value.integerValue(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
}
void applyWANProvider(const KVXValue& value) {
    KVXWANIPAddress::setServiceProvider(static_cast<std::uint64_t>(value.integerValue()));
}
void applySuppressDecimalPlaces(const KVXValue& value) {
    KVXNumericMenuBarCell::setSuppressesFractionDigits(value.boolValue());
    KVXTemperatureMenuBarCell::setSuppressesFractionDigits(value.boolValue());
}
// Stored as a percentage: 150 becomes a factor of 1.5, while an absent key reads as 0 and gives
// 0.0.
void applyHistoryScaling(const KVXValue& value) {
    KVXGraphMenuBarCell::setWidthScalingFactor(static_cast<double>(value.integerValue()) / 100.0);
}
void applyGraphScaling(const KVXValue& value) {
    KVXNumericMenuBarCell::setBarChartWidthScalingFactor(static_cast<double>(value.integerValue()) / 100.0);
}

// Only ClassWide rows set an apply function; the others leave it null, and applyChange calls it
// for ClassWide rows alone. The row with an empty topic matches by bare suffix.
constexpr OwnKeyRow kOwnKeys[] = {
    {Catalogue::kPreferencesTopic, &Schema::kMemoryDisplayMode, OwnKey::MemoryDisplayMode},
    {Catalogue::kPreferencesTopic, &Schema::kTemperatureUnit, OwnKey::ClassWide, &applyTemperatureUnit},
    {Catalogue::kPreferencesTopic, &Schema::kWANProviderCode, OwnKey::ClassWide, &applyWANProvider},
    {Catalogue::kMenuBarLayoutTopic, &Schema::kBarSuppressDecimalPlaces, OwnKey::ClassWide,
     &applySuppressDecimalPlaces},
    {Catalogue::kMenuBarLayoutTopic, &Schema::kBarHistoryScaling, OwnKey::ClassWide, &applyHistoryScaling},
    {Catalogue::kMenuBarLayoutTopic, &Schema::kBarGraphScaling, OwnKey::ClassWide, &applyGraphScaling},
    {Catalogue::kMenuBarLayoutTopic, &Schema::kBarItemOrder, OwnKey::Ignored},
    {{}, &Schema::kPassedFirstStart, OwnKey::Ignored},
};

struct AgentDomainRow {
    const KVXSetting* setting;
    KVXOwnKeyTable::AgentDomainKey kind;
};

// Agent-domain keys are compared by bare suffix, with no topic name.
constexpr AgentDomainRow kAgentDomainKeys[] = {
    {&Schema::kStripTextColor, KVXOwnKeyTable::AgentDomainKey::StripTextColor},
};

}  // namespace

std::string OwnKeyRow::key() const {
    // An empty topic means the key is stored as the suffix alone, as the first-start mark is.
    return topic.empty() ? std::string(setting->suffix) : setting->keyForTopic(topic);
}

std::span<const OwnKeyRow> KVXOwnKeyTable::rows() { return kOwnKeys; }

// Linear scan in table order; the first matching row wins, so an earlier row shadows any later row
// for the same key.
const OwnKeyRow* KVXOwnKeyTable::ownKeyRow(std::string_view key) {
    for (const OwnKeyRow& row : kOwnKeys)
        if (row.topic.empty() ? key == row.setting->suffix : row.setting->isKeyOfTopic(key, row.topic)) return &row;
    return nullptr;
}

std::optional<KVXOwnKeyTable::AgentDomainKey> KVXOwnKeyTable::agentDomainKey(std::string_view key) {
    for (const AgentDomainRow& row : kAgentDomainKeys)
        if (key == row.setting->suffix) return row.kind;
    return std::nullopt;
}

bool KVXOwnKeyTable::isSharedTopic(std::string_view topic) {
    // A topic unknown to the catalogue yields null and so counts as not shared.
    const Catalogue::Row* row = Catalogue::rowNamed(topic);
    return row && !row->isMonitor;
}

void KVXOwnKeyTable::applyChange(const OwnKeyRow& row, const KVXValue& value) {
    // A memory mode value that is neither a number nor null fails this test and also misses the
    // ClassWide branch, so it is dropped.
    if (row.kind == OwnKey::MemoryDisplayMode && (value.isNumber() || value.isNull())) {
        // Kept in the agent's own preferences for its next start (a removed
        // setting removes it there too); the value formatter, which read
        // them once, takes the new mode at once.
        KVXServices::current().preferences->setValue(KVXMessages::kAgentIdentifier, KVXPreferencesScope::AnyHost,
                                                     CDP::defaultsKeyForMemoryDisplayMode(),
                                                     value.isNull() ? std::nullopt : std::optional<KVXValue>(value));
        // Receives the value as it came, the null marker included.
        CDP::setMemoryDisplayMode(value);
    } else if (row.kind == OwnKey::ClassWide) {
        row.applyClassWide(value);
    }
}

}  // namespace vantrel
