#include "agent/MenuAppDelegate.h"

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>
#include <set>

#include "agent/KVXMessages.h"
#include "agent/KVXMonitorItem.h"
#include "agent/KVXMonitorItemRegistry.h"
#include "foundation/KVXApplicationHost.h"
#include "foundation/KVXBundle.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXWorkspace.h"
#include "instruments/KVXSystemInstrument.h"
#include "foundation/CDP.h"
#include "menubar/KVXStatusBar.h"

namespace vantrel {

namespace {

struct TopicRow {
    const char* topic;
    const char* className;
};

// Topic names, monitor-item classes, and the fallback activation order.
constexpr TopicRow kTopicTable[] = {
    {"ProcessorTopic", "KVXCPUMonitorItem"},     {"SensorTopic", "KVXSensorMonitorItem"},
    {"MemoryTopic", "KVXMemoryMonitorItem"},     {"FileSystemTopic", "KVXVolumeMonitorItem"},
    {"DiskTopic", "KVXDiskMonitorItem"},         {"NetworkTopic", "KVXNetMonitorItem"},
    {"ActivityTopic", "KVXActivityMonitorItem"},
};

constexpr const char* kPlaceholderTitle = "\u2327";  // a box with an X

// Settings of every cell of a kind, applied by the display settings.
constexpr const char* kClassWideKeys[] = {
    "PreferencesTopic-KVXMemoryDisplayMode", "PreferencesTopic-TemperatureUnit",
    "PreferencesTopic-WANProviderCode",      "MenuBarLayoutTopic-BarSuppressDecimalPlaces",
    "MenuBarLayoutTopic-BarHistoryScaling",  "MenuBarLayoutTopic-BarGraphScaling",
};

bool contains(const KVXRect& r, const KVXPoint& p) {
    return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

}  // namespace

MenuAppDelegate::MenuAppDelegate(std::shared_ptr<KVXStatusBar> statusBar,
                                 std::shared_ptr<KVXMonitorItemRegistry> registry, KVXUserDefaultsProxy* proxy)
    : statusBar_(std::move(statusBar)),
      registry_(std::move(registry)),
      proxy_(proxy ? proxy : &KVXUserDefaultsProxy::sharedProxy()),
      runLoop_(KVXServices::current().runLoop),
      messages_(KVXServices::current().distributedNotifications) {}

MenuAppDelegate::~MenuAppDelegate() {
    *alive_ = false;
    for (auto token : observations_) messages_->removeObserver(token);
    if (proxy_->delegate() == this) proxy_->setDelegate(nullptr);
    menuTrackingTimer_.reset();
    for (auto& timer : activeTimers_) timer->timer->invalidate();
    activeTimers_.clear();
}

std::optional<std::string> MenuAppDelegate::monitorItemClassNameForTopicName(std::string_view topic) {
    for (const auto& row : kTopicTable)
        if (topic == row.topic) return row.className;
    return std::nullopt;
}

std::optional<std::string> MenuAppDelegate::topicNameForMonitorItemClassName(std::string_view className) {
    for (const auto& row : kTopicTable)
        if (className == row.className) return row.topic;
    return std::nullopt;
}

const std::vector<std::string>& MenuAppDelegate::topicNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& row : kTopicTable) out.emplace_back(row.topic);
        return out;
    }();
    return names;
}

void MenuAppDelegate::applicationDidFinishLaunching() {
    setInternationalApplicationNameProductVersionRfc2396FeedbackSubjectUpdateRepositoryName(
        "Vantrel Menu", 0, 592, "Vantrel%20Menu", "VantrelMenu");
    setupApplicationSupport();

    proxy_->setDomainName(KVXMessages::kSettingsDomain);
    proxy_->setDelegate(this);

    std::weak_ptr<bool> alive = alive_;
    observations_.push_back(messages_->addObserver(KVXMessages::kShutdown, [this, alive](auto&, auto&) {
        if (alive.lock() && *alive.lock()) performShutdown();
    }));
    observations_.push_back(messages_->addObserver(KVXMessages::kRecreateMenuBar, [this, alive](auto&, auto&) {
        if (alive.lock() && *alive.lock()) performStatusItemRecreateRequest();
    }));

    activateAllConfiguredMonitorItems();

    auto logging = ownPreference("EnableEventLogging");
    isLoggingEvents_ = logging && logging->boolValue();
    appendDiagnosticLogMessage("*** Event logging is enabled. App is about to complete its startup phase.\n");

    if (proxy_->integerForKey("PassedFirstStart") == 0) messages_->postNotification(KVXMessages::kConfigure);
}

std::optional<KVXValue> MenuAppDelegate::ownPreference(std::string_view key) const {
    auto& store = *KVXServices::current().preferences;
    for (auto scope : {KVXPreferencesScope::CurrentHost, KVXPreferencesScope::AnyHost}) {
        auto domain = store.copyDomain(KVXMessages::kAgentIdentifier, scope);
        if (const KVXValue* value = KVXFind(domain, key)) return *value;
    }
    return std::nullopt;
}

void MenuAppDelegate::appendDiagnosticLogMessage(std::string_view message) {
    if (isLoggingEvents_) eventLog_.emplace_back(message);
}

void MenuAppDelegate::performShutdown() { KVXServices::current().application->terminate(0); }

void MenuAppDelegate::performStatusItemRecreateRequest() {
    for (const auto& row : kTopicTable)
        activateMonitorItemOfClassNamedWithCellConfiguration(false, row.className, nullptr);
    activateAllConfiguredMonitorItems();
}

void MenuAppDelegate::activateAllConfiguredMonitorItems() {
    std::set<std::string, std::less<>> seen;
    auto activateIfConfigured = [this](const std::string& topic) {
        auto className = monitorItemClassNameForTopicName(topic);
        const KVXValue* configuration = proxy_->objectForKey(topic + "-MenuBarConfiguration");
        if (className && configuration && configuration->isArray() && proxy_->boolForKey(topic + "-IsActive"))
            activateMonitorItemOfClassNamedWithCellConfiguration(true, *className, configuration);
    };
    if (const KVXValue* order = proxy_->objectForKey("MenuBarLayoutTopic-BarItemOrder"); order && order->isArray()) {
        for (const KVXValue& entry : order->arrayValue()) {
            if (!entry.isString()) continue;
            const std::string& topic = entry.stringValue();
            if (!seen.insert(topic).second) continue;  // a topic listed twice is activated once
            activateIfConfigured(topic);
        }
    }
    for (const auto& row : kTopicTable)
        if (!seen.contains(row.topic)) activateIfConfigured(row.topic);
    setPlaceholderItemActive(activeTimers_.empty());
}

MenuAppDelegate::SamplingTimer* MenuAppDelegate::timerWithInterval(double interval) const {
    for (const auto& timer : activeTimers_)
        if (timer->interval == interval) return timer.get();
    return nullptr;
}

void MenuAppDelegate::activateMonitorItemOfClassNamedWithCellConfiguration(bool activate, std::string_view className,
                                                                           const KVXValue* configuration) {
    if (className.empty() || (activate && !configuration)) return;
    const KVXMonitorItemRegistry::Kind* kind = registry_->kindNamed(className);
    if (!kind) return;
    SamplingTimer* timer = timerWithInterval(kind->defaultMonitoringInterval);

    if (activate) {
        std::unique_ptr<KVXMonitorItem> item = kind->factory(configuration->arrayValue());
        if (!item) return;
        KVXMonitorItem& added = *item;
        if (timer) {
            timer->statusItems.push_back(std::move(item));
        } else {
            auto created = std::make_unique<SamplingTimer>();
            created->interval = kind->defaultMonitoringInterval;
            created->statusItems.push_back(std::move(item));
            SamplingTimer* raw = created.get();
            std::weak_ptr<bool> alive = alive_;
            created->timer =
                runLoop_->scheduledTimer(created->interval, true, 0.15 * created->interval, [this, raw, alive] {
                    auto guard = alive.lock();
                    if (guard && *guard) updateItems(*raw);
                });
            activeTimers_.push_back(std::move(created));
            raw->timer->fire();
        }
        pushUserDefaultsToMonitorItem(added);
        return;
    }

    if (!timer) return;
    auto& items = timer->statusItems;
    auto it = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i->className() == className; });
    if (it != items.end()) {
        (*it)->unlinkFromMenu();
        if (itemWithOpenMenu_ == it->get()) registerOpenMenuForMonitorItem(nullptr);
        retiredItems_.push_back(std::move(*it));
        items.erase(it);
    }
    if (items.empty()) {
        timer->timer->invalidate();
        auto owned = std::find_if(activeTimers_.begin(), activeTimers_.end(),
                                  [timer](const auto& t) { return t.get() == timer; });
        retiredTimers_.push_back(std::move(*owned));
        activeTimers_.erase(owned);
    }
    retireLater();
}

void MenuAppDelegate::retireLater() {
    if (retirementScheduled_ || (retiredItems_.empty() && retiredTimers_.empty())) return;
    retirementScheduled_ = true;
    std::weak_ptr<bool> alive = alive_;
    runLoop_->performAfterDelay(0, [this, alive] {
        auto guard = alive.lock();
        if (!guard || !*guard) return;
        retirementScheduled_ = false;
        retiredItems_.clear();
        retiredTimers_.clear();
    });
}

KVXMonitorItem* MenuAppDelegate::activeMonitorItemWithClassName(std::string_view className) const {
    for (const auto& timer : activeTimers_)
        for (const auto& item : timer->statusItems)
            if (item->className() == className) return item.get();
    return nullptr;
}

bool MenuAppDelegate::isActive(const KVXMonitorItem* item) const {
    for (const auto& timer : activeTimers_)
        for (const auto& i : timer->statusItems)
            if (i.get() == item) return true;
    return false;
}

void MenuAppDelegate::userDefaultForKeyDidChangeToValue(const std::string& key, const KVXValue& value) {
    if (KVXUserDefaultHandler* target = targetForUserDefaultWithKey(key))
        target->handleChangeOfUserDefaultWithKeyValue(key, value);
}

KVXUserDefaultHandler* MenuAppDelegate::targetForUserDefaultWithKey(const std::string& key) {
    if (key.empty()) return nullptr;
    if (key.ends_with("-IsActive")) return this;
    if (key.starts_with("PreferencesTopic-") || key.starts_with("MenuBarLayoutTopic-")) return this;
    auto dash = key.find('-');
    if (dash == std::string::npos) return this;
    auto className = monitorItemClassNameForTopicName(std::string_view(key).substr(0, dash));
    return className ? activeMonitorItemWithClassName(*className) : nullptr;
}

void MenuAppDelegate::handleChangeOfUserDefaultWithKeyValue(const std::string& key, const KVXValue& value) {
    if (key.ends_with("-IsActive")) {
        std::string topic = key.substr(0, key.find("-IsActive"));
        auto className = monitorItemClassNameForTopicName(topic);
        activateMonitorItemOfClassNamedWithCellConfiguration(proxy_->boolForKey(key), className.value_or(""),
                                                             proxy_->objectForKey(topic + "-MenuBarConfiguration"));
        setPlaceholderItemActive(activeTimers_.empty());
        return;
    }
    if (key.ends_with("-MenuBarConfiguration")) return;  // the item handles its own strip
    if (key == "PreferencesTopic-KVXMemoryDisplayMode" && value.isNumber()) {
        // The value formatter reads the terminology from the agent's own preferences.
        KVXServices::current().preferences->setValue(KVXMessages::kAgentIdentifier, KVXPreferencesScope::AnyHost,
                                                     CDP::defaultsKeyForMemoryDisplayMode(), value);
        return;
    }
    for (const char* classWide : kClassWideKeys)
        if (key == classWide) return;  // applied by the class-wide display settings at their next drawing
    if (key == "MenuBarLayoutTopic-BarItemOrder" || key == "PassedFirstStart") return;
    KVXLog::write(fmt::format("MenuAppDelegate: cannot handle change of user default '{}'.\n", key));
}

void MenuAppDelegate::pushUserDefaultsToMonitorItem(KVXMonitorItem& item) {
    auto topic = topicNameForMonitorItemClassName(item.className());
    if (!topic) return;
    // Copy first: the item may write settings back while it applies them.
    const KVXDictionary stored = proxy_->dictionaryRepresentation();
    for (const auto& [key, value] : stored) {
        if (!key.starts_with(*topic) || key.ends_with("-MenuBarConfiguration") || key.ends_with("-IsActive")) continue;
        item.handleChangeOfUserDefaultWithKeyValue(key, value);
    }
}

void MenuAppDelegate::refreshInstrumentationOfStatusItems(
    std::vector<std::shared_ptr<KVXSystemInstrument>>& instruments,
    const std::vector<std::unique_ptr<KVXMonitorItem>>& items) {
    std::vector<bool> referenced(instruments.size(), false);
    std::vector<std::shared_ptr<KVXSystemInstrument>> added;
    for (const auto& item : items) {
        for (const auto& instrument : item->monitorInstruments()) {
            auto found = std::find(instruments.begin(), instruments.end(), instrument);
            if (found != instruments.end()) {
                referenced[static_cast<std::size_t>(found - instruments.begin())] = true;
            } else if (std::find(added.begin(), added.end(), instrument) == added.end()) {
                added.push_back(instrument);
            }
        }
    }
    std::vector<std::shared_ptr<KVXSystemInstrument>> kept;
    for (std::size_t i = 0; i < instruments.size(); ++i)
        if (referenced[i]) kept.push_back(std::move(instruments[i]));
    kept.insert(kept.end(), added.begin(), added.end());
    instruments = std::move(kept);
}

void MenuAppDelegate::updateItems(SamplingTimer& timer) {
    bool changed = false;
    for (auto& item : timer.statusItems) {
        if (item->hasChangedInstruments()) {
            item->setHasChangedInstruments(false);
            changed = true;
        }
    }
    if (changed) refreshInstrumentationOfStatusItems(timer.systemInstruments, timer.statusItems);
    // Copies: an item may be deactivated while the tick runs.
    const auto instruments = timer.systemInstruments;
    for (const auto& instrument : instruments) instrument->collectNewSample();
    std::vector<KVXMonitorItem*> items;
    for (const auto& item : timer.statusItems) items.push_back(item.get());
    for (KVXMonitorItem* item : items)
        if (isActive(item)) item->updateInterface();
}

void MenuAppDelegate::setPlaceholderItemActive(bool active) {
    if (active == (placeholderItem_ != nullptr)) return;
    if (!active) {
        placeholderItem_.reset();
        return;
    }
    if (!statusBar_) return;
    placeholderItem_ = statusBar_->statusItemWithVariableLength();
    if (!placeholderItem_) return;
    placeholderItem_->setLength(statusBar_->thickness());
    placeholderItem_->setTitle(kPlaceholderTitle);
}

void MenuAppDelegate::requestDeactivationOfMonitorItem(KVXMonitorItem& item) {
    const std::string className(item.className());
    auto topic = topicNameForMonitorItemClassName(className);
    if (!topic) return;
    KVXServices::current().preferences->setValue(KVXMessages::kSettingsDomain, KVXPreferencesScope::CurrentHost,
                                                 *topic + "-IsActive", KVXValue(false));
    activateMonitorItemOfClassNamedWithCellConfiguration(false, className, nullptr);
    setPlaceholderItemActive(activeTimers_.empty());
    messages_->postNotification(KVXMessages::kDeactivateItem, {{KVXMessages::kTopicKey, KVXValue(*topic)}});
}

void MenuAppDelegate::launchControlApplication(KVXMonitorItem& item) {
    auto topic = topicNameForMonitorItemClassName(item.className());
    if (!topic || topic->empty()) return;
    launchTopic_ = *topic;
    auto& workspace = *KVXServices::current().workspace;
    if (workspace.isApplicationRunning(KVXMessages::kSettingsDomain)) {
        postLaunchTopicNotification();
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    std::string error =
        workspace.launchApplication(standardPathOfControlApplication(), KVXMessages::kSettingsDomain, [this, alive] {
            auto guard = alive.lock();
            if (guard && *guard) controlApplicationDidLaunch();
        });
    if (!error.empty()) {
        workspace.beep();
        KVXLog::write(fmt::format("Could not launch control application: {}\n", error));
        launchTopic_.reset();
    }
}

void MenuAppDelegate::controlApplicationDidLaunch() {
    std::weak_ptr<bool> alive = alive_;
    runLoop_->performAfterDelay(1.0, [this, alive] {
        auto guard = alive.lock();
        if (guard && *guard) postLaunchTopicNotification();
    });
}

void MenuAppDelegate::postLaunchTopicNotification() {
    if (!launchTopic_ || launchTopic_->empty()) return;
    messages_->postNotification(KVXMessages::kOpenPreferences, {{KVXMessages::kTopicKey, KVXValue(*launchTopic_)}});
}

std::string MenuAppDelegate::standardPathOfControlApplication() const {
    // The agent ships in Vantrel.app/Contents/Library/LoginItems.
    std::filesystem::path path = KVXServices::current().mainBundle->bundlePath();
    path = (path / "../../../../.." / "Vantrel.app").lexically_normal();
    std::string text = path.string();
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

void MenuAppDelegate::registerOpenMenuForMonitorItem(KVXMonitorItem* item) {
    std::lock_guard lock(openMenuLock_);
    if (item) {
        itemWithOpenMenu_ = item;
        std::weak_ptr<bool> alive = alive_;
        menuTrackingTimer_ = runLoop_->scheduledTimer(0.1, true, 0, [this, alive] {
            auto guard = alive.lock();
            if (guard && *guard) trackMouseWhileMenuOpen();
        });
    } else {
        itemWithOpenMenu_ = nullptr;
        if (menuTrackingTimer_) menuTrackingTimer_->invalidate();
        menuTrackingTimer_.reset();
    }
}

void MenuAppDelegate::trackMouseWhileMenuOpen() {
    KVXMonitorItem* open = itemWithOpenMenu_;
    if (!open || !statusBar_) return;
    auto mouse = statusBar_->mouseLocation();
    if (!mouse) return;
    for (const auto& timer : activeTimers_) {
        for (const auto& item : timer->statusItems) {
            auto frame = item->statusItemScreenFrame();
            if (!frame || !contains(*frame, *mouse)) continue;
            if (item.get() == open) return;
            if (menuTrackingTimer_) menuTrackingTimer_->invalidate();
            KVXMonitorItem* hovered = item.get();
            open->closeAttachedMenu();
            // Opens after the closing menu has finished, on the next turn of the loop.
            std::weak_ptr<bool> alive = alive_;
            runLoop_->performAfterDelay(0, [this, alive, hovered] {
                auto guard = alive.lock();
                if (guard && *guard && isActive(hovered)) hovered->openAttachedMenu();
            });
            return;
        }
    }
}

}  // namespace vantrel
