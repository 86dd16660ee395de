#include "agent/KVXOwnKeyTable.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "foundation/CDP.h"
#include "foundation/KVXMessages.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXWANIPAddress.h"
#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXNumericMenuBarCell.h"
#include "menubar/KVXTemperatureMenuBarCell.h"

namespace vantrel {

namespace {

using OwnKey = KVXOwnKeyTable::OwnKey;
using OwnKeyRow = KVXOwnKeyTable::OwnKeyRow;

// Topics whose keys are all the controller's: settings shared by every item.
constexpr std::string_view kSharedTopicPrefixes[] = {"PreferencesTopic-", "MenuBarLayoutTopic-"};

constexpr OwnKeyRow kOwnKeys[] = {
    {"PreferencesTopic-KVXMemoryDisplayMode", OwnKey::MemoryDisplayMode},
    {"PreferencesTopic-TemperatureUnit", OwnKey::ClassWide},
    {"PreferencesTopic-WANProviderCode", OwnKey::ClassWide},
    {"MenuBarLayoutTopic-BarSuppressDecimalPlaces", OwnKey::ClassWide},
    {"MenuBarLayoutTopic-BarHistoryScaling", OwnKey::ClassWide},
    {"MenuBarLayoutTopic-BarGraphScaling", OwnKey::ClassWide},
    {"MenuBarLayoutTopic-BarItemOrder", OwnKey::Ignored},
    {"PassedFirstStart", OwnKey::Ignored},
};

}  // namespace

std::span<const OwnKeyRow> KVXOwnKeyTable::rows() { return kOwnKeys; }

const OwnKeyRow* KVXOwnKeyTable::ownKeyRow(std::string_view key) {
    for (const OwnKeyRow& row : kOwnKeys)
        if (row.key == key) return &row;
    return nullptr;
}

bool KVXOwnKeyTable::isSharedTopicKey(std::string_view key) {
    return std::ranges::any_of(kSharedTopicPrefixes,
                               [key](std::string_view prefix) { return key.starts_with(prefix); });
}

void KVXOwnKeyTable::applyClassWideSetting(std::string_view key, const KVXValue& value) {
    const std::int64_t integer = value.integerValue();
    if (key == "PreferencesTopic-TemperatureUnit") {
        KVXTemperatureMenuBarCell::setTemperatureUnit(static_cast<int>(
            std::clamp<std::int64_t>(integer, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
    } else if (key == "PreferencesTopic-WANProviderCode") {
        KVXWANIPAddress::setServiceProvider(static_cast<std::uint64_t>(integer));
    } else if (key == "MenuBarLayoutTopic-BarSuppressDecimalPlaces") {
        KVXNumericMenuBarCell::setSuppressesFractionDigits(value.boolValue());
        KVXTemperatureMenuBarCell::setSuppressesFractionDigits(value.boolValue());
    } else if (key == "MenuBarLayoutTopic-BarHistoryScaling") {
        KVXGraphMenuBarCell::setWidthScalingFactor(static_cast<double>(integer) / 100.0);
    } else if (key == "MenuBarLayoutTopic-BarGraphScaling") {
        KVXNumericMenuBarCell::setBarChartWidthScalingFactor(static_cast<double>(integer) / 100.0);
    }
}

void KVXOwnKeyTable::applyChange(const OwnKeyRow& row, const KVXValue& value) {
    if (row.kind == OwnKey::MemoryDisplayMode && (value.isNumber() || value.isNull())) {
        // Kept in the agent's own preferences for its next start (a removed
        // setting removes it there too); the value formatter, which read
        // them once, takes the new mode at once.
        KVXServices::current().preferences->setValue(KVXMessages::kAgentIdentifier, KVXPreferencesScope::AnyHost,
                                                     CDP::defaultsKeyForMemoryDisplayMode(),
                                                     value.isNull() ? std::nullopt : std::optional<KVXValue>(value));
        CDP::setMemoryDisplayMode(value);
    } else if (row.kind == OwnKey::ClassWide) {
        applyClassWideSetting(row.key, value);
    }
}

}  // namespace vantrel
