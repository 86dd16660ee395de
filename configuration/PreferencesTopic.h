#pragma once

// The "General" page: whether the agent stays in the panel and starts at
// login (asked for confirmation before it is switched on), and the privacy
// information.

#include <string>
#include <string_view>

#include "configuration/ConfigurationTopic.h"
#include "foundation/KVXRunLoop.h"

namespace vantrel {

class PreferencesTopic : public ConfigurationTopic {
public:
    static constexpr std::string_view kClassName = "PreferencesTopic";

    // Names given to property observers.
    static constexpr std::string_view kKeepInMenuBarProperty = "keepInMenuBar";
    static constexpr std::string_view kKeepInMenuBarSwitchTitleProperty = "keepInMenuBarSwitchTitle";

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

private:
    bool keepInMenuBarInterlock_ = false;
    std::string applicationName_ = "Vantrel";
    KVXLifetime lifetime_;
};

}  // namespace vantrel
