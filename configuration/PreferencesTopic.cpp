#include "configuration/PreferencesTopic.h"

#include <fmt/format.h>

#include "configuration/KVXConfigurationHost.h"
#include "configuration/KVXConfigurationWindow.h"
#include "foundation/KVXBundle.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXPlatformFeatures.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXStringFormat.h"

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
    return KVXServices::current().mainBundle->localizedString(text, "", "");
}

// Texts that would use the polite form of address where the system does.
std::string localizedPolitenessAgnostic(std::string_view text) {
    return KVXServices::current().mainBundle->localizedPolitenessAgnosticString(
        text, "", "", KVXPlatformFeatures::shouldUIUsePoliteForms());
}

}  // namespace

PreferencesTopic::PreferencesTopic() : ConfigurationTopic(std::string(kClassName)) {}

bool PreferencesTopic::keepInMenuBar() const {
    const KVXConfigurationHost* host = KVXConfigurationHost::current();
    return host && host->keepInMenuBar();
}

void PreferencesTopic::setKeepInMenuBar(bool keep) {
    KVXConfigurationHost* host = KVXConfigurationHost::current();
    if (!keep || keepInMenuBarInterlock_ || keep == keepInMenuBar()) {
        // A value already in force changes nothing: a denied request leaves
        // the host untouched.
        if (host && keep != host->keepInMenuBar()) host->setKeepInMenuBar(keep);
        didChangeProperty(kKeepInMenuBarProperty);
        return;
    }

    KVXConfigurationWindow* window = host ? host->configurationWindow() : nullptr;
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
        const bool confirmed = button == 0;
        KVXServices::current().runLoop->performAfterDelay(0, lifetime_,
                                                          [this, confirmed] { reconfirmKeepInMenuBar(confirmed); });
    }));
}

void PreferencesTopic::reconfirmKeepInMenuBar(bool confirmed) {
    keepInMenuBarInterlock_ = true;
    setKeepInMenuBar(confirmed);
    keepInMenuBarInterlock_ = false;
}

void PreferencesTopic::setApplicationName(std::string_view name) {
    if (name.empty()) return;
    applicationName_ = name;
    didChangeProperty(kKeepInMenuBarSwitchTitleProperty);
}

std::string PreferencesTopic::keepInMenuBarSwitchTitle() const {
    return KVXStringFormat::format(localized(kSwitchTitleFormat), {applicationName_});
}

void PreferencesTopic::openPrivacyInfo() {
    if (KVXConfigurationHost* host = KVXConfigurationHost::current()) host->openPrivacyInfo();
}

}  // namespace vantrel
