/*
 * Runs the menu agent. At launch it prepares support files, fills in the about panel and writes
 * the diagnostic report header. It then points the settings proxy at the shared settings domain,
 * becomes the proxy's delegate, listens for shutdown and recreate messages, and activates the
 * configured items. Active items live in scheduler_, which is also what decides whether the
 * placeholder is shown. Each setting change is routed by targetForUserDefaultWithKey either to
 * this object or to the active item of the key's topic. A newly activated item receives all stored
 * settings of its topic from pushUserDefaultsToMonitorItem.
 */
#include "agent/MenuAppDelegate.h"

#include <filesystem>
#include <fmt/format.h>
#include <set>

#include "foundation/KVXMessages.h"
#include "agent/KVXMonitorItem.h"
#include "agent/KVXMonitorItemRegistry.h"
#include "agent/KVXOwnKeyTable.h"
#include "agent/KVXTopicTable.h"
#include "foundation/KVXSettingsSchema.h"
#include "foundation/KVXTopicCatalogue.h"
#include "foundation/KVXApplicationHost.h"
#include "foundation/KVXBundle.h"
#include "foundation/KVXFileUtilities.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXMachineDescriptionSource.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXProcessInfo.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXStringFormat.h"
#include "foundation/KVXWorkspace.h"
#include "instruments/KVXSensorInstrument.h"

namespace vantrel {

namespace {

namespace Schema = KVXSettingsSchema;
using Catalogue = KVXTopicCatalogue;

}  // namespace

// A null proxy falls back to the shared proxy, so proxy_ is never null.
MenuAppDelegate::MenuAppDelegate(std::shared_ptr<KVXStatusBar> statusBar,
                                 std::shared_ptr<KVXMonitorItemRegistry> registry, KVXUserDefaultsProxy* proxy)
    : statusBar_(std::move(statusBar)),
      registry_(std::move(registry)),
      proxy_(proxy ? proxy : &KVXUserDefaultsProxy::sharedProxy()),
      runLoop_(KVXServices::current().runLoop),
      messages_(KVXServices::current().distributedNotifications),
      placeholder_(statusBar_),
      menuTracker_(runLoop_, statusBar_, scheduler_),
      scheduler_(runLoop_) {}

// The delegate is cleared only if it still points here, leaving any other delegate in place.
MenuAppDelegate::~MenuAppDelegate() {
    for (auto token : observations_) messages_->removeObserver(token);
    if (proxy_->delegate() == this) proxy_->setDelegate(nullptr);
}

// Returns nullopt when the topic has no row.
std::optional<std::string> MenuAppDelegate::monitorItemClassNameForTopicName(std::string_view topic) {
    const KVXTopicTable::Row* row = KVXTopicTable::rowForTopicName(topic);
    return row ? std::optional<std::string>(row->monitorItemClassName) : std::nullopt;
}

std::optional<std::string> MenuAppDelegate::topicNameForMonitorItemClassName(std::string_view className) {
    const KVXTopicTable::Row* row = KVXTopicTable::rowForMonitorItemClassName(className);
    return row ? std::optional<std::string>(row->topicName) : std::nullopt;
}

const std::vector<std::string>& MenuAppDelegate::topicNames() { return KVXTopicTable::topicNames(); }

void MenuAppDelegate::applicationDidFinishLaunching() {
    setInternationalApplicationNameProductVersionRfc2396FeedbackSubjectUpdateRepositoryName(
        "Vantrel Menu", 0, 592, "Vantrel%20Menu", "VantrelMenu");
    // Refused by the version gate: the agent is ending, so it creates no item
    // and asks for no first-start set-up.
    if (!setupApplicationSupport()) return;
    // The about panel is filled first because the report header reads aboutPanelFields_.
    configureAboutPanel();
    createDiagnosticReport();

    // setDomainName rereads the cache, so every later read uses the settings domain.
    proxy_->setDomainName(KVXMessages::kSettingsDomain);
    proxy_->setDelegate(this);

    observations_.push_back(
        messages_->addObserver(KVXMessages::kShutdown, lifetime_.guard([this](auto&, auto&) { performShutdown(); })));
    observations_.push_back(messages_->addObserver(
        KVXMessages::kRecreateMenuBar, lifetime_.guard([this](auto&, auto&) { performStatusItemRecreateRequest(); })));

    // Class-wide settings are applied before any item is activated.
    establishClassHandledPreferences();
    activateAllConfiguredMonitorItems();

    // This is read from the agent's own domain, not the proxy cache.
    auto logging = ownPreference("EnableEventLogging");
    isLoggingEvents_ = logging && logging->boolValue();
    appendDiagnosticLogMessage("*** Event logging is enabled. App is about to complete its startup phase.\n");

    // An absent key reads as 0, so a domain that was never configured posts the configure request.
    if (proxy_->integerForKey(Schema::kPassedFirstStart.suffix) == 0)
        messages_->postNotification(KVXMessages::kConfigure);
}

void MenuAppDelegate::establishClassHandledPreferences() {
    // The memory display mode is not pushed: the agent's own preferences
    // already hold the last value copied there.
    for (const KVXOwnKeyTable::OwnKeyRow& row : KVXOwnKeyTable::rows()) {
        // Only class-wide rows are applied; an absent key is passed as a default KVXValue.
        if (row.kind != KVXOwnKeyTable::OwnKey::ClassWide) continue;
        const KVXValue* stored = proxy_->objectForKey(row.key());
        row.applyClassWide(stored ? *stored : KVXValue());
    }
}

std::optional<KVXValue> MenuAppDelegate::ownPreference(std::string_view key) const {
    auto& store = *KVXServices::current().preferences;
    // The current-host scope is tried first and wins. This is the opposite of
    // readDefaultsFromDomain, where any-host values replace current-host ones.
    for (auto scope : {KVXPreferencesScope::CurrentHost, KVXPreferencesScope::AnyHost}) {
        auto domain = store.copyDomain(KVXMessages::kAgentIdentifier, scope);
        if (const KVXValue* value = KVXFind(domain, key)) return *value;
    }
    return std::nullopt;
}

void MenuAppDelegate::appendDiagnosticLogMessage(std::string_view message) {
    if (isLoggingEvents_) appendDiagnosticStringWithTime(message, true);
}

void MenuAppDelegate::configureAboutPanel() {
    auto localized = [](std::string_view key) {
        return localizedUIPolitenessAgnosticStringForKeyValueTable(key, "", "");
    };
    auto& bundle = *KVXServices::current().mainBundle;
    // With localizedFirst set, a non-empty localized string is used; otherwise the plain info
    // dictionary is read, giving an empty string for a missing value or a non-string.
    auto infoText = [&bundle](std::string_view key, bool localizedFirst) -> std::string {
        if (localizedFirst)
            if (const KVXValue* v = KVXFind(bundle.localizedInfoDictionary(), key);
                v && v->isString() && !v->stringValue().empty())
                return v->stringValue();
        const KVXValue* v = KVXFind(bundle.infoDictionary(), key);
        return v && v->isString() ? v->stringValue() : std::string();
    };
    KVXAboutPanelFields fields;
    fields.appNameMessage = infoText("CFBundleDisplayName", true);
    // Name fallback order: display name, then bundle name, then the application name.
    if (fields.appNameMessage.empty()) fields.appNameMessage = infoText("CFBundleName", true);
    if (fields.appNameMessage.empty()) fields.appNameMessage = applicationName();
    fields.versionMessage =
        KVXStringFormat::format(localized("Version %@ (Build %@)"),
                                {infoText("CFBundleShortVersionString", false), infoText("CFBundleVersion", false)});
    fields.modeLabel = localized("Operation:");
    fields.locationLabel = localized("Location:");
    fields.copyrightMessage = infoText("NSHumanReadableCopyright", true);
    // Embedded: the agent runs from inside the configuration application,
    // whose folder is shown; standalone: the folder holding the agent itself.
    const std::string controlApplication = standardPathOfControlApplication();
    std::error_code error;
    // The error_code overload does not throw; on error exists returns false, which counts as
    // standalone.
    const bool embedded = std::filesystem::exists(controlApplication, error);
    fields.modeMessage = localized(embedded ? "embedded" : "standalone");
    fields.locationPath = KVXFileUtilities::folderOf(embedded ? controlApplication : bundle.bundlePath());
    aboutPanelFields_ = fields;
    // Windows that do not exist yet get the fields whenever they are created elsewhere; the fields
    // are kept in aboutPanelFields_.
    if (agentWindows_) agentWindows_->setAboutPanelFields(aboutPanelFields_);
}

void MenuAppDelegate::createDiagnosticReport() {
    const KVXMachineDescription machine = KVXServices::current().machineDescription->read();
    const auto sensors = KVXSensorInstrument::sharedSensorInstrument();
    appendDiagnosticStringWithTime(
        KVXDiagnosticReport::headerText(aboutPanelFields_, machine, KVXProcessInfo::operatingSystemVersionCode(),
                                        sensors.get()),
        false);
    diagnosticReport_.closeHeader();
}

void MenuAppDelegate::appendDiagnosticStringWithTime(std::string_view text, bool withTime) {
    // Empty text is dropped, so windows are not told of a change for nothing.
    if (text.empty()) return;
    diagnosticReport_.appendStringWithTime(text, withTime);
    if (agentWindows_) agentWindows_->diagnosticReportDidChange(diagnosticReport_);
}

void MenuAppDelegate::showAboutPanel() {
    if (agentWindows_) agentWindows_->showAboutPanel();
}

void MenuAppDelegate::showDiagnosticsWindow() {
    if (agentWindows_) agentWindows_->showDiagnosticsWindow();
}

void MenuAppDelegate::performShutdown() { KVXServices::current().application->terminate(0); }

void MenuAppDelegate::performStatusItemRecreateRequest() {
    // Every topic's item is deactivated and then the configured ones are activated again,
    // rebuilding all strips.
    for (const auto& row : KVXTopicTable::rows())
        activateMonitorItemOfClassNamedWithCellConfiguration(false, row.monitorItemClassName, nullptr);
    activateAllConfiguredMonitorItems();
}

void MenuAppDelegate::activateAllConfiguredMonitorItems() {
    // std::less<> lets contains take row.topicName without building a string.
    std::set<std::string, std::less<>> seen;
    auto activateIfConfigured = [this](const std::string& topic) {
        auto className = monitorItemClassNameForTopicName(topic);
        const KVXValue* configuration = proxy_->objectForKey(Schema::kMenuBarConfiguration.keyForTopic(topic));
        // An item is activated only if its class is known, its configuration is an array and its
        // active switch is true.
        if (className && configuration && configuration->isArray() &&
            proxy_->boolForKey(Schema::kIsActive.keyForTopic(topic)))
            activateMonitorItemOfClassNamedWithCellConfiguration(true, *className, configuration);
    };
    // Topics in the stored order come first, in that order, then the rest in table order. Example:
    // an order of ["b","a"] with rows a, b, c activates b, a, c.
    if (const KVXValue* order = proxy_->objectForKey(Schema::kBarItemOrder.keyForTopic(Catalogue::kMenuBarLayoutTopic));
        order && order->isArray()) {
        for (const KVXValue& entry : order->arrayValue()) {
            if (!entry.isString()) continue;
            const std::string& topic = entry.stringValue();
            if (!seen.insert(topic).second) continue;  // a topic listed twice is activated once
            activateIfConfigured(topic);
        }
    }
    for (const auto& row : KVXTopicTable::rows())
        if (!seen.contains(row.topicName)) activateIfConfigured(std::string(row.topicName));
    // The placeholder shows only when no item is scheduled.
    setPlaceholderItemActive(scheduler_.timers().empty());
}

void MenuAppDelegate::activateMonitorItemOfClassNamedWithCellConfiguration(bool activate, std::string_view className,
                                                                           const KVXValue* configuration) {
    // Deactivation needs no configuration; activation without one does nothing.
    if (className.empty() || (activate && !configuration)) return;
    const KVXMonitorItemRegistry::Kind* kind = registry_->kindNamed(className);
    if (!kind) return;

    if (activate) {
        // A topic has one strip: activating an active topic again changes nothing.
        if (scheduler_.itemWithClassName(className)) return;
        std::unique_ptr<KVXMonitorItem> item = kind->factory(configuration->arrayValue());
        if (!item) return;
        // Stored settings are pushed once the item is on the scheduler.
        pushUserDefaultsToMonitorItem(scheduler_.addItem(std::move(item), kind->defaultMonitoringInterval));
        return;
    }

    KVXMonitorItem* item = scheduler_.itemWithClassName(className, kind->defaultMonitoringInterval);
    if (!item) return;
    item->unlinkFromMenu();
    // The tracker's open menu is cleared before the item is removed, so it holds no reference to
    // it.
    if (menuTracker_.itemWithOpenMenu() == item) registerOpenMenuForMonitorItem(nullptr);
    scheduler_.removeItem(*item);
}

KVXMonitorItem* MenuAppDelegate::activeMonitorItemWithClassName(std::string_view className) const {
    return scheduler_.itemWithClassName(className);
}

void MenuAppDelegate::userDefaultForKeyDidChangeToValue(const std::string& key, const KVXValue& value) {
    if (KVXUserDefaultHandler* target = targetForUserDefaultWithKey(key))
        target->handleChangeOfUserDefaultWithKeyValue(key, value);
}

KVXUserDefaultHandler* MenuAppDelegate::targetForUserDefaultWithKey(const std::string& key) {
    if (key.empty()) return nullptr;
    const KVXSettingKey parts = KVXSettingKey::split(key);
    // Keys without a topic, activation switches and shared topics are handled by this object.
    if (parts.topic.empty() || parts.suffix == Schema::kIsActive.suffix || KVXOwnKeyTable::isSharedTopic(parts.topic))
        return this;
    auto className = monitorItemClassNameForTopicName(parts.topic);
    // A topic with no active item gets null and the change is dropped;
    // pushUserDefaultsToMonitorItem supplies it when the item is activated.
    return className ? activeMonitorItemWithClassName(*className) : nullptr;
}

void MenuAppDelegate::handleChangeOfUserDefaultWithKeyValue(const std::string& key, const KVXValue& value) {
    const KVXSettingKey parts = KVXSettingKey::split(key);
    if (!parts.topic.empty() && parts.suffix == Schema::kIsActive.suffix) {
        auto className = monitorItemClassNameForTopicName(parts.topic);
        // The proxy cache is already updated at this point, so boolForKey reads the new value. An
        // unknown topic yields an empty class name, which is ignored.
        activateMonitorItemOfClassNamedWithCellConfiguration(
            proxy_->boolForKey(key), className.value_or(""),
            proxy_->objectForKey(Schema::kMenuBarConfiguration.keyForTopic(parts.topic)));
        setPlaceholderItemActive(scheduler_.timers().empty());
        return;
    }
    // Configuration keys that reach this object are ignored here.
    if (parts.suffix == Schema::kMenuBarConfiguration.suffix) return;  // the item handles its own strip
    if (const KVXOwnKeyTable::OwnKeyRow* own = KVXOwnKeyTable::ownKeyRow(key)) {
        KVXOwnKeyTable::applyChange(*own, value);
        return;
    }
    KVXLog::writeLimited(
        "MenuAppDelegate: cannot handle change of user default",
        fmt::format("MenuAppDelegate: cannot handle change of user default '{}'.\n", KVXLog::excerpt(key)));
}

void MenuAppDelegate::pushUserDefaultsToMonitorItem(KVXMonitorItem& item) {
    auto topic = topicNameForMonitorItemClassName(item.className());
    if (!topic) return;
    // Copy first: the item may write settings back while it applies them.
    const KVXDictionary stored = proxy_->dictionaryRepresentation();
    for (const auto& [key, value] : stored) {
        // The activation switch is the controller's, and the strip is the
        // configuration the item was built from.
        const KVXSettingKey parts = KVXSettingKey::split(key);
        // Only this topic's keys are sent, excluding its configuration and its active switch.
        if (parts.topic != *topic || parts.suffix == Schema::kMenuBarConfiguration.suffix ||
            parts.suffix == Schema::kIsActive.suffix)
            continue;
        item.handleChangeOfUserDefaultWithKeyValue(key, value);
    }
}

void MenuAppDelegate::setPlaceholderItemActive(bool active) { placeholder_.setActive(active); }

void MenuAppDelegate::requestDeactivationOfMonitorItem(KVXMonitorItem& item) {
    const std::string className(item.className());
    auto topic = topicNameForMonitorItemClassName(className);
    if (!topic) return;
    // The switch is written to the current-host scope; then the item is removed directly and the
    // topic is announced to listeners.
    KVXServices::current().preferences->setValue(KVXMessages::kSettingsDomain, KVXPreferencesScope::CurrentHost,
                                                 Schema::kIsActive.keyForTopic(*topic), KVXValue(false));
    activateMonitorItemOfClassNamedWithCellConfiguration(false, className, nullptr);
    setPlaceholderItemActive(scheduler_.timers().empty());
    messages_->postNotification(KVXMessages::kDeactivateItem, {{KVXMessages::kTopicKey, KVXValue(*topic)}});
}

void MenuAppDelegate::launchControlApplication(KVXMonitorItem& item) {
    auto topic = topicNameForMonitorItemClassName(item.className());
    // Items without a topic, or with an empty one, open nothing.
    if (!topic || topic->empty()) return;
    launchTopic_ = *topic;
    auto& workspace = *KVXServices::current().workspace;
    // A running application is told at once; otherwise the topic waits in launchTopic_ until
    // launch completes.
    if (workspace.isApplicationRunning(KVXMessages::kSettingsDomain)) {
        postLaunchTopicNotification();
        return;
    }
    std::string error = workspace.launchApplication(standardPathOfControlApplication(), KVXMessages::kSettingsDomain,
                                                    lifetime_.guard([this] { controlApplicationDidLaunch(); }));
    // A non-empty error means the launch failed: the agent beeps, logs, and forgets the pending
    // topic.
    if (!error.empty()) {
        workspace.beep();
        KVXLog::write(fmt::format("Could not launch control application: {}\n", error));
        launchTopic_.reset();
    }
}

void MenuAppDelegate::controlApplicationDidLaunch() {
    // The notification is posted one second after launch, not at once.
    runLoop_->performAfterDelay(1.0, lifetime_, [this] { postLaunchTopicNotification(); });
}

void MenuAppDelegate::postLaunchTopicNotification() {
    // Nothing is posted without a pending topic.
    if (!launchTopic_ || launchTopic_->empty()) return;
    messages_->postNotification(KVXMessages::kOpenPreferences, {{KVXMessages::kTopicKey, KVXValue(*launchTopic_)}});
}

std::string MenuAppDelegate::standardPathOfControlApplication() const {
    // The agent ships in Vantrel.app/Contents/Library/LoginItems.
    std::filesystem::path path = KVXServices::current().mainBundle->bundlePath();
    // Example: /X/Vantrel.app/Contents/Library/LoginItems/Agent.app climbs five levels to /X and
    // becomes /X/Vantrel.app.
    path = (path / "../../../../.." / "Vantrel.app").lexically_normal();
    std::string text = path.string();
    // A trailing slash is removed unless the path is the root alone.
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

void MenuAppDelegate::registerOpenMenuForMonitorItem(KVXMonitorItem* item) {
    menuTracker_.registerOpenMenuForMonitorItem(item);
}

}  // namespace vantrel
