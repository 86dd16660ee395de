#pragma once

// The agent's controller: creates and removes monitor items as the settings
// say (sampled by KVXSamplingScheduler), routes settings changes, shows a
// placeholder while nothing is active, lets the pointer slide between open
// menus (KVXOpenMenuTracker) and talks to the configuration application.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/KVXAgentWindows.h"
#include "agent/KVXDiagnosticReport.h"
#include "agent/KVXMonitorItemController.h"
#include "agent/KVXOpenMenuTracker.h"
#include "agent/KVXPlaceholderItem.h"
#include "agent/KVXSamplingScheduler.h"
#include "agent/KVXUserDefaultHandler.h"
#include "agent/KVXUserDefaultsProxy.h"
#include "foundation/KVXApplicationDelegate.h"
#include "foundation/KVXDistributedNotificationCenter.h"
#include "foundation/KVXRunLoop.h"

namespace vantrel {

class KVXMonitorItem;
class KVXMonitorItemRegistry;
class KVXStatusBar;
class KVXStatusItem;

class MenuAppDelegate : public KVXApplicationDelegate,
                        public KVXUserDefaultsProxyDelegate,
                        public KVXMonitorItemController,
                        public KVXUserDefaultHandler {
public:
    // `proxy` defaults to the shared settings proxy.
    MenuAppDelegate(std::shared_ptr<KVXStatusBar> statusBar, std::shared_ptr<KVXMonitorItemRegistry> registry,
                    KVXUserDefaultsProxy* proxy = nullptr);
    ~MenuAppDelegate() override;

    // The topic table (KVXTopicTable).
    static std::optional<std::string> monitorItemClassNameForTopicName(std::string_view topic);
    static std::optional<std::string> topicNameForMonitorItemClassName(std::string_view className);
    static const std::vector<std::string>& topicNames();

    void applicationDidFinishLaunching();
    // Pushes the stored class-wide display settings (temperature unit, public
    // address provider, fraction digits, graph and bar widths) into the cell
    // and lookup classes; announced changes of them are pushed as they come.
    void establishClassHandledPreferences();
    void userDefaultForKeyDidChangeToValue(const std::string& key, const KVXValue& value) override;
    void performShutdown();
    void performStatusItemRecreateRequest();
    void controlApplicationDidLaunch();

    // Asked by monitor items.
    void launchControlApplication(KVXMonitorItem& item) override;
    void requestDeactivationOfMonitorItem(KVXMonitorItem& item) override;
    void registerOpenMenuForMonitorItem(KVXMonitorItem* item) override;
    void appendDiagnosticLogMessage(std::string_view message) override;
    // The agent keeps running, so it is the program that checks for updates
    // automatically when the user wishes.
    KVXSoftwareUpdateManager::Options updateManagerOptions() const override { return {.automaticChecks = true}; }

    // The about and diagnostics windows, shown through `windows` (set before
    // start-up; without any, nothing is shown) and the diagnostics report.
    void setAgentWindows(std::shared_ptr<KVXAgentWindows> windows) { agentWindows_ = std::move(windows); }
    void configureAboutPanel();
    void createDiagnosticReport();
    void appendDiagnosticStringWithTime(std::string_view text, bool withTime);
    void showAboutPanel() override;
    void showDiagnosticsWindow() override;
    const KVXAboutPanelFields& aboutPanelFields() const { return aboutPanelFields_; }
    const KVXDiagnosticReport& diagnosticReport() const { return diagnosticReport_; }

    // `configuration` is the strip's list of codes, or null.
    void activateMonitorItemOfClassNamedWithCellConfiguration(bool activate, std::string_view className,
                                                              const KVXValue* configuration);
    void activateAllConfiguredMonitorItems();
    KVXMonitorItem* activeMonitorItemWithClassName(std::string_view className) const;
    KVXUserDefaultHandler* targetForUserDefaultWithKey(const std::string& key);
    void handleChangeOfUserDefaultWithKeyValue(const std::string& key, const KVXValue& value) override;
    void pushUserDefaultsToMonitorItem(KVXMonitorItem& item);
    void setPlaceholderItemActive(bool active);
    void postLaunchTopicNotification();
    std::string standardPathOfControlApplication() const;

    // The sampling timers, in the order they were created.
    const std::vector<std::unique_ptr<KVXSamplingScheduler::SamplingTimer>>& activeTimers() const {
        return scheduler_.timers();
    }
    const std::optional<std::string>& launchTopic() const { return launchTopic_; }
    KVXStatusItem* placeholderItem() const { return placeholder_.statusItem(); }
    KVXMonitorItem* itemWithOpenMenu() const { return menuTracker_.itemWithOpenMenu(); }
    bool isLoggingEvents() const { return isLoggingEvents_; }
    // The events recorded while logging is on (the newest ones), without stamps.
    std::vector<std::string> eventLog() const { return diagnosticReport_.eventMessages(); }

private:
    std::optional<KVXValue> ownPreference(std::string_view key) const;

    std::shared_ptr<KVXStatusBar> statusBar_;
    std::shared_ptr<KVXMonitorItemRegistry> registry_;
    KVXUserDefaultsProxy* proxy_;
    std::shared_ptr<KVXRunLoop> runLoop_;
    std::shared_ptr<KVXDistributedNotificationCenter> messages_;
    std::vector<KVXDistributedNotificationCenter::Token> observations_;

    std::optional<std::string> launchTopic_;
    KVXPlaceholderItem placeholder_;
    bool isLoggingEvents_ = false;
    std::shared_ptr<KVXAgentWindows> agentWindows_;
    KVXAboutPanelFields aboutPanelFields_;
    KVXDiagnosticReport diagnosticReport_;

    // The tracker is declared first and so destroyed last: items dying with
    // the scheduler may still report their menu closing.
    KVXOpenMenuTracker menuTracker_;
    KVXSamplingScheduler scheduler_;
    // Built right after the (still empty) timer list: the items it announces
    // equipment to are made later, so they hear only of changes.
    // Ends first: callbacks that may outlive the controller do nothing after.
    KVXLifetime lifetime_;
};

}  // namespace vantrel
