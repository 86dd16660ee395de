#pragma once

// The "General" page: whether the agent stays in the panel and starts at
// login (asked for confirmation before it is switched on), the units of
// memory sizes and temperatures, the public-address lookup, and the privacy
// information. The options other than the first have no copy here: each
// getter reads the stored setting and each setter writes it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KVXSettingsSchema.h"
#include "foundation/KVXTopicCatalogue.h"
#include "configuration/ConfigurationTopic.h"
#include "foundation/KVXRunLoop.h"
#include "foundation/KVXSoftwareUpdateManager.h"

namespace vantrel {

class PreferencesTopic : public ConfigurationTopic {
public:
    static constexpr std::string_view kClassName = KVXTopicCatalogue::kPreferencesTopic;

    // Names given to property observers.
    static constexpr std::string_view kKeepInMenuBarProperty = "keepInMenuBar";
    static constexpr std::string_view kKeepInMenuBarSwitchTitleProperty = "keepInMenuBarSwitchTitle";
    static constexpr std::string_view kMemoryDisplayModeProperty = "memoryDisplayMode";
    static constexpr std::string_view kTemperatureUnitProperty = "temperatureUnit";
    static constexpr std::string_view kShouldGetWANAddressProperty = "shouldGetWANAddress";
    static constexpr std::string_view kAddressUpdateIntervalProperty = "addressUpdateInterval";
    static constexpr std::string_view kAddressProviderProperty = "addressProvider";
    static constexpr std::string_view kChecksForUpdatesAutomaticallyProperty = "checksForUpdatesAutomatically";
    static constexpr std::string_view kStripTextColorProperty = "stripTextColor";

    // Local keys; the two address-lookup keys are the network topic's,
    // stored as "NetworkTopic-" and the key although this topic writes them.
    static constexpr std::string_view kTemperatureUnitKey = KVXSettingsSchema::kTemperatureUnit.suffix;
    static constexpr std::string_view kAddressProviderKey = KVXSettingsSchema::kWANProviderCode.suffix;
    static inline const std::string kShouldGetWANAddressStoredKey =
        KVXSettingsSchema::kShouldGetWANAddress.keyForTopic(KVXTopicCatalogue::kNetworkTopic);
    static inline const std::string kAddressUpdateIntervalStoredKey =
        KVXSettingsSchema::kWANUpdateInterval.keyForTopic(KVXTopicCatalogue::kNetworkTopic);
    // Automatic update checks run in the agent, the program that keeps
    // running: the switch lives in the agent's own preferences.
    static constexpr std::string_view kAutomaticUpdateCheckKey = KVXSoftwareUpdateManager::kAutomaticCheckKey;
    // The strips' text colour is drawing, the agent's: it lives in the
    // agent's own preferences too.
    static constexpr std::string_view kStripTextColorKey = KVXSettingsSchema::kStripTextColor.suffix;
    static constexpr std::string_view kAutomaticStripTextColor = "auto";

    // One entry of a pop-up: the stored value and its title (not localized).
    struct Choice {
        std::int64_t value;
        std::string_view title;
    };
    // 0: 1024-based KB, MB...; 1: KiB, MiB...; 2: 1000-based kB, MB...
    static const std::vector<Choice>& memoryDisplayModeChoices();
    // 0 Celsius, 1 Fahrenheit, 2 Kelvin.
    static const std::vector<Choice>& temperatureUnitChoices();
    // Seconds between lookups; 0: only when the menu is built.
    static const std::vector<Choice>& addressUpdateIntervalChoices();
    // The reflector services the lookup knows.
    static const std::vector<Choice>& addressProviderChoices();
    // The named strip colours: automatic (the desktop's), light text for
    // dark panels, dark text for light ones; a colour of one's own follows.
    struct TextChoice {
        std::string_view value;
        std::string_view title;
    };
    static const std::vector<TextChoice>& stripTextColorChoices();
    // The stored form of a strip colour ("auto", "light", "dark" or
    // "#rrggbb", in lower case) from what the user or a file gave (case and
    // blanks aside); none for anything else.
    static std::optional<std::string> normalizedStripTextColor(std::string_view text);

    PreferencesTopic();

    // Whether the agent is kept in the panel: the host's setting (false
    // without a host).
    bool keepInMenuBar() const;
    // Switching off, or to the current value, goes to the host at once.
    // Switching on first runs a confirmation sheet on the configuration
    // window; its answer is applied on the next turn of the run loop through
    // reconfirmKeepInMenuBar. Observers hear "keepInMenuBar" after every
    // decision, so a switch shows the value in force.
    void setKeepInMenuBar(bool keep);
    // The sheet's answer: applies it without asking again.
    void reconfirmKeepInMenuBar(bool confirmed);

    // The switch's title, "Keep NAME in the menu bar" (localized) with the
    // application's name ("Vantrel" until one is given); an empty name
    // leaves it.
    void setApplicationName(std::string_view name);
    std::string keepInMenuBarSwitchTitle() const;

    // Shows the privacy information (through the host).
    void openPrivacyInfo();

    // The stored settings; absent or not a number: 0 (false).
    std::int64_t memoryDisplayMode() const;
    void setMemoryDisplayMode(std::int64_t mode);
    std::int64_t temperatureUnit() const;
    // Also makes the preview cells of every page show the unit.
    void setTemperatureUnit(std::int64_t unit);
    bool shouldGetWANAddress() const;
    void setShouldGetWANAddress(bool lookingUp);
    std::int64_t addressUpdateInterval() const;
    void setAddressUpdateInterval(std::int64_t seconds);
    std::uint64_t addressProvider() const;
    void setAddressProvider(std::uint64_t provider);
    // "AutoUpdateNotification" in the agent's own preferences (any host);
    // absent or not a boolean or number: off. The agent reads it again within
    // the hour, so no restart is needed.
    bool checksForUpdatesAutomatically() const;
    void setChecksForUpdatesAutomatically(bool checking);
    // "StripTextColor" in the agent's own preferences, this machine's value
    // first as the agent reads it; absent or not understood: "auto".
    std::string stripTextColor() const;
    // Stores the colour for any host (removing a value of this machine's,
    // which would hide it) and announces it in the agent's domain, so a
    // running agent draws in it at once. A value not understood is logged
    // and changes nothing.
    void setStripTextColor(std::string_view color);

    // The keep switch with its explanation, the unit pop-ups and the strip
    // colour, the address
    // lookup (its pop-ups usable only while it is on), the update check with
    // its explanation, and the privacy button.
    KVXPageContent pageContent() override;

private:
    bool keepInMenuBarInterlock_ = false;
    std::string applicationName_ = "Vantrel";
    KVXLifetime lifetime_;
};

}  // namespace vantrel
