#pragma once

// The configuration application's controller. It builds the topic tree from
// the resource Configuration.plist, shows the selected topic's page, keeps the
// agent running while the window is open (and, when the user wishes, at every
// login), answers the agent's requests (open a topic, first-start setup,
// deactivate a topic) and stops the agent at quit unless it is to stay.
//
// The agent runs while its bus name has an owner (the workspace answers);
// its login entry is written by the login service; the window is the
// platform's.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "configuration/ConfigurationTopic.h"
#include "configuration/KVXAgentLoginService.h"
#include "configuration/KVXConfigurationHost.h"
#include "configuration/KVXConfigurationWindow.h"
#include "foundation/KVXSettingsSchema.h"
#include "foundation/KVXTopicCatalogue.h"
#include "foundation/KVXApplicationDelegate.h"
#include "foundation/KVXDistributedNotificationCenter.h"
#include "foundation/KVXMessages.h"
#include "foundation/KVXRunLoop.h"
#include "foundation/KVXValue.h"

namespace vantrel {

class KVXTopicClassRegistry;

class ApplicationDelegate : public KVXApplicationDelegate, public KVXConfigurationHost {
public:
    // The application's own settings (not announced, not read by the agent).
    static constexpr std::string_view kKeepInMenuBarKey = "KeepInMenuBar";
    static constexpr std::string_view kSelectedTopicClassKey = "SelectedTopicClass";
    static constexpr std::string_view kSuppressLoginItemAlertKey = "SuppressLoginItemAlert";
    // Announced to the agent once the first-start setup ran.
    static constexpr std::string_view kPassedFirstStartKey = KVXSettingsSchema::kPassedFirstStart.suffix;
    static constexpr std::int64_t kPassedFirstStartValue = 592;
    // The monitor topics a first start switches on (the others are written
    // switched off): the processor and memory, which every machine has.
    static constexpr std::array<std::string_view, 2> kFirstStartMonitorTopics = {KVXTopicCatalogue::kProcessorTopic,
                                                                                 KVXTopicCatalogue::kMemoryTopic};
    // Where the agent's bundle lies within this application's bundle.
    static constexpr std::string_view kMenuBarToolPath = "Contents/Library/LoginItems/VantrelMenu.app";
    // Polls of the wait sheet before the agent counts as not started.
    static constexpr unsigned kLoginServiceWaitPolls = 12;
    // How long a restart waits for the old agent to leave.
    static constexpr double kAgentQuitTimeout = 5.0;

    // `loginService` writes and removes the agent's login entry; `registry`
    // makes the topics (the shared one when null).
    explicit ApplicationDelegate(std::shared_ptr<KVXAgentLoginService> loginService,
                                 const KVXTopicClassRegistry* registry = nullptr);
    ~ApplicationDelegate() override;

    // The controller of the running application, if any.
    static ApplicationDelegate* shared();

    // Life cycle, in this order.
    // Without a session bus the agent can neither be told nor watched: the
    // controller then starts none (the settings files are still written, and
    // the agent reads them at its next start).
    void setMenuBarToolReachable(bool reachable) { menuBarToolReachable_ = reachable; }
    bool isMenuBarToolReachable() const { return menuBarToolReachable_; }
    // The window the controller works with; it must outlive the controller's use of it.
    void setConfigurationWindow(KVXConfigurationWindow* window) { configurationWindow_ = window; }
    // Builds the topic tree (every topic and its page) and hands it to the window.
    void awakeFromNib();
    // Identity and common start-up. False when the program must not go on.
    bool applicationWillFinishLaunching();
    // Privacy text, change announcements, the agent's requests, the agent
    // itself, the topics' launch setup, the stored selection, the login-item alert.
    void applicationDidFinishLaunching();
    // Stores the selection and stops the agent unless it is to stay.
    void applicationWillTerminate();
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    // The list is at least 170 points wide, the page area at least 470.
    static double splitViewConstrainMinCoordinate(double proposed);
    static double splitViewConstrainMaxCoordinate(double proposed, double splitViewWidth);

    // Topic selection.
    void outlineViewSelectionDidChange();
    void selectConfigurationTopic();
    ConfigurationTopic* selectedConfigurationTopic() const;
    // Selects and shows the first topic of the class (depth first, a group
    // before its children); nothing changes when there is none.
    void selectTopicWithClassName(std::string_view className);
    std::optional<KVXConfigurationWindow::IndexPath> configurationIndexPathOfClassNamedInTopicList(
        std::string_view className, const ConfigurationTopic::TopicList& topics) const;
    // Selects the first monitor topic of the tree (depth first), if any.
    void selectFirstMonitorTopic();
    // The first topic of the class in the tree, or null.
    ConfigurationTopic* topicOfClassNamed(std::string_view className) const;
    void switchToConfigurationTopic(ConfigurationTopic* topic);
    ConfigurationTopic* visibleTopic() const { return visibleTopic_; }

    // The agent's requests.
    void handleRemoteTopicRequest(const KVXDictionary& userInfo);
    // The first-start setup: the first-start topics switched on, the agent
    // kept in the panel (its login entry written) unless the user chose
    // otherwise before, and the setup marked as done.
    void handleRemoteSetupRequest();
    void handleRemoteItemDeactivationRequest(const KVXDictionary& userInfo);

    // Messages to the agent.
    void terminateMenuBarTool();
    void sendItemRecreateRequest() override;

    // The agent's life cycle.
    // The bundle of the agent within this application's bundle.
    std::string urlOfMenuBarTool() const;
    // Launches the agent of the bundle; a failure is logged.
    void registerAndLaunchMenuBarToolAtURL(const std::string& bundlePath);
    bool isMenuBarToolRunning() const;
    // An agent runs whose bundle has this application's "CFBundleVersion".
    bool isRunningMenuBarToolMatchingVersion() const;
    // The user made this application (rather than the agent) start at login.
    bool isControlApplicationInLoginItems() const;
    // Makes the agent start at login (restarting it from its new entry) or
    // stops that (and keeps an agent running); false when the entry could not
    // be changed.
    bool setMenuBarToolAsLoginItemEnabled(bool enabled);
    bool keepInMenuBar() const override;
    void setKeepInMenuBar(bool keep) override;
    // One poll of the wait sheet.
    void checkEnabledLoginItem();
    std::uint8_t loginServiceWaitCount() const { return loginServiceWaitCount_; }

    // Tree-wide operations on the leaves, depth first in list order.
    // Switches the first-start topics and the option pages on, every other
    // monitor topic off, each with its initial devices.
    void activateFirstStartFeaturesOfAllTopicsInList(const ConfigurationTopic::TopicList& topics);
    // Whether a first start leaves the topic switched on.
    static bool isActiveAfterFirstStart(std::string_view topicName);
    void completeLaunchSetupOfAllTopicsInList(const ConfigurationTopic::TopicList& topics);
    void refreshConfigurationCellsOfAllTopicsInList(const ConfigurationTopic::TopicList& topics);
    void refreshConfigurationCellsInAllTopics() override;
    // The leaves below the list, depth first in list order.
    static std::vector<ConfigurationTopic*> leafConfigurationTopicsInList(const ConfigurationTopic::TopicList& topics);

    // Menu actions.
    void openPreferences();
    void openPrivacyInfo() override;
    // The configuration application keeps no event log.
    void appendDiagnosticLogMessage(std::string_view message) override;
    // Checks run on request only; the switch for automatic checks, the time
    // stamp and the skipped version are the agent's (it runs the automatic
    // checks), so "Skip This Version" here also quiets its notifications.
    KVXSoftwareUpdateManager::Options updateManagerOptions() const override {
        return {.preferencesDomain = KVXMessages::kAgentIdentifier};
    }

    const ConfigurationTopic::TopicList& configurationTopics() const override { return configurationTopics_; }
    KVXConfigurationWindow* configurationWindow() const override { return configurationWindow_; }

private:
    void observeAgentRequests();
    void launchMenuBarToolWhenGone();
    void keepMenuBarToolAtFirstStart();
    void runLoginItemAlert();
    void runLoginEntryFailureAlert(const std::string& path, const std::string& failure);
    // On the window when there is one, else through the program's alerts.
    int runAlert(const KVXAlert& alert, bool* suppression);
    void scheduleLoginItemPoll();
    std::optional<KVXValue> ownValueForKey(std::string_view key) const;
    void setOwnValueForKey(std::string_view key, const KVXValue& value);

    std::uint8_t loginServiceWaitCount_ = 0;
    bool menuBarToolReachable_ = true;
    ConfigurationTopic::TopicList configurationTopics_;
    ConfigurationTopic* visibleTopic_ = nullptr;
    KVXConfigurationWindow* configurationWindow_ = nullptr;
    std::shared_ptr<KVXAgentLoginService> loginService_;
    KVXAgentLoginService::Result lastLoginServiceResult_;
    const KVXTopicClassRegistry* registry_;
    std::vector<KVXDistributedNotificationCenter::Token> requestObservations_;
    std::unique_ptr<KVXTimer> loginServiceTimer_;
    KVXLifetime lifetime_;
};

}  // namespace vantrel
