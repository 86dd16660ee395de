/*
 * Runs the configuration window's side of the application. On wake it builds the topic tree from
 * Configuration.plist; on launch it loads the privacy text, turns on distributed change
 * notifications, listens for the menu bar agent's requests, starts or replaces the agent, and
 * restores the last shown page. Topics are found by class name through an index path from a
 * recursive search, and only leaf topics are visited for setup, refresh and first-start work. Own
 * settings live in the any-host scope of the shared preferences domain. Keeping the agent in the
 * menu bar is tied to a login entry: when the entry cannot be changed, the setting is rolled back
 * and an alert shows the file and the reason.
 */
#include "configuration/ApplicationDelegate.h"

#include <fmt/format.h>

#include <algorithm>

#include "configuration/KVXAgentLoginService.h"
#include "configuration/KVXLoginItem.h"
#include "configuration/KVXTopicClassRegistry.h"
#include "configuration/PreferencesTopic.h"
#include "foundation/KVXBundle.h"
#include "foundation/KVXFileUtilities.h"
#include "foundation/KVXHostUserDefaults.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXMessages.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXProcessInfo.h"
#include "foundation/KVXPropertyList.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXStringFormat.h"
#include "foundation/KVXWorkspace.h"

namespace vantrel {

namespace {

// The General page's class, used to open preferences and to hand that topic the application name
// and the keep-in-menu-bar switch.
constexpr std::string_view kPreferencesTopicClass = KVXTopicCatalogue::kPreferencesTopic;
// The privacy page is a small HTML file; anything larger is not ours.
constexpr std::size_t kMaximumPrivacyTextSize = 256 * 1024;

// The text serves as its own lookup key and as the value given when no translation is found, so an
// untranslated string shows as written.
std::string localized(std::string_view text) {
    return KVXServices::current().mainBundle->localizedString(text, text, "");
}

// Same lookup as localized, through the delegate's lookup that does not depend on polite forms.
std::string politenessAgnostic(std::string_view text) {
    return KVXApplicationDelegate::localizedUIPolitenessAgnosticStringForKeyValueTable(text, text, "");
}

// The value of a key of the shared settings domain, the current host's first.
std::optional<KVXValue> sharedValueForKey(std::string_view key) {
    auto& services = KVXServices::current();
    // Each pass copies the whole domain for that scope. A key missing from both scopes yields
    // nullopt, which the launch check treats like a zero.
    for (auto scope : {KVXPreferencesScope::CurrentHost, KVXPreferencesScope::AnyHost}) {
        const KVXDictionary domain = services.preferences->copyDomain(services.identifier(), scope);
        if (const KVXValue* value = KVXFind(domain, key)) return *value;
    }
    return std::nullopt;
}

// True only for a path strictly inside the folder. For folder "/A/V.app", "/A/V.app/x" passes,
// "/A/V.app2/x" fails on its '2', "/A/V.app" itself fails on length, and an empty folder never
// matches.
bool isWithinFolder(const std::string& path, const std::string& folder) {
    return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

// Depth first and in list order. Inner nodes are only descended into, never passed to visit, so
// visit sees each leaf exactly once.
template <typename Visit>
void forEachLeaf(const ConfigurationTopic::TopicList& topics, const Visit& visit) {
    for (const auto& topic : topics) {
        if (topic->isLeafNode())
            visit(*topic);
        else
            forEachLeaf(topic->children(), visit);
    }
}

// The indexes of the first topic of the class, innermost first.
bool collectPathIndexesInReverseOrderForClassNamedInArray(std::vector<std::size_t>& indexes, std::string_view className,
                                                          const ConfigurationTopic::TopicList& topics) {
    // An empty class name or an empty level fails at once, which also ends the recursion at a
    // childless inner node.
    if (className.empty() || topics.empty()) return false;
    for (std::size_t i = 0; i < topics.size(); ++i) {
        const ConfigurationTopic& topic = *topics[i];
        // A node is matched on its own class before its children are searched, so an inner node
        // can match too. The deepest index is pushed first: a match at topics[2].children[0] gives
        // {0, 2}, then each caller returns true up the chain.
        if (topic.className() == className ||
            (!topic.isLeafNode() &&
             collectPathIndexesInReverseOrderForClassNamedInArray(indexes, className, topic.children()))) {
            indexes.push_back(i);
            return true;
        }
    }
    return false;
}

}  // namespace

// A null registry falls back to the shared one, so registry_ is never null.
ApplicationDelegate::ApplicationDelegate(std::shared_ptr<KVXAgentLoginService> loginService,
                                         const KVXTopicClassRegistry* registry)
    : loginService_(std::move(loginService)), registry_(registry ? registry : &KVXTopicClassRegistry::shared()) {}

// Removes every token collected by observeAgentRequests from the distributed center.
ApplicationDelegate::~ApplicationDelegate() {
    auto& center = *KVXServices::current().distributedNotifications;
    for (auto token : requestObservations_) center.removeObserver(token);
}

// nullptr when the current application delegate is of another class.
ApplicationDelegate* ApplicationDelegate::shared() {
    return dynamic_cast<ApplicationDelegate*>(KVXApplicationDelegate::current());
}

void ApplicationDelegate::awakeFromNib() {
    const std::string path = KVXServices::current().mainBundle->pathForResource("Configuration", "plist");
    std::optional<KVXValue> description;
    if (path.empty())
        KVXLog::write("ApplicationDelegate: the resource Configuration.plist is missing; no topics are shown.\n");
    else
        description = KVXPropertyList::fromFile(path);
    // A missing resource or a file that does not parse reaches the registry as nullptr. When the
    // registry returns no hierarchy, the list becomes empty rather than keeping old topics.
    auto topics = registry_->topicHierarchyForConfigurationDescription(description ? &*description : nullptr);
    configurationTopics_ = topics ? std::move(*topics) : ConfigurationTopic::TopicList();
    if (configurationWindow_) configurationWindow_->setConfigurationTopics(configurationTopics_);
}

bool ApplicationDelegate::applicationWillFinishLaunching() {
    setInternationalApplicationNameProductVersionRfc2396FeedbackSubjectUpdateRepositoryName("Vantrel", 0, 0x250,
                                                                                            "Vantrel", "Vantrel");
    // The naming call comes first; setupApplicationSupport's result is what the launch gets back.
    return setupApplicationSupport();
}

void ApplicationDelegate::applicationDidFinishLaunching() {
    auto& services = KVXServices::current();

    // 1. The privacy text.
    std::string privacyPath;
    // The polite page is tried only when polite forms are asked for. Otherwise, or when it is not
    // in the bundle, the plain Privacy.html is used.
    if (KVXProcessInfo::shouldUIUsePoliteForms())
        privacyPath = services.mainBundle->pathForResource("Privacy-Polite", "html");
    if (privacyPath.empty()) privacyPath = services.mainBundle->pathForResource("Privacy", "html");
    if (!privacyPath.empty() && configurationWindow_) {
        std::string html;
        // The read is capped at kMaximumPrivacyTextSize. Any result but Ok is logged and leaves
        // the window's privacy text unset.
        if (KVXFileUtilities::readFile(privacyPath, html, kMaximumPrivacyTextSize) == KVXFileUtilities::ReadResult::Ok)
            configurationWindow_->setPrivacyText(html);
        else
            KVXLog::write(fmt::format("ApplicationDelegate: cannot read the privacy text '{}'.\n", privacyPath));
    }

    // 2. and 3. From now on every change is announced, and the agent is heard.
    KVXHostUserDefaults::setIsSendingDistributedChangeNotifications(true);
    // Listening begins before the agent is launched or replaced below, so requests it sends from
    // then on reach the handlers.
    observeAgentRequests();

    // A user who keeps the agent at login gets an entry for this installation.
    if (keepInMenuBar() && loginService_ && !loginService_->isAgentLoginEntryCurrent()) {
        // The entry is rewritten only when the setting says keep but the entry is not current for
        // this installation. On failure the setting drops to false so it does not promise a start
        // at login that will not happen.
        const auto result = loginService_->setAgentStartsAtLogin(true);
        if (!result.done) {
            setOwnValueForKey(kKeepInMenuBarKey, KVXValue(false));
            runLoginEntryFailureAlert(result.path, result.failure);
        }
    }

    // 4. The agent.
    if (!isMenuBarToolRunning()) {
        // Three cases. No agent: launch the bundled one. An agent of another CFBundleVersion: post
        // shutdown and launch the new one only after it quits. A matching agent: check whether
        // first-start setup is still owed.
        registerAndLaunchMenuBarToolAtURL(urlOfMenuBarTool());
    } else if (!isRunningMenuBarToolMatchingVersion()) {
        terminateMenuBarTool();
        launchMenuBarToolWhenGone();
    } else {
        // An agent that asked for the first-start setup before this
        // application listened is served now.
        const auto passed = sharedValueForKey(kPassedFirstStartKey);
        // An unset or zero passed-first-start value means the agent's setup request may have come
        // before observeAgentRequests, so it is served here.
        if (!passed || passed->integerValue() == 0) handleRemoteSetupRequest();
    }

    // 5. to 7.
    completeLaunchSetupOfAllTopicsInList(configurationTopics_);
    // Every topic completes its launch setup before any page is selected and shown.
    if (auto* preferences = dynamic_cast<PreferencesTopic*>(topicOfClassNamed(kPreferencesTopicClass)))
        preferences->setApplicationName(applicationName());
    // Only a string value selects a page. An unknown class name leaves the selection untouched,
    // which the fallback below then covers.
    if (const auto selected = ownValueForKey(kSelectedTopicClassKey); selected && selected->isString())
        selectTopicWithClassName(selected->stringValue());
    // Without a stored page the window opens on the first monitor topic's
    // (a page to act on, rather than an empty one).
    if (configurationWindow_ && !selectedConfigurationTopic()) selectFirstMonitorTopic();

    // 8. The login-item alert.
    const auto suppress = ownValueForKey(kSuppressLoginItemAlertKey);
    // Shown unless the user ticked suppression in an earlier showing of this alert.
    if (!(suppress && suppress->boolValue()) && isControlApplicationInLoginItems()) runLoginItemAlert();
}

void ApplicationDelegate::applicationWillTerminate() {
    // The page class is stored before both stores are flushed, so the next launch restores it.
    if (ConfigurationTopic* topic = selectedConfigurationTopic())
        setOwnValueForKey(kSelectedTopicClassKey, KVXValue(topic->className()));
    KVXServices::current().preferences->synchronize(KVXServices::current().identifier(), KVXPreferencesScope::AnyHost);
    KVXHostUserDefaults::synchronize();
    // The agent is stopped only when the user does not keep it in the menu bar.
    if (!keepInMenuBar()) terminateMenuBarTool();
}

// The sidebar never gets narrower than 170; a divider proposed at 120 stays at 170.
double ApplicationDelegate::splitViewConstrainMinCoordinate(double proposed) { return std::max(proposed, 170.0); }

double ApplicationDelegate::splitViewConstrainMaxCoordinate(double proposed, double splitViewWidth) {
    // Leaves at least 470 for the page: in a 900-wide view, a divider proposed at 500 becomes 430.
    return std::min(proposed, splitViewWidth - 470.0);
}

void ApplicationDelegate::outlineViewSelectionDidChange() { selectConfigurationTopic(); }

// Without a window the selection is nullptr, which is passed on and clears visibleTopic_.
void ApplicationDelegate::selectConfigurationTopic() { switchToConfigurationTopic(selectedConfigurationTopic()); }

ConfigurationTopic* ApplicationDelegate::selectedConfigurationTopic() const {
    return configurationWindow_ ? configurationWindow_->selectedTopic() : nullptr;
}

void ApplicationDelegate::selectTopicWithClassName(std::string_view className) {
    const auto path = configurationIndexPathOfClassNamedInTopicList(className, configurationTopics_);
    // An unknown class changes neither the window's selection nor the shown page.
    if (!path) return;
    if (configurationWindow_) configurationWindow_->selectTopicAtIndexPath(*path);
    selectConfigurationTopic();
}

std::optional<KVXConfigurationWindow::IndexPath> ApplicationDelegate::configurationIndexPathOfClassNamedInTopicList(
    std::string_view className, const ConfigurationTopic::TopicList& topics) const {
    std::vector<std::size_t> indexes;
    if (!collectPathIndexesInReverseOrderForClassNamedInArray(indexes, className, topics)) return std::nullopt;
    // The search yields innermost first; reversing gives the root-first path the window and
    // topicOfClassNamed walk, e.g. {0, 2} becomes {2, 0}.
    std::reverse(indexes.begin(), indexes.end());
    return indexes;
}

ConfigurationTopic* ApplicationDelegate::topicOfClassNamed(std::string_view className) const {
    const auto path = configurationIndexPathOfClassNamedInTopicList(className, configurationTopics_);
    if (!path) return nullptr;
    // Walks the path from the root; each index is valid because it was just found in this same
    // tree.
    const ConfigurationTopic::TopicList* level = &configurationTopics_;
    ConfigurationTopic* topic = nullptr;
    for (std::size_t index : *path) {
        topic = (*level)[index].get();
        level = &topic->children();
    }
    return topic;
}

void ApplicationDelegate::selectFirstMonitorTopic() {
    std::string first;
    // Tree order decides: once first is set, later monitor leaves are ignored.
    forEachLeaf(configurationTopics_, [&first](ConfigurationTopic& topic) {
        if (first.empty() && KVXTopicCatalogue::isMonitorTopic(topic.className())) first = topic.className();
    });
    if (!first.empty()) selectTopicWithClassName(first);
}

void ApplicationDelegate::switchToConfigurationTopic(ConfigurationTopic* topic) {
    if (configurationWindow_) configurationWindow_->showPageOfTopic(topic);
    // Kept even without a window, so it always follows the last requested topic.
    visibleTopic_ = topic;
}

void ApplicationDelegate::handleRemoteTopicRequest(const KVXDictionary& userInfo) {
    // A missing, empty or unknown topic still brings the window to the front.
    if (const KVXValue* topic = KVXFind(userInfo, KVXMessages::kTopicKey); topic && topic->isString())
        selectTopicWithClassName(topic->stringValue());
    // The window comes to the front and the application is activated over others, even when no
    // page was selected.
    if (configurationWindow_) {
        configurationWindow_->makeKeyAndOrderFront();
        configurationWindow_->activateIgnoringOtherApps();
    }
}

void ApplicationDelegate::handleRemoteSetupRequest() {
    // Features are activated and devices written first; the passed-first-start mark comes last, so
    // the launch check no longer asks for setup once all of it is done.
    activateFirstStartFeaturesOfAllTopicsInList(configurationTopics_);
    keepMenuBarToolAtFirstStart();
    KVXHostUserDefaults::setIntegerForKey(kPassedFirstStartValue, kPassedFirstStartKey);
}

void ApplicationDelegate::keepMenuBarToolAtFirstStart() {
    // A choice stored before, either way, stays as it is.
    if (ownValueForKey(kKeepInMenuBarKey)) return;
    auto& services = KVXServices::current();
    // The setting is written before the login entry, and set back to false if the entry fails.
    setOwnValueForKey(kKeepInMenuBarKey, KVXValue(true));
    // Without a login service (the setup without a window) the entry is
    // written at the window's next start, which keeps the setting's promise.
    if (loginService_) {
        const auto result = loginService_->setAgentStartsAtLogin(true);
        if (!result.done) {
            setOwnValueForKey(kKeepInMenuBarKey, KVXValue(false));
            runLoginEntryFailureAlert(result.path, result.failure);
        }
    }
    // Flushed at once rather than at termination.
    services.preferences->synchronize(services.identifier(), KVXPreferencesScope::AnyHost);
    // The General page shows the switch as it is now: asked for the value
    // already in force, the topic only announces it.
    if (auto* preferences = dynamic_cast<PreferencesTopic*>(topicOfClassNamed(kPreferencesTopicClass));
        preferences && configurationWindow_)
        preferences->setKeepInMenuBar(keepInMenuBar());
}

void ApplicationDelegate::handleRemoteItemDeactivationRequest(const KVXDictionary& userInfo) {
    const KVXValue* name = KVXFind(userInfo, KVXMessages::kTopicKey);
    // A missing, non-string or empty name is ignored, and an unknown class deactivates nothing.
    if (!name || !name->isString() || name->stringValue().empty()) return;
    if (ConfigurationTopic* topic = topicOfClassNamed(name->stringValue())) topic->setIsFeatureActive(false);
}

void ApplicationDelegate::terminateMenuBarTool() {
    // Only posts the request. launchMenuBarToolWhenGone is what waits for the agent to leave.
    KVXServices::current().distributedNotifications->postNotification(KVXMessages::kShutdown);
}

void ApplicationDelegate::sendItemRecreateRequest() {
    KVXServices::current().distributedNotifications->postNotification(KVXMessages::kRecreateMenuBar);
}

// Returns a plain file path, the bundle path joined with kMenuBarToolPath, and empty when the
// bundle path is empty.
std::string ApplicationDelegate::urlOfMenuBarTool() const {
    const std::string bundle = KVXServices::current().mainBundle->bundlePath();
    if (bundle.empty()) return {};
    return bundle + "/" + std::string(kMenuBarToolPath);
}

void ApplicationDelegate::registerAndLaunchMenuBarToolAtURL(const std::string& bundlePath) {
    // Nothing is launched for an empty path or when menuBarToolReachable_ is false. A launch
    // failure is logged in excerpt, not shown to the user.
    if (bundlePath.empty() || !menuBarToolReachable_) return;
    const std::string failure =
        KVXServices::current().workspace->launchApplication(bundlePath, KVXMessages::kAgentIdentifier, nullptr);
    if (!failure.empty())
        KVXLog::write(fmt::format("Could not launch menu bar helper application: {}\n", KVXLog::excerpt(failure)));
}

void ApplicationDelegate::launchMenuBarToolWhenGone() {
    KVXServices::current().workspace->waitForApplicationToQuit(
        KVXMessages::kAgentIdentifier, kAgentQuitTimeout, lifetime_.guard([this](bool quit) {
            if (quit) {
                registerAndLaunchMenuBarToolAtURL(urlOfMenuBarTool());
                return;
            }
            KVXLog::write(fmt::format(
                "ApplicationDelegate: the running menu bar agent did not quit within {} seconds; no new one is "
                "started.\n",
                kAgentQuitTimeout));
        }));
}

bool ApplicationDelegate::isMenuBarToolRunning() const {
    return KVXServices::current().workspace->isApplicationRunning(KVXMessages::kAgentIdentifier);
}

bool ApplicationDelegate::isRunningMenuBarToolMatchingVersion() const {
    if (!isMenuBarToolRunning()) return false;
    const std::string running =
        KVXServices::current().workspace->runningApplicationBundlePath(KVXMessages::kAgentIdentifier);
    if (running.empty()) return false;
    // The running agent's Info.plist is read from its Contents folder.
    KVXBundle bundle(running + "/Contents");
    const KVXValue* theirs = KVXFind(bundle.infoDictionary(), "CFBundleVersion");
    const KVXValue* ours = KVXFind(KVXServices::current().mainBundle->infoDictionary(), "CFBundleVersion");
    // A missing, non-string or empty version on either side counts as a mismatch, so such an agent
    // is shut down and replaced at launch.
    if (!theirs || !ours || !theirs->isString() || !ours->isString()) return false;
    return !theirs->stringValue().empty() && theirs->stringValue() == ours->stringValue();
}

bool ApplicationDelegate::isControlApplicationInLoginItems() const {
    // Without access to the login items, or without a list, the alert is never shown.
    if (!KVXLoginItem::canAccessUserLoginItems()) return false;
    const auto items = KVXLoginItem::allUserLoginItems();
    if (!items) return false;
    // A program of this bundle, except the agent within it, counts as this
    // application.
    const std::string bundle = KVXServices::current().mainBundle->bundlePath();
    const std::string agent = urlOfMenuBarTool();
    return std::any_of(items->begin(), items->end(), [&](const auto& item) {
        const std::string program = item->resolvedURL();
        // Any program inside this bundle counts, except the agent's own path, which is itself a
        // login entry when the user keeps it.
        return isWithinFolder(program, bundle) && !isWithinFolder(program, agent);
    });
}

bool ApplicationDelegate::setMenuBarToolAsLoginItemEnabled(bool enabled) {
    KVXHostUserDefaults::synchronize();
    if (!loginService_) return false;
    // Turning on stops the agent and relaunches it only after it quits, so the new one follows the
    // new entry. Turning off leaves a running agent alone and starts one only if none runs.
    if (enabled) {
        // The agent restarts from its login entry, as the desktop will start it.
        terminateMenuBarTool();
        lastLoginServiceResult_ = loginService_->setAgentStartsAtLogin(true);
        launchMenuBarToolWhenGone();
    } else {
        lastLoginServiceResult_ = loginService_->setAgentStartsAtLogin(false);
        if (!isMenuBarToolRunning()) registerAndLaunchMenuBarToolAtURL(urlOfMenuBarTool());
    }
    // The result is kept in lastLoginServiceResult_ so setKeepInMenuBar can show its path and
    // failure.
    return lastLoginServiceResult_.done;
}

bool ApplicationDelegate::keepInMenuBar() const {
    const auto keep = ownValueForKey(kKeepInMenuBarKey);
    return keep && keep->boolValue();
}

void ApplicationDelegate::setKeepInMenuBar(bool keep) {
    // No change means no login-entry work. The new value is written before the entry and restored
    // on failure.
    if (keep == keepInMenuBar()) return;
    setOwnValueForKey(kKeepInMenuBarKey, KVXValue(keep));
    if (!setMenuBarToolAsLoginItemEnabled(keep)) {
        // The entry could not be changed: the setting tells what happens at
        // the next login, and the user learns why.
        setOwnValueForKey(kKeepInMenuBarKey, KVXValue(!keep));
        runLoginEntryFailureAlert(lastLoginServiceResult_.path, lastLoginServiceResult_.failure);
        return;
    }
    // Waiting only makes sense when turning on with a reachable agent; the count restarts at zero
    // for each wait.
    if (!keep || !menuBarToolReachable_) return;
    loginServiceWaitCount_ = 0;
    if (configurationWindow_) configurationWindow_->beginLoginServiceWaitSheet();
    scheduleLoginItemPoll();
}

void ApplicationDelegate::scheduleLoginItemPoll() {
    // One check a second; each check schedules the next itself.
    loginServiceTimer_ =
        KVXServices::current().runLoop->scheduledTimer(1.0, false, 0.1, lifetime_, [this] { checkEnabledLoginItem(); });
}

void ApplicationDelegate::checkEnabledLoginItem() {
    // Counted before testing, so with kLoginServiceWaitPolls at 10 the tenth check without an
    // agent ends the wait and shows the alert.
    loginServiceWaitCount_ = static_cast<std::uint8_t>(loginServiceWaitCount_ + 1);
    if (isMenuBarToolRunning()) {
        if (configurationWindow_) configurationWindow_->endLoginServiceWaitSheet();
        return;
    }
    if (loginServiceWaitCount_ < kLoginServiceWaitPolls) {
        scheduleLoginItemPoll();
        return;
    }
    if (configurationWindow_) configurationWindow_->endLoginServiceWaitSheet();
    KVXAlert alert;
    alert.style = KVXAlert::Style::Warning;
    alert.messageText = localized("The display in the menu bar could not be launched correctly.");
    alert.informativeText = politenessAgnostic(
        "Vantrel detected an error in the behavior of the operating system. You may like to review the system log "
        "or to restart the computer to find the cause of this problem.");
    alert.buttons = {localized("OK")};
    runAlert(alert, nullptr);
}

void ApplicationDelegate::runLoginEntryFailureAlert(const std::string& path, const std::string& failure) {
    KVXAlert alert;
    alert.style = KVXAlert::Style::Warning;
    alert.messageText = localized("The login entry of the menu bar display could not be changed.");
    alert.informativeText = KVXStringFormat::format(localized("The file %@ could not be written: %@"), {path, failure});
    alert.buttons = {localized("OK")};
    runAlert(alert, nullptr);
}

int ApplicationDelegate::runAlert(const KVXAlert& alert, bool* suppression) {
    // Only the window can offer the suppression check box; without one, suppression is left as the
    // caller set it.
    if (configurationWindow_) return configurationWindow_->runModalAlert(alert, suppression);
    return KVXServices::current().alerts->runModal(alert);
}

void ApplicationDelegate::runLoginItemAlert() {
    KVXAlert alert;
    alert.style = KVXAlert::Style::Informational;
    alert.messageText = localized("The control window is currently set as login item.");
    alert.informativeText = KVXStringFormat::format(
        politenessAgnostic(
            "If you set %@ as login item, the control window will appear each time you log in, which is usually not "
            "intended. To let the App launch automatically, just set a check mark at 'Keep Vantrel in the menu bar' "
            "on the General pane of its preference settings. It is recommended to remove the control window "
            "application from your login item list."),
        {"Vantrel"});
    alert.buttons = {localized("Open pane")};
    // Starts false, so without a window the suppression is never stored.
    bool suppress = false;
    runAlert(alert, &suppress);
    if (suppress) setOwnValueForKey(kSuppressLoginItemAlertKey, KVXValue(true));
    // After the alert the General page opens, and then the folder of login entries where the user
    // removes this one.
    openPreferences();
    // The folder of the login entries, where the user removes this one.
    const std::string folder = loginService_ ? loginService_->loginItemsFolder() : std::string();
    if (!folder.empty()) KVXServices::current().workspace->openURL("file://" + folder);
}

void ApplicationDelegate::observeAgentRequests() {
    // A second call returns early, so no request is observed twice.
    if (!requestObservations_.empty()) return;
    auto& center = *KVXServices::current().distributedNotifications;
    requestObservations_.push_back(center.addObserver(
        KVXMessages::kOpenPreferences,
        lifetime_.guard([this](const std::string&, const KVXDictionary& info) { handleRemoteTopicRequest(info); })));
    requestObservations_.push_back(center.addObserver(
        KVXMessages::kConfigure,
        lifetime_.guard([this](const std::string&, const KVXDictionary&) { handleRemoteSetupRequest(); })));
    requestObservations_.push_back(center.addObserver(
        KVXMessages::kDeactivateItem, lifetime_.guard([this](const std::string&, const KVXDictionary& info) {
            handleRemoteItemDeactivationRequest(info);
        })));
}

bool ApplicationDelegate::isActiveAfterFirstStart(std::string_view topicName) {
    // Topics that are not monitors are always on after first start; monitors only when listed in
    // kFirstStartMonitorTopics.
    if (!KVXTopicCatalogue::isMonitorTopic(topicName)) return true;
    return std::find(kFirstStartMonitorTopics.begin(), kFirstStartMonitorTopics.end(), topicName) !=
           kFirstStartMonitorTopics.end();
}

void ApplicationDelegate::activateFirstStartFeaturesOfAllTopicsInList(const ConfigurationTopic::TopicList& topics) {
    // Every topic gets its switch and its devices written, so that one turned
    // on later starts from the same defaults.
    forEachLeaf(topics, [](ConfigurationTopic& topic) {
        topic.setIsFeatureActive(isActiveAfterFirstStart(topic.className()));
        topic.setupInitialDefaultSetOfMonitoredItems();
    });
}

void ApplicationDelegate::completeLaunchSetupOfAllTopicsInList(const ConfigurationTopic::TopicList& topics) {
    forEachLeaf(topics, [](ConfigurationTopic& topic) { topic.completeLaunchSetup(); });
}

void ApplicationDelegate::refreshConfigurationCellsOfAllTopicsInList(const ConfigurationTopic::TopicList& topics) {
    forEachLeaf(topics, [](ConfigurationTopic& topic) { topic.refreshAllConfigurationViewCells(); });
}

void ApplicationDelegate::refreshConfigurationCellsInAllTopics() {
    refreshConfigurationCellsOfAllTopicsInList(configurationTopics_);
}

std::vector<ConfigurationTopic*> ApplicationDelegate::leafConfigurationTopicsInList(
    const ConfigurationTopic::TopicList& topics) {
    // The pointers point into configurationTopics_'s tree and stay valid only until awakeFromNib
    // replaces that list.
    std::vector<ConfigurationTopic*> leaves;
    forEachLeaf(topics, [&](ConfigurationTopic& topic) { leaves.push_back(&topic); });
    return leaves;
}

void ApplicationDelegate::openPreferences() {
    if (configurationWindow_) configurationWindow_->makeKeyAndOrderFront();
    // The window comes to the front before the General page is selected.
    selectTopicWithClassName(kPreferencesTopicClass);
}

void ApplicationDelegate::openPrivacyInfo() {
    if (configurationWindow_) configurationWindow_->showPrivacyWindow();
}

void ApplicationDelegate::appendDiagnosticLogMessage(std::string_view) {}

// Reads the any-host scope only, unlike sharedValueForKey, and copies the whole domain on each
// call.
std::optional<KVXValue> ApplicationDelegate::ownValueForKey(std::string_view key) const {
    auto& services = KVXServices::current();
    const KVXDictionary own = services.preferences->copyDomain(services.identifier(), KVXPreferencesScope::AnyHost);
    if (const KVXValue* value = KVXFind(own, key)) return *value;
    return std::nullopt;
}

void ApplicationDelegate::setOwnValueForKey(std::string_view key, const KVXValue& value) {
    auto& services = KVXServices::current();
    services.preferences->setValue(services.identifier(), KVXPreferencesScope::AnyHost, key, value);
}

}  // namespace vantrel
