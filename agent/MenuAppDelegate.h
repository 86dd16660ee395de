#pragma once

// The agent's controller: creates and removes monitor items as the settings
// say, drives one sampling timer per interval, routes settings changes,
// shows a placeholder while nothing is active, lets the pointer slide between
// open menus and talks to the configuration application.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/KVXMonitorItemController.h"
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
class KVXSystemInstrument;

class MenuAppDelegate : public KVXApplicationDelegate,
                        public KVXUserDefaultsProxyDelegate,
                        public KVXMonitorItemController,
                        public KVXUserDefaultHandler {
public:
    // One repeating timer and what it drives.
    struct SamplingTimer {
        double interval = 0;
        std::unique_ptr<KVXTimer> timer;
        std::vector<std::unique_ptr<KVXMonitorItem>> statusItems;             // "StatusItem"
        std::vector<std::shared_ptr<KVXSystemInstrument>> systemInstruments;  // "SystemInstrument"
    };

    // `proxy` defaults to the shared settings proxy.
    MenuAppDelegate(std::shared_ptr<KVXStatusBar> statusBar, std::shared_ptr<KVXMonitorItemRegistry> registry,
                    KVXUserDefaultsProxy* proxy = nullptr);
    ~MenuAppDelegate() override;

    // The topic table.
    static std::optional<std::string> monitorItemClassNameForTopicName(std::string_view topic);
    static std::optional<std::string> topicNameForMonitorItemClassName(std::string_view className);
    static const std::vector<std::string>& topicNames();

    void applicationDidFinishLaunching();
    void userDefaultForKeyDidChangeToValue(const std::string& key, const KVXValue& value) override;
    void performShutdown();
    void performStatusItemRecreateRequest();
    void controlApplicationDidLaunch();

    // Asked by monitor items.
    void launchControlApplication(KVXMonitorItem& item) override;
    void requestDeactivationOfMonitorItem(KVXMonitorItem& item) override;
    void registerOpenMenuForMonitorItem(KVXMonitorItem* item) override;
    void appendDiagnosticLogMessage(std::string_view message) override;

    // `configuration` is the strip's list of codes, or null.
    void activateMonitorItemOfClassNamedWithCellConfiguration(bool activate, std::string_view className,
                                                              const KVXValue* configuration);
    void activateAllConfiguredMonitorItems();
    KVXMonitorItem* activeMonitorItemWithClassName(std::string_view className) const;
    KVXUserDefaultHandler* targetForUserDefaultWithKey(const std::string& key);
    void handleChangeOfUserDefaultWithKeyValue(const std::string& key, const KVXValue& value) override;
    void pushUserDefaultsToMonitorItem(KVXMonitorItem& item);
    static void refreshInstrumentationOfStatusItems(std::vector<std::shared_ptr<KVXSystemInstrument>>& instruments,
                                                    const std::vector<std::unique_ptr<KVXMonitorItem>>& items);
    void updateItems(SamplingTimer& timer);
    void setPlaceholderItemActive(bool active);
    void postLaunchTopicNotification();
    std::string standardPathOfControlApplication() const;
    void trackMouseWhileMenuOpen();

    const std::vector<std::unique_ptr<SamplingTimer>>& activeTimers() const { return activeTimers_; }
    const std::optional<std::string>& launchTopic() const { return launchTopic_; }
    KVXStatusItem* placeholderItem() const { return placeholderItem_.get(); }
    KVXMonitorItem* itemWithOpenMenu() const { return itemWithOpenMenu_; }
    bool isLoggingEvents() const { return isLoggingEvents_; }
    // Event lines recorded while logging is on.
    const std::vector<std::string>& eventLog() const { return eventLog_; }

private:
    SamplingTimer* timerWithInterval(double interval) const;
    bool isActive(const KVXMonitorItem* item) const;
    void retireLater();
    std::optional<KVXValue> ownPreference(std::string_view key) const;

    std::shared_ptr<KVXStatusBar> statusBar_;
    std::shared_ptr<KVXMonitorItemRegistry> registry_;
    KVXUserDefaultsProxy* proxy_;
    std::shared_ptr<KVXRunLoop> runLoop_;
    std::shared_ptr<KVXDistributedNotificationCenter> messages_;
    std::vector<KVXDistributedNotificationCenter::Token> observations_;

    std::vector<std::unique_ptr<SamplingTimer>> activeTimers_;
    std::optional<std::string> launchTopic_;
    std::unique_ptr<KVXStatusItem> placeholderItem_;
    KVXMonitorItem* itemWithOpenMenu_ = nullptr;
    std::unique_ptr<KVXTimer> menuTrackingTimer_;
    std::mutex openMenuLock_;
    bool isLoggingEvents_ = false;
    std::vector<std::string> eventLog_;

    // Items and timers taken out during a tick or a callback live until the
    // next turn of the run loop, so nothing is destroyed while in use.
    std::vector<std::unique_ptr<KVXMonitorItem>> retiredItems_;
    std::vector<std::unique_ptr<SamplingTimer>> retiredTimers_;
    bool retirementScheduled_ = false;
    // Guards callbacks that may outlive the controller.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantrel
