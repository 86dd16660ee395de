/*
 * Backs the general preferences page. Each property's getter reads a stored value; each setter
 * writes it, applies its side effects and announces the property so the page redraws. Values live
 * in three places: the topic's own keys, the host user defaults, and the agent's preferences
 * domain (strip colour, update checks), which is written through the preferences store and
 * synchronized. Keeping the agent in the menu bar needs the user's consent through a sheet: the
 * answer arrives on a later run-loop turn and re-enters the setter under an interlock. pageContent
 * binds all of these to switches, pop-ups and texts in page order.
 */
#include "configuration/PreferencesTopic.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include "configuration/KVXConfigurationHost.h"
#include "configuration/KVXConfigurationWindow.h"
#include "foundation/CDP.h"
#include "foundation/KVXBundle.h"
#include "foundation/KVXHostUserDefaults.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXMessages.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXPlatformFeatures.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXStringFormat.h"
#include "menubar/KVXTemperatureMenuBarCell.h"

namespace vantrel {

namespace {

constexpr std::string_view kKeepInMenuBarMessage =
    "Please confirm that the system should automatically run the menu-bar part of Vantrel whenever you are "
    "working with this computer.";
constexpr std::string_view kKeepInMenuBarInformation =
    "Your Mac will automatically start and stop the application in the menu bar as needed. You can disable this "
    "feature any time by opening Vantrel and removing the check mark at 'Keep Vantrel in the menu bar'.";
constexpr std::string_view kSwitchTitleFormat = "Keep %@ in the menu bar";

std::string localized(std::string_view text) {
    // Looks the text up in the main bundle with empty default and table arguments.
    return KVXServices::current().mainBundle->localizedString(text, "", "");
}

// Texts that would use the polite form of address where the system does.
std::string localizedPolitenessAgnostic(std::string_view text) {
    // The system's politeness setting is passed along, so the bundle can pick the polite variant
    // of the text.
    return KVXServices::current().mainBundle->localizedPolitenessAgnosticString(
        text, "", "", KVXPlatformFeatures::shouldUIUsePoliteForms());
}

// A stored number; absent or anything else: 0.
std::int64_t storedInteger(const std::optional<KVXValue>& value) {
    // Absent reads as 0, and so does a present value that is not a number, such as a string "5".
    return value && value->isNumber() ? value->integerValue() : 0;
}

// The entries of a pop-up over stored values.
std::vector<KVXPageChoiceItem> choiceItems(const std::vector<PreferencesTopic::Choice>& choices) {
    std::vector<KVXPageChoiceItem> items;
    items.reserve(choices.size());
    // Each entry carries the stored value, so the pop-up can select the entry whose value matches
    // the getter's result.
    for (const PreferencesTopic::Choice& choice : choices) items.push_back({choice.value, std::string(choice.title)});
    return items;
}

// The named entries of a colour pop-up.
std::vector<KVXPageColorChoice::Item> colorItems(const std::vector<PreferencesTopic::TextChoice>& choices) {
    std::vector<KVXPageColorChoice::Item> items;
    items.reserve(choices.size());
    for (const PreferencesTopic::TextChoice& choice : choices)
        items.push_back({std::string(choice.value), std::string(choice.title)});
    return items;
}

// Redraws every page's preview cells after a class-wide display setting changed.
void refreshAllPreviews() {
    // Without a current host, nothing is redrawn.
    if (KVXConfigurationHost* host = KVXConfigurationHost::current()) host->refreshConfigurationCellsInAllTopics();
}

}  // namespace

// The values are what setMemoryDisplayMode stores, and the vector's order is the pop-up's order.
// An unset key reads as 0, the first entry.
const std::vector<PreferencesTopic::Choice>& PreferencesTopic::memoryDisplayModeChoices() {
    static const std::vector<Choice> choices{
        {0, "Binary (KB, MB, GB: 1024 bytes per step)"},
        {1, "IEC binary (KiB, MiB, GiB)"},
        {2, "Decimal (kB, MB, GB: 1000 bytes per step)"},
    };
    return choices;
}

const std::vector<PreferencesTopic::Choice>& PreferencesTopic::temperatureUnitChoices() {
    static const std::vector<Choice> choices{{0, "Celsius"}, {1, "Fahrenheit"}, {2, "Kelvin"}};
    return choices;
}

// Values are seconds (300 is 5 minutes, 86400 a day); 0 means no timed refresh.
const std::vector<PreferencesTopic::Choice>& PreferencesTopic::addressUpdateIntervalChoices() {
    // The lookup refuses periods below a minute.
    static const std::vector<Choice> choices{
        {0, "Only when the menu opens"},
        {300, "Every 5 minutes"},
        {900, "Every 15 minutes"},
        {1800, "Every 30 minutes"},
        {3600, "Every hour"},
        {21600, "Every 6 hours"},
        {86400, "Every day"},
    };
    return choices;
}

const std::vector<PreferencesTopic::Choice>& PreferencesTopic::addressProviderChoices() {
    // The stored value is the entry's index, 0 or 1; an unset key reads as 0.
    static const std::vector<Choice> choices{{0, "Dynu (checkip.dynu.com)"}, {1, "icanhazip.com"}};
    return choices;
}

PreferencesTopic::PreferencesTopic() : ConfigurationTopic(std::string(kClassName)) {}

// Without a host, the switch reads as off.
bool PreferencesTopic::keepInMenuBar() const {
    const KVXConfigurationHost* host = KVXConfigurationHost::current();
    return host && host->keepInMenuBar();
}

// Turning off, a call made under the interlock, and a request equal to the current state all go
// straight to the host. Only a request to turn on asks the user. For example, a click to turn on
// while off opens the sheet. Confirm leads to reconfirmKeepInMenuBar(true), and the host is set
// on. Deny leads to reconfirmKeepInMenuBar(false): the host is already off, so only the property
// is announced, and the switch falls back to off.
void PreferencesTopic::setKeepInMenuBar(bool keep) {
    KVXConfigurationHost* host = KVXConfigurationHost::current();
    if (!keep || keepInMenuBarInterlock_ || keep == keepInMenuBar()) {
        // A value already in force changes nothing: a denied request leaves
        // the host untouched.
        if (host && keep != host->keepInMenuBar()) host->setKeepInMenuBar(keep);
        // The property is announced on every path, so the switch always re-reads the host's actual
        // state, including after a refusal.
        didChangeProperty(kKeepInMenuBarProperty);
        return;
    }

    KVXConfigurationWindow* window = host ? host->configurationWindow() : nullptr;
    // Without a window, the request is logged and the property is announced, so the switch returns
    // to the host's current state.
    if (!window) {
        // Nobody to ask: the agent is not kept without the user's consent.
        KVXLog::write(fmt::format("{}: no window to confirm keeping the agent in the menu bar.\n", kClassName));
        didChangeProperty(kKeepInMenuBarProperty);
        return;
    }
    KVXAlert alert;
    alert.messageText = localizedPolitenessAgnostic(kKeepInMenuBarMessage);
    alert.informativeText = localizedPolitenessAgnostic(kKeepInMenuBarInformation);
    alert.buttons = {localized("Confirm"), localized("Deny and cancel")};
    // The answer is applied on the next turn of the run loop, once the sheet
    // has closed.
    window->beginSheetAlert(alert, lifetime_.guard([this](int button) {
        // The first button is Confirm; any other button counts as a denial.
        const bool confirmed = button == 0;
        KVXServices::current().runLoop->performAfterDelay(0, lifetime_,
                                                          [this, confirmed] { reconfirmKeepInMenuBar(confirmed); });
    }));
}

void PreferencesTopic::reconfirmKeepInMenuBar(bool confirmed) {
    // The interlock sends the re-entrant call down the direct branch, so a confirmed answer is
    // applied without asking again. It is cleared after the call.
    keepInMenuBarInterlock_ = true;
    setKeepInMenuBar(confirmed);
    keepInMenuBarInterlock_ = false;
}

void PreferencesTopic::setApplicationName(std::string_view name) {
    // An empty name is ignored, so the title keeps the previous name.
    if (name.empty()) return;
    applicationName_ = name;
    didChangeProperty(kKeepInMenuBarSwitchTitleProperty);
}

std::string PreferencesTopic::keepInMenuBarSwitchTitle() const {
    // For example, with applicationName_ "Vantrel" and no translation, the title reads "Keep
    // Vantrel in the menu bar".
    return KVXStringFormat::format(localized(kSwitchTitleFormat), {applicationName_});
}

void PreferencesTopic::openPrivacyInfo() {
    if (KVXConfigurationHost* host = KVXConfigurationHost::current()) host->openPrivacyInfo();
}

std::int64_t PreferencesTopic::memoryDisplayMode() const {
    return storedInteger(storedValueForKey(CDP::defaultsKeyForMemoryDisplayMode()));
}

void PreferencesTopic::setMemoryDisplayMode(std::int64_t mode) {
    // The order is: store the mode, apply it process-wide, redraw every page's previews, then
    // announce it.
    setStoredValueForKey(KVXValue(static_cast<long long>(mode)), CDP::defaultsKeyForMemoryDisplayMode());
    // The previews of this application format sizes in the new mode too.
    CDP::setMemoryDisplayMode(KVXValue(static_cast<long long>(mode)));
    refreshAllPreviews();
    didChangeProperty(kMemoryDisplayModeProperty);
}

std::int64_t PreferencesTopic::temperatureUnit() const { return storedInteger(storedValueForKey(kTemperatureUnitKey)); }

void PreferencesTopic::setTemperatureUnit(std::int64_t unit) {
    setStoredValueForKey(KVXValue(static_cast<long long>(unit)), kTemperatureUnitKey);
    // The stored 64-bit value is clamped into int range before narrowing, so 5000000000 becomes
    // 2147483647 rather than wrapping.
    KVXTemperatureMenuBarCell::setTemperatureUnit(static_cast<int>(
        std::clamp<std::int64_t>(unit, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
    refreshAllPreviews();
    didChangeProperty(kTemperatureUnitProperty);
}

bool PreferencesTopic::shouldGetWANAddress() const {
    // Read from host defaults under the plain stored key, the same key that setShouldGetWANAddress
    // writes; any nonzero number counts as on, and absent counts as off.
    return storedInteger(storedValueForDefaultsKey(kShouldGetWANAddressStoredKey)) != 0;
}

void PreferencesTopic::setShouldGetWANAddress(bool lookingUp) {
    KVXHostUserDefaults::setBoolForKey(lookingUp, kShouldGetWANAddressStoredKey);
    didChangeProperty(kShouldGetWANAddressProperty);
}

std::int64_t PreferencesTopic::addressUpdateInterval() const {
    // Absent or non-numeric reads as 0, the "Only when the menu opens" entry.
    return storedInteger(storedValueForDefaultsKey(kAddressUpdateIntervalStoredKey));
}

void PreferencesTopic::setAddressUpdateInterval(std::int64_t seconds) {
    // Host defaults under the plain key, not the topic-prefixed one, matching the getter.
    KVXHostUserDefaults::setIntegerForKey(seconds, kAddressUpdateIntervalStoredKey);
    didChangeProperty(kAddressUpdateIntervalProperty);
}

std::uint64_t PreferencesTopic::addressProvider() const {
    // Absent reads as 0, the first service.
    return static_cast<std::uint64_t>(storedInteger(storedValueForKey(kAddressProviderKey)));
}

void PreferencesTopic::setAddressProvider(std::uint64_t provider) {
    setStoredValueForKey(KVXValue(static_cast<long long>(provider)), kAddressProviderKey);
    didChangeProperty(kAddressProviderProperty);
}

const std::vector<PreferencesTopic::TextChoice>& PreferencesTopic::stripTextColorChoices() {
    static const std::vector<TextChoice> choices{
        {kAutomaticStripTextColor, "Automatic (as the desktop's panel)"},
        {"light", "Light (for dark panels)"},
        {"dark", "Dark (for light panels)"},
    };
    return choices;
}

// Trims surrounding whitespace, lowercases, then accepts a named choice or '#' followed by exactly
// six hex digits. For example, " #FFaa00 " gives "#ffaa00", "Light" gives "light", and "#fff"
// gives nothing.
std::optional<std::string> PreferencesTopic::normalizedStripTextColor(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(),
                           [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    for (const TextChoice& choice : stripTextColorChoices())
        if (lower == choice.value) return lower;
    const bool hex = lower.size() == 7 && lower[0] == '#' && std::all_of(lower.begin() + 1, lower.end(), [](char c) {
                         return std::isxdigit(static_cast<unsigned char>(c));
                     });
    return hex ? std::optional<std::string>(lower) : std::nullopt;
}

std::string PreferencesTopic::stripTextColor() const {
    auto& store = *KVXServices::current().preferences;
    // This machine's scope is read first. The first scope holding the key decides, even if its
    // value is invalid; an invalid or non-string value yields automatic without looking further.
    for (auto scope : {KVXPreferencesScope::CurrentHost, KVXPreferencesScope::AnyHost}) {
        const KVXDictionary agentPreferences = store.copyDomain(KVXMessages::kAgentIdentifier, scope);
        const KVXValue* value = KVXFind(agentPreferences, kStripTextColorKey);
        if (!value) continue;
        const auto color = value->isString() ? normalizedStripTextColor(value->stringValue()) : std::nullopt;
        return color.value_or(std::string(kAutomaticStripTextColor));
    }
    // Neither scope holds the key, so the colour is automatic.
    return std::string(kAutomaticStripTextColor);
}

void PreferencesTopic::setStripTextColor(std::string_view color) {
    const std::optional<std::string> stored = normalizedStripTextColor(color);
    // An invalid colour is logged and not stored; the announcement makes the control re-read the
    // colour still in force.
    if (!stored) {
        KVXLog::write(
            fmt::format("PreferencesTopic: the strip colour {} is none of \"auto\", \"light\", \"dark\" "
                        "or \"#rrggbb\"; it is not stored.\n",
                        KVXLog::excerpt(color)));
        didChangeProperty(kStripTextColorProperty);
        return;
    }
    auto& store = *KVXServices::current().preferences;
    const KVXDictionary thisMachine = store.copyDomain(KVXMessages::kAgentIdentifier, KVXPreferencesScope::CurrentHost);
    // A value stored for this machine is removed, because stripTextColor reads that scope first
    // and the value would hide the new one.
    if (KVXFind(thisMachine, kStripTextColorKey)) {
        store.setValue(KVXMessages::kAgentIdentifier, KVXPreferencesScope::CurrentHost, kStripTextColorKey,
                       std::nullopt);
        store.synchronize(KVXMessages::kAgentIdentifier, KVXPreferencesScope::CurrentHost);
    }
    // The any-host value is synchronized only when setValue reports success.
    if (store.setValue(KVXMessages::kAgentIdentifier, KVXPreferencesScope::AnyHost, kStripTextColorKey,
                       KVXValue(*stored)))
        store.synchronize(KVXMessages::kAgentIdentifier, KVXPreferencesScope::AnyHost);
    // Told after it is stored: the agent reads it again from its domain.
    if (KVXHostUserDefaults::isSendingDistributedChangeNotifications())
        KVXHostUserDefaults::sendDistributedChangeNotificationForKeyValueDomainName(
            kStripTextColorKey, KVXValue(*stored), KVXMessages::kAgentIdentifier);
    didChangeProperty(kStripTextColorProperty);
}

bool PreferencesTopic::checksForUpdatesAutomatically() const {
    // Only the any-host scope is read; a missing or non-numeric value counts as off.
    const KVXDictionary agentPreferences =
        KVXServices::current().preferences->copyDomain(KVXMessages::kAgentIdentifier, KVXPreferencesScope::AnyHost);
    const KVXValue* value = KVXFind(agentPreferences, kAutomaticUpdateCheckKey);
    return value && value->isNumber() && value->boolValue();
}

void PreferencesTopic::setChecksForUpdatesAutomatically(bool checking) {
    auto& store = *KVXServices::current().preferences;
    // The same pattern as the strip colour: synchronize only after a successful write.
    if (store.setValue(KVXMessages::kAgentIdentifier, KVXPreferencesScope::AnyHost, kAutomaticUpdateCheckKey,
                       KVXValue(checking)))
        store.synchronize(KVXMessages::kAgentIdentifier, KVXPreferencesScope::AnyHost);
    // Announced even when the write failed, so the switch re-reads the stored state.
    didChangeProperty(kChecksForUpdatesAutomaticallyProperty);
}

KVXPageContent PreferencesTopic::pageContent() {
    using Arrangement = KVXPageGroup::Arrangement;
    // Each entry paired with kSectionSpacing gets that spacing as its section gap.
    constexpr int kSectionSpacing = 24;
    constexpr int kExplanationIndent = 24;
    // Interval and service matter only while the lookup is on.
    const auto lookingUp = [this] { return shouldGetWANAddress(); };
    KVXPageContent content;
    // The entries appear on the page in this order.
    content.options = {
        // A click asks the topic; the switch then shows what the topic decided.
        KVXPageSwitch{
            .objectName = "keepInMenuBar",
            .currentTitle = [this] { return keepInMenuBarSwitchTitle(); },
            .get = [this] { return keepInMenuBar(); },
            .set = [this](bool keep) { setKeepInMenuBar(keep); },
        },
        KVXPageText{
            .text = "The panel display then starts whenever you log in and stays when this window is closed. Remove "
                    "the check mark to have it end with this window.",
            .wraps = true,
            .indent = kExplanationIndent,
        },
        {KVXPageGroup{.arrangement = Arrangement::Form,
                      .elements =
                          {
                              KVXPageChoice{
                                  .objectName = "memoryDisplayMode",
                                  .label = "Memory sizes:",
                                  .items = choiceItems(memoryDisplayModeChoices()),
                                  .key = topicUserDefaultsKeyForKey(CDP::defaultsKeyForMemoryDisplayMode()),
                                  .get = [this] { return memoryDisplayMode(); },
                                  .set = [this](std::int64_t mode) { setMemoryDisplayMode(mode); },
                              },
                              KVXPageChoice{
                                  .objectName = "temperatureUnit",
                                  .label = "Temperatures:",
                                  .items = choiceItems(temperatureUnitChoices()),
                                  .key = topicUserDefaultsKeyForKey(kTemperatureUnitKey),
                                  .get = [this] { return temperatureUnit(); },
                                  .set = [this](std::int64_t unit) { setTemperatureUnit(unit); },
                              },
                              // Written to the agent's own preferences, not this domain.
                              KVXPageColorChoice{
                                  .objectName = "stripTextColor",
                                  .label = "Panel text colour:",
                                  .items = colorItems(stripTextColorChoices()),
                                  .customTitle = "Custom colour\u2026",
                                  .get = [this] { return stripTextColor(); },
                                  .set = [this](const std::string& color) { setStripTextColor(color); },
                                  .toolTip = "The colour the panel items draw their text and graphs in. Automatic "
                                             "follows the desktop's theme and the panel's own colours.",
                              },
                          }},
         kSectionSpacing},
        {KVXPageGroup{.arrangement = Arrangement::Form,
                      .elements =
                          {
                              KVXPageSwitch{
                                  .objectName = "shouldGetWANAddress",
                                  .title = "Look up this computer's public Internet address",
                                  .key = std::string(kShouldGetWANAddressStoredKey),
                                  .get = [this] { return shouldGetWANAddress(); },
                                  .set = [this](bool lookUp) { setShouldGetWANAddress(lookUp); },
                              },
                              KVXPageChoice{
                                  .objectName = "addressUpdateInterval",
                                  .label = "Refresh:",
                                  .items = choiceItems(addressUpdateIntervalChoices()),
                                  .key = std::string(kAddressUpdateIntervalStoredKey),
                                  .get = [this] { return addressUpdateInterval(); },
                                  .set = [this](std::int64_t seconds) { setAddressUpdateInterval(seconds); },
                                  .enabledWhen = lookingUp,
                              },
                              KVXPageChoice{
                                  .objectName = "addressProvider",
                                  .label = "Service:",
                                  .items = choiceItems(addressProviderChoices()),
                                  .key = topicUserDefaultsKeyForKey(kAddressProviderKey),
                                  .get = [this] { return static_cast<std::int64_t>(addressProvider()); },
                                  .set =
                                      [this](std::int64_t provider) {
                                          // The pop-up's signed value goes back to the unsigned
                                          // provider index.
                                          setAddressProvider(static_cast<std::uint64_t>(provider));
                                      },
                                  .enabledWhen = lookingUp,
                              },
                          }},
         kSectionSpacing},
        // Written to the agent's own preferences, not this domain.
        {KVXPageSwitch{
             .objectName = "checksForUpdatesAutomatically",
             .title = "Check for updates automatically",
             .get = [this] { return checksForUpdatesAutomatically(); },
             .set = [this](bool checking) { setChecksForUpdatesAutomatically(checking); },
         },
         kSectionSpacing},
        KVXPageText{
            .text = "At most once a day the panel display asks the Vantrel web site whether a newer version is "
                    "published, and tells you with a notification. Nothing is downloaded or installed.",
            .wraps = true,
            .indent = kExplanationIndent,
        },
        {KVXPageGroup{.arrangement = Arrangement::Row,
                      .elements = {KVXPageText{.text = "What Vantrel reads, stores and sends:"},
                                   KVXPageButton{.objectName = "privacy",
                                                 .title = "Privacy\u2026",
                                                 .action = [this] { openPrivacyInfo(); }}}},
         kSectionSpacing},
    };
    return content;
}

}  // namespace vantrel
