/*
 * Tests ApplicationDelegate, which runs the configuration window, starts and replaces the menu-bar
 * agent, and keeps the agent's login entry. The fixture writes a temporary application bundle that
 * holds the agent bundle, an Info.plist with version "592", a two-group topic description, strings
 * and a privacy page. It registers the topic classes and installs fakes for the workspace, login
 * service, login items, window and a manual run loop. launch() follows the startup order, so each
 * test builds its state first and then observes stored preferences, posted notifications,
 * launches, waits and window events. Pending waits and timers advance only when a test calls
 * finishWait or runLoop_->advance.
 */
#include "configuration/ApplicationDelegate.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <unistd.h>

#include "configuration/KVXLoginItem.h"
#include "configuration/KVXStripOnlyPageLoader.h"
#include "configuration/KVXTopicClassRegistry.h"
#include "configuration/PreferencesTopic.h"
#include "foundation/KVXBundle.h"
#include "foundation/KVXHostUserDefaults.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXMessages.h"
#include "foundation/KVXPropertyList.h"
#include "tests/configuration/FakeMenuBarCellStrip.h"
#include "tests/support/FakeConfigurationWindow.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServices.h"

using namespace vantrel;

namespace {

// Every preference read and write in this file uses this domain, in both the AnyHost and
// CurrentHost scopes.
constexpr const char* kDomain = "com.veltrax.demo.vantrel";

// The agent as the workspace sees it: running or not, the bundle it runs
// from, launches, and restarts that wait for the old agent to leave.
class AgentWorkspace : public test::RecordingWorkspace {
public:
    // Only the agent's identifier can be reported as running, so every other application looks
    // absent.
    bool isApplicationRunning(const std::string& identifier) override {
        return identifier == KVXMessages::kAgentIdentifier && running;
    }
    // Tests point runningBundle at a bundle whose Info.plist version decides whether the running
    // agent is kept or replaced; no running agent yields an empty path.
    std::string runningApplicationBundlePath(const std::string&) override { return running ? runningBundle : ""; }
    // Every launch is recorded whether or not it fails. A non-empty launchFailure is returned as
    // the error, which AFailedLaunchIsLoggedAndTheWindowGoesOn expects to find in the log.
    std::string launchApplication(const std::string& bundlePath, const std::string&, std::function<void()>) override {
        launches.push_back(bundlePath);
        return launchFailure;
    }
    // The completion is held instead of being called, so the test decides when the old agent
    // leaves and whether it did; the timeout is recorded (5.0 is expected).
    void waitForApplicationToQuit(const std::string&, double timeout, std::function<void(bool)> completion) override {
        waits.push_back(timeout);
        pendingWait = std::move(completion);
    }
    // The old agent left (or not) while the controller waited.
    void finishWait(bool quit) {
        // A missing wait fails the test; the ASSERT returns only from this helper.
        ASSERT_TRUE(pendingWait);
        // The slot is cleared before the call, so a completion that starts a new wait is not
        // overwritten afterwards.
        auto completion = std::move(pendingWait);
        pendingWait = nullptr;
        completion(quit);
    }

    bool running = false;
    std::string runningBundle;
    std::string launchFailure;
    std::vector<std::string> launches;
    std::vector<double> waits;
    std::function<void(bool)> pendingWait;
};

class RecordingLoginService : public KVXAgentLoginService {
public:
    // Every request is recorded. An empty failure means success, and the path is always folder
    // plus "/agent.desktop", so alerts can quote it.
    Result setAgentStartsAtLogin(bool enabled) override {
        changes.push_back(enabled);
        if (failure.empty()) return {true, folder + "/agent.desktop", ""};
        return {false, folder + "/agent.desktop", failure};
    }
    // Reports whether the existing entry matches; KeepingAtLaunchRewritesAStaleEntry shows that
    // false makes launch rewrite the entry.
    bool isAgentLoginEntryCurrent() override { return current; }
    std::string loginItemsFolder() override { return folder; }

    std::vector<bool> changes;
    std::string failure;
    bool current = false;
    std::string folder = "/home/user/.config/autostart";
};

// The shared fake window, also keeping the order of what was shown.
class RecordingWindow : public test::FakeConfigurationWindow {
public:
    // Each override records a short event name and then calls the base fake, so the base's own
    // records, such as modalAlerts and shownPages, stay up to date.
    void makeKeyAndOrderFront() override {
        events.push_back("front");
        FakeConfigurationWindow::makeKeyAndOrderFront();
    }
    void activateIgnoringOtherApps() override {
        events.push_back("activate");
        FakeConfigurationWindow::activateIgnoringOtherApps();
    }
    void showPrivacyWindow() override {
        events.push_back("privacy");
        FakeConfigurationWindow::showPrivacyWindow();
    }
    void beginLoginServiceWaitSheet() override {
        events.push_back("sheet");
        FakeConfigurationWindow::beginLoginServiceWaitSheet();
    }
    void endLoginServiceWaitSheet() override {
        events.push_back("end sheet");
        FakeConfigurationWindow::endLoginServiceWaitSheet();
    }
    // The base fake supplies the answer and fills in the suppression flag;
    // window_.suppressionAnswer controls that flag.
    int runModalAlert(const KVXAlert& alert, bool* suppression) override {
        events.push_back("alert");
        return FakeConfigurationWindow::runModalAlert(alert, suppression);
    }

    std::vector<std::string> events;
};

// Login items are returned exactly as a test sets them, and locations resolve to themselves, so
// paths can be compared directly.
class LoginItems : public KVXLoginItemSource {
public:
    bool canAccessUserLoginItems() override { return true; }
    std::optional<std::vector<KVXLoginItemRecord>> readUserLoginItems() override { return records; }
    std::string resolvedPathForLocation(const std::string& location) override { return location; }
    std::vector<KVXLoginItemRecord> records;
};

// An installed application bundle with the agent's bundle inside, a topic
// tree of two groups, and fakes for the window, the agent and its login entry.
class ConfigurationControllerTest : public ::testing::Test {
protected:
    // The workspace is set before install so the installed services use the fake. The run loop is
    // replaced so timers fire only on advance.
    ConfigurationControllerTest() {
        services_.workspace = workspace_;
        services_.install(kDomain);
        KVXServices::current().runLoop = runLoop_;
        app_ = dir_.path() + "/Vantrel.app";
        // The window application and the agent both carry version "592"; the launch test counts a
        // running agent of the same version as current.
        dir_.write("Vantrel.app/Contents/Info.plist", info("vantrel", "com.veltrax.demo.vantrel", "592"));
        dir_.write("Vantrel.app/Contents/Resources/Configuration.plist",
                   *KVXPropertyList::toXML(KVXValue(description())));
        dir_.write("Vantrel.app/Contents/Resources/en.lproj/Localizable.strings",
                   test::stringsTable({{"URL_WEBSITE", "https://www.veltrax.demo/"}}));
        dir_.write("Vantrel.app/Contents/Resources/Privacy.html", "<p>Readings stay here.</p>");
        // The agent bundle sits where agentBundle() points, and its identifier matches the one
        // AgentWorkspace reports as running.
        dir_.write("Vantrel.app/Contents/Library/LoginItems/VantrelMenu.app/Contents/Info.plist",
                   info("vantrel-menu", KVXMessages::kAgentIdentifier, "592"));
        KVXServices::current().mainBundle =
            std::make_shared<KVXBundle>(app_ + "/Contents", std::vector<std::string>{"en"});
        // These four classes are registered as plain topics. PreferencesTopic is registered as its
        // own class because tests call its methods through dynamic_cast.
        for (const char* name : {"ProcessorTopic", "MemoryTopic", "SensorTopic", "MenuBarLayoutTopic"})
            registry_.registerPlainTopicClass(name);
        registry_.registerClass<PreferencesTopic>();
        // The fake loader gives pages only to ProcessorTopic and MemoryTopic; other topics have
        // none.
        registry_.setPageLoader(pages_);
        KVXLoginItem::installSource(loginItems_);
    }
    // Global state set here is undone so later tests see neither distributed notifications nor
    // this fixture's login items.
    ~ConfigurationControllerTest() override {
        KVXHostUserDefaults::setIsSendingDistributedChangeNotifications(false);
        KVXLoginItem::installSource(nullptr);
    }

    // Builds a minimal Info.plist as XML with the given executable, identifier and build version,
    // and a fixed short version string.
    static std::string info(const char* executable, const char* identifier, const char* version) {
        return *KVXPropertyList::toXML(KVXValue(KVXDictionary{{"CFBundleExecutable", KVXValue(executable)},
                                                              {"CFBundleIdentifier", KVXValue(identifier)},
                                                              {"CFBundleVersion", KVXValue(version)},
                                                              {"CFBundleShortVersionString", KVXValue("2.5")}}));
    }
    static KVXDictionary topic(const char* className, const char* title) {
        return {{"Class", KVXValue(className)}, {"Title", KVXValue(title)}};
    }
    // Monitors: Processor, Memory (a second MemoryTopic in the other group),
    // Sensors; then Layout and General with a memory page again.
    static KVXArray description() {
        // The resulting tree is: index 0, "Monitors" with Processor {0,0}, Memory {0,1} and
        // Sensors {0,2}; index 1, "Menu Bar"; index 2, "More" with General {2,0} and "Memory
        // again" {2,1}.
        return {KVXValue(KVXDictionary{{"Title", KVXValue("Monitors")},
                                       {"Items", KVXArray{KVXValue(topic("ProcessorTopic", "Processor")),
                                                          KVXValue(topic("MemoryTopic", "Memory")),
                                                          KVXValue(topic("SensorTopic", "Sensors"))}}}),
                KVXValue(topic("MenuBarLayoutTopic", "Menu Bar")),
                KVXValue(KVXDictionary{{"Title", KVXValue("More")},
                                       {"Items", KVXArray{KVXValue(topic("PreferencesTopic", "General")),
                                                          KVXValue(topic("MemoryTopic", "Memory again"))}}})};
    }

    // The controller, started as the program starts it.
    std::unique_ptr<ApplicationDelegate> launch() {
        // The window must be attached before awakeFromNib. applicationWillFinishLaunching is
        // expected to return true before applicationDidFinishLaunching runs.
        auto controller = std::make_unique<ApplicationDelegate>(login_, &registry_);
        controller->setConfigurationWindow(&window_);
        controller->awakeFromNib();
        EXPECT_TRUE(controller->applicationWillFinishLaunching());
        controller->applicationDidFinishLaunching();
        return controller;
    }

    // Reads this application's AnyHost preferences. shared() reads the CurrentHost scope. Both
    // return nullopt when the key is absent.
    std::optional<KVXValue> own(const char* key) {
        const auto domain = services_.preferences->copyDomain(kDomain, KVXPreferencesScope::AnyHost);
        const KVXValue* value = KVXFind(domain, key);
        return value ? std::optional<KVXValue>(*value) : std::nullopt;
    }
    void setOwn(const char* key, KVXValue value) {
        services_.preferences->setValue(kDomain, KVXPreferencesScope::AnyHost, key, value);
    }
    std::optional<KVXValue> shared(const char* key) {
        const auto domain = services_.preferences->copyDomain(kDomain, KVXPreferencesScope::CurrentHost);
        const KVXValue* value = KVXFind(domain, key);
        return value ? std::optional<KVXValue>(*value) : std::nullopt;
    }
    // kDefaultIsChanging announcements are left out, so tests compare only the other
    // notifications, such as kShutdown.
    std::vector<std::string> posted() const {
        std::vector<std::string> names;
        for (const auto& [name, info] : services_.notifications->posted)
            if (name != KVXMessages::kDefaultIsChanging) names.push_back(name);
        return names;
    }
    std::string agentBundle() const { return app_ + "/Contents/Library/LoginItems/VantrelMenu.app"; }

    test::TestServices services_;
    test::TempDir dir_;
    std::string app_;
    std::shared_ptr<AgentWorkspace> workspace_ = std::make_shared<AgentWorkspace>();
    std::shared_ptr<KVXManualRunLoop> runLoop_ = std::make_shared<KVXManualRunLoop>();
    std::shared_ptr<RecordingLoginService> login_ = std::make_shared<RecordingLoginService>();
    std::shared_ptr<LoginItems> loginItems_ = std::make_shared<LoginItems>();
    std::shared_ptr<test::FakeTopicPageLoader> pages_ =
        std::make_shared<test::FakeTopicPageLoader>(std::set<std::string>{"ProcessorTopic", "MemoryTopic"});
    KVXTopicClassRegistry registry_;
    RecordingWindow window_;
};

TEST_F(ConfigurationControllerTest, LookupByClassFindsTheFirstTopicDepthFirstAndGroupsBeforeTheirChildren) {
    // MemoryTopic matches {0,1}, not the second one at {2,1}, because the search returns the first
    // match in depth-first order. A group matches "ConfigurationTopic" at {0} before any of its
    // children. Empty and unknown names give nullopt.
    auto controller = launch();
    struct Case {
        const char* className;
        std::optional<KVXConfigurationWindow::IndexPath> path;
    } cases[] = {
        {"ProcessorTopic", KVXConfigurationWindow::IndexPath{0, 0}},
        {"MemoryTopic", KVXConfigurationWindow::IndexPath{0, 1}},  // not the one under "More"
        {"MenuBarLayoutTopic", KVXConfigurationWindow::IndexPath{1}},
        {"PreferencesTopic", KVXConfigurationWindow::IndexPath{2, 0}},
        {"ConfigurationTopic", KVXConfigurationWindow::IndexPath{0}},  // the group itself
        {"DiskTopic", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        EXPECT_EQ(
            controller->configurationIndexPathOfClassNamedInTopicList(c.className, controller->configurationTopics()),
            c.path);
    }

    // Selecting by class shows the page, and the window's last shown page is the visible topic.
    controller->selectTopicWithClassName("MemoryTopic");
    ASSERT_NE(controller->visibleTopic(), nullptr);
    EXPECT_EQ(controller->visibleTopic()->displayTitle(), "Memory");
    EXPECT_EQ(window_.shownPages.back(), controller->visibleTopic());
    // An unknown class changes nothing.
    const auto shown = window_.shownPages.size();
    // An unknown class neither shows a page nor changes the visible topic.
    controller->selectTopicWithClassName("DiskTopic");
    EXPECT_EQ(window_.shownPages.size(), shown);
    EXPECT_EQ(controller->visibleTopic()->displayTitle(), "Memory");
}

TEST_F(ConfigurationControllerTest, LaunchStartsTheAgentOnlyWhenNoneOfThisVersionRuns) {
    struct Case {
        const char* name;
        bool running;
        const char* runningVersion;  // null: a bundle without version
        bool expectShutdown;
        bool expectLaunchAtOnce;
    } cases[] = {
        {"none running", false, "592", false, true},
        {"same version", true, "592", false, false},
        {"other version", true, "591", true, false},
        {"no version", true, nullptr, true, false},
    };
    // Per case: a matching version is left alone with no launch. Any other version, or none, gets
    // one kShutdown, and the launch waits for the old agent. With no agent running, the bundle is
    // launched at once.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorders are cleared, and KeepInMenuBar false and PassedFirstStart 592 are stored
        // before each launch, so every case starts from the same stored state.
        services_.notifications->posted.clear();
        workspace_->launches.clear();
        workspace_->waits.clear();
        workspace_->running = c.running;
        test::TempDir other;
        KVXDictionary otherInfo{{"CFBundleIdentifier", KVXValue(KVXMessages::kAgentIdentifier)}};
        if (c.runningVersion) otherInfo["CFBundleVersion"] = KVXValue(c.runningVersion);
        other.write("Old.app/Contents/Info.plist", *KVXPropertyList::toXML(KVXValue(otherInfo)));
        workspace_->runningBundle = other.path() + "/Old.app";
        setOwn("KeepInMenuBar", KVXValue(false));
        services_.preferences->setValue(kDomain, KVXPreferencesScope::CurrentHost, "PassedFirstStart", KVXValue(592));

        auto controller = launch();
        const auto names = posted();
        EXPECT_EQ(std::count(names.begin(), names.end(), KVXMessages::kShutdown), c.expectShutdown ? 1 : 0);
        EXPECT_EQ(workspace_->launches,
                  c.expectLaunchAtOnce ? std::vector<std::string>{agentBundle()} : std::vector<std::string>{});
        if (c.expectShutdown) {
            // The new agent starts once the old one has left, never beside it.
            ASSERT_EQ(workspace_->waits, std::vector<double>{5.0});
            // The launch happens only when the wait completes with the old agent gone.
            workspace_->finishWait(true);
            EXPECT_EQ(workspace_->launches, std::vector<std::string>{agentBundle()});
        }
    }
}

TEST_F(ConfigurationControllerTest, AnAgentThatStaysAfterShutdownGetsNoSecondOneBeside) {
    // The unreadable path counts as an agent without a version, so launch sends kShutdown and
    // starts a wait.
    workspace_->running = true;
    workspace_->runningBundle = "/nowhere/Old.app";  // no readable version: stopped and replaced
    auto controller = launch();
    KVXLogCapture log;
    // When the old agent stays, nothing is launched beside it, and the 5-second timeout is logged.
    workspace_->finishWait(false);
    EXPECT_TRUE(workspace_->launches.empty());
    EXPECT_TRUE(log.contains("did not quit within 5 seconds"));
}

TEST_F(ConfigurationControllerTest, AFailedLaunchIsLoggedAndTheWindowGoesOn) {
    workspace_->launchFailure = "cannot start '/x/vantrel-menu'";
    KVXLogCapture log;
    auto controller = launch();
    // The launch error is logged with its text, and the window still loads all 3 top-level topics.
    EXPECT_TRUE(log.contains("Could not launch menu bar helper application: cannot start '/x/vantrel-menu'\n"));
    EXPECT_EQ(controller->configurationTopics().size(), 3u);
}

TEST_F(ConfigurationControllerTest, FirstStartSwitchesOnProcessorAndMemoryKeepsTheAgentInThePanelAndIsAnnounced) {
    auto controller = launch();
    services_.notifications->posted.clear();
    login_->changes.clear();
    // kConfigure from the agent runs the first-start setup after a normal launch.
    services_.notifications->postNotification(KVXMessages::kConfigure);

    // The processor and memory, which every machine has, and the option
    // pages; every other monitor topic is written switched off (a machine
    // without sensors would show "---").
    const std::pair<const char*, bool> switches[] = {
        {"ProcessorTopic-IsActive", true},     {"MemoryTopic-IsActive", true},      {"SensorTopic-IsActive", false},
        {"MenuBarLayoutTopic-IsActive", true}, {"PreferencesTopic-IsActive", true},
    };
    // Each switch must be stored in the CurrentHost scope with the listed value; a missing key
    // fails the whole test.
    for (const auto& [key, active] : switches) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(shared(key));
        EXPECT_EQ(shared(key)->boolValue(), active);
    }
    // The agent is kept in the panel: the setting on and its login entry
    // written, without restarting the agent that asked for the setup.
    ASSERT_TRUE(own("KeepInMenuBar"));
    EXPECT_TRUE(own("KeepInMenuBar")->boolValue());
    // Counts kShutdown posts since the last clear, so it can be checked again after termination.
    const auto shutdowns = [this] {
        const std::vector<std::string> names = posted();
        return std::count(names.begin(), names.end(), KVXMessages::kShutdown);
    };
    EXPECT_EQ(login_->changes, std::vector<bool>{true});
    EXPECT_EQ(shutdowns(), 0);
    EXPECT_TRUE(workspace_->waits.empty());
    EXPECT_TRUE(dynamic_cast<PreferencesTopic*>(controller->topicOfClassNamed("PreferencesTopic"))->keepInMenuBar());

    // The layout of a topic with a strip is written before its switch.
    ASSERT_TRUE(shared("ProcessorTopic-MenuBarConfiguration"));
    ASSERT_TRUE(shared("PassedFirstStart"));
    EXPECT_EQ(shared("PassedFirstStart")->integerValue(), 592);
    std::vector<std::string> announced;
    // Collects the "Key" of each kDefaultIsChanging announcement in posting order. The test
    // expects PassedFirstStart to be announced last and the processor layout before the processor
    // switch.
    for (const auto& [name, info] : services_.notifications->posted)
        if (name == KVXMessages::kDefaultIsChanging) announced.push_back(KVXFind(info, "Key")->stringValue());
    ASSERT_FALSE(announced.empty());
    EXPECT_EQ(announced.back(), "PassedFirstStart");
    const auto layout = std::find(announced.begin(), announced.end(), "ProcessorTopic-MenuBarConfiguration");
    const auto active = std::find(announced.begin(), announced.end(), "ProcessorTopic-IsActive");
    // std::find returns end() for a missing key, so this comparison also fails if the layout key
    // was never announced.
    EXPECT_LT(layout, active);

    // Closing the window leaves the agent running.
    services_.notifications->posted.clear();
    // With the agent kept, termination posts no kShutdown.
    controller->applicationWillTerminate();
    EXPECT_EQ(shutdowns(), 0);
}

TEST_F(ConfigurationControllerTest, AFirstStartKeepsAnEarlierChoiceAndSaysWhenTheLoginEntryFails) {
    auto controller = launch();
    // The entry cannot be written: the agent is not kept, and the user learns why.
    login_->failure = "Read-only file system";
    // When the login entry cannot be written during first start, KeepInMenuBar is stored as false
    // and one alert quotes the failure text.
    services_.notifications->postNotification(KVXMessages::kConfigure);
    ASSERT_TRUE(own("KeepInMenuBar"));
    EXPECT_FALSE(own("KeepInMenuBar")->boolValue());
    ASSERT_EQ(window_.modalAlerts.size(), 1u);
    EXPECT_NE(window_.modalAlerts[0].informativeText.find("Read-only file system"), std::string::npos);

    // A choice stored before, either way, stays, and the entry is left alone.
    login_->failure.clear();
    // For both stored values, a later first start keeps the stored value and requests no
    // login-entry change.
    for (bool before : {false, true}) {
        SCOPED_TRACE(before);
        setOwn("KeepInMenuBar", KVXValue(before));
        login_->changes.clear();
        services_.notifications->postNotification(KVXMessages::kConfigure);
        EXPECT_EQ(own("KeepInMenuBar")->boolValue(), before);
        EXPECT_TRUE(login_->changes.empty());
    }
}

TEST_F(ConfigurationControllerTest, WithoutWindowTheFirstStartWritesTheDefaultCellsThroughStripOnlyPages) {
    // The "Default" array for ProcessorTopic is the layout the setup is expected to copy in order.
    dir_.write("Vantrel.app/Contents/Resources/MenuBarCellConfigurations.plist",
               *KVXPropertyList::toXML(KVXValue(KVXDictionary{
                   {"ProcessorTopic", KVXDictionary{{"Default", KVXArray{KVXValue("KVXTextMenuBarCell:V"),
                                                                         KVXValue("KVXGraphMenuBarCell:1N")}}}}})));
    registry_.setPageLoader(
        std::make_shared<KVXStripOnlyPageLoader>(std::set<std::string, std::less<>>{"ProcessorTopic"}));
    // No window is attached and launch() is skipped. handleRemoteSetupRequest alone writes the
    // layouts through the strip-only pages; MemoryTopic has no such page and gets an empty array.
    ApplicationDelegate controller(login_, &registry_);
    controller.awakeFromNib();
    controller.handleRemoteSetupRequest();
    const auto stored = shared("ProcessorTopic-MenuBarConfiguration");
    ASSERT_TRUE(stored);
    std::vector<std::string> codes;
    for (const KVXValue& code : stored->arrayValue()) codes.push_back(code.stringValue());
    EXPECT_EQ(codes, (std::vector<std::string>{"KVXTextMenuBarCell:V", "KVXGraphMenuBarCell:1N"}));
    // A topic without page writes an empty layout.
    EXPECT_TRUE(shared("MemoryTopic-MenuBarConfiguration")->arrayValue().empty());
}

TEST_F(ConfigurationControllerTest, AnAgentAlreadyRunningBeforeTheFirstStartIsServedAtLaunch) {
    // An agent from this bundle is running and PassedFirstStart is unset, so launch itself runs
    // the first-start setup: version 592 is stored and the memory switch is on.
    workspace_->running = true;
    workspace_->runningBundle = agentBundle();
    auto controller = launch();
    ASSERT_TRUE(shared("PassedFirstStart"));
    EXPECT_EQ(shared("PassedFirstStart")->integerValue(), 592);
    EXPECT_TRUE(shared("MemoryTopic-IsActive")->boolValue());
}

TEST_F(ConfigurationControllerTest, AgentRequestsSelectRaiseAndDeactivate) {
    auto controller = launch();
    auto& center = *services_.notifications;

    // A known topic is selected, and the window is ordered front and then activated, in that
    // order.
    center.postNotification(KVXMessages::kOpenPreferences, {{"Topic", KVXValue("ProcessorTopic")}});
    ASSERT_NE(controller->visibleTopic(), nullptr);
    EXPECT_EQ(controller->visibleTopic()->className(), "ProcessorTopic");
    EXPECT_EQ(window_.events, (std::vector<std::string>{"front", "activate"}));

    // No topic, an empty one, one that is no text or unknown: the window still comes to the front.
    for (const KVXDictionary& info :
         {KVXDictionary{}, KVXDictionary{{"Topic", KVXValue("")}}, KVXDictionary{{"Topic", KVXValue(7)}},
          KVXDictionary{{"Topic", KVXValue("Nope")}}}) {
        // Each of these infos keeps the previous selection and still brings the window to the
        // front.
        window_.events.clear();
        center.postNotification(KVXMessages::kOpenPreferences, info);
        EXPECT_EQ(controller->visibleTopic()->className(), "ProcessorTopic");
        EXPECT_EQ(window_.events, (std::vector<std::string>{"front", "activate"}));
    }

    // Deactivation stores the switch as false and turns off only the first MemoryTopic in tree
    // order, at {0,1}; the one at {2,1} is untouched.
    center.postNotification(KVXMessages::kDeactivateItem, {{"Topic", KVXValue("MemoryTopic")}});
    ASSERT_TRUE(shared("MemoryTopic-IsActive"));
    EXPECT_FALSE(shared("MemoryTopic-IsActive")->boolValue());
    EXPECT_FALSE(controller->configurationTopics()[0]->children()[1]->isFeatureActive());
    // The second memory topic is not touched; an empty topic does nothing.
    EXPECT_FALSE(controller->configurationTopics()[2]->children()[1]->isFeatureActive());
    // The whole CurrentHost domain is compared, so any write caused by an empty or unknown topic
    // would show.
    const auto before = services_.preferences->copyDomain(kDomain, KVXPreferencesScope::CurrentHost);
    center.postNotification(KVXMessages::kDeactivateItem, {{"Topic", KVXValue("")}});
    center.postNotification(KVXMessages::kDeactivateItem, {{"Topic", KVXValue("DiskTopic")}});
    EXPECT_EQ(services_.preferences->copyDomain(kDomain, KVXPreferencesScope::CurrentHost), before);
}

TEST_F(ConfigurationControllerTest, KeepingInTheMenuBarRestartsTheAgentFromItsLoginEntryAndWaitsForIt) {
    auto controller = launch();
    workspace_->launches.clear();
    services_.notifications->posted.clear();

    // Turning the setting on stores it, writes the entry, posts kShutdown and opens the sheet, but
    // the relaunch waits for the old agent to leave.
    controller->setKeepInMenuBar(true);
    EXPECT_TRUE(own("KeepInMenuBar")->boolValue());
    EXPECT_EQ(login_->changes, std::vector<bool>{true});
    EXPECT_EQ(posted(), std::vector<std::string>{KVXMessages::kShutdown});
    EXPECT_EQ(window_.events, std::vector<std::string>{"sheet"});
    workspace_->finishWait(true);
    EXPECT_EQ(workspace_->launches, std::vector<std::string>{agentBundle()});

    // The sheet polls once a second until the agent runs.
    runLoop_->advance(1.0);
    EXPECT_EQ(controller->loginServiceWaitCount(), 1);
    workspace_->running = true;
    runLoop_->advance(1.0);
    EXPECT_EQ(window_.events, (std::vector<std::string>{"sheet", "end sheet"}));
    EXPECT_EQ(runLoop_->timerCount(), 0u);

    // The same value again changes nothing.
    controller->setKeepInMenuBar(true);
    EXPECT_EQ(login_->changes, std::vector<bool>{true});
    EXPECT_EQ(posted(), std::vector<std::string>{KVXMessages::kShutdown});
}

TEST_F(ConfigurationControllerTest, TwelvePollsWithoutAnAgentEndTheSheetWithAnAlertAndKeepTheSetting) {
    auto controller = launch();
    controller->setKeepInMenuBar(true);
    workspace_->finishWait(true);
    // After 11 polls there is no alert. The 12th poll without an agent ends the sheet and then
    // shows the alert, and the stored setting stays on.
    runLoop_->advance(11.0);
    EXPECT_TRUE(window_.modalAlerts.empty());
    runLoop_->advance(1.0);
    EXPECT_EQ(controller->loginServiceWaitCount(), 12);
    ASSERT_EQ(window_.modalAlerts.size(), 1u);
    EXPECT_EQ(window_.modalAlerts[0].messageText, "The display in the menu bar could not be launched correctly.");
    EXPECT_EQ(window_.events, (std::vector<std::string>{"sheet", "end sheet", "alert"}));
    EXPECT_TRUE(own("KeepInMenuBar")->boolValue());
    // The polling timer has stopped, so advancing further adds no second alert.
    runLoop_->advance(5.0);
    EXPECT_EQ(window_.modalAlerts.size(), 1u);
}

TEST_F(ConfigurationControllerTest, SwitchingOffRemovesTheEntryWithoutSheetAndKeepsAnAgentRunning) {
    setOwn("KeepInMenuBar", KVXValue(true));
    login_->current = true;
    workspace_->running = true;
    workspace_->runningBundle = agentBundle();
    services_.preferences->setValue(kDomain, KVXPreferencesScope::CurrentHost, "PassedFirstStart", KVXValue(592));
    auto controller = launch();

    // Switching off removes the entry without a sheet, and an agent that is already running is not
    // relaunched.
    controller->setKeepInMenuBar(false);
    EXPECT_EQ(login_->changes, std::vector<bool>{false});
    EXPECT_TRUE(window_.events.empty());
    EXPECT_TRUE(workspace_->launches.empty());  // the running agent stays

    // With the setting on again and no agent running, switching off launches the agent from
    // agentBundle().
    setOwn("KeepInMenuBar", KVXValue(true));
    workspace_->running = false;
    controller->setKeepInMenuBar(false);
    EXPECT_EQ(workspace_->launches, std::vector<std::string>{agentBundle()});
}

TEST_F(ConfigurationControllerTest, AnEntryThatCannotBeWrittenTurnsTheSettingBackAndSaysWhy) {
    auto controller = launch();
    login_->failure = "Permission denied";
    // A write failure sets the setting back to false and shows one alert that holds both the entry
    // path and the reason; no sheet is opened.
    controller->setKeepInMenuBar(true);
    EXPECT_FALSE(own("KeepInMenuBar")->boolValue());
    ASSERT_EQ(window_.modalAlerts.size(), 1u);
    EXPECT_NE(window_.modalAlerts[0].informativeText.find("/home/user/.config/autostart/agent.desktop"),
              std::string::npos);
    EXPECT_NE(window_.modalAlerts[0].informativeText.find("Permission denied"), std::string::npos);
    EXPECT_EQ(std::count(window_.events.begin(), window_.events.end(), "sheet"), 0);
    // The agent stopped for the change is started again.
    workspace_->finishWait(true);
    EXPECT_FALSE(workspace_->launches.empty());
}

TEST_F(ConfigurationControllerTest, WithoutABusNoAgentIsStartedButTheLoginEntryIsWritten) {
    auto controller = std::make_unique<ApplicationDelegate>(login_, &registry_);
    // This is set before awakeFromNib, so neither the startup nor the later setting changes launch
    // an agent. The login entry is still written, no sheet appears, and nothing is launched even
    // after the wait completes.
    controller->setMenuBarToolReachable(false);
    controller->setConfigurationWindow(&window_);
    controller->awakeFromNib();
    controller->applicationWillFinishLaunching();
    controller->applicationDidFinishLaunching();
    EXPECT_TRUE(workspace_->launches.empty());

    controller->setKeepInMenuBar(true);
    EXPECT_EQ(login_->changes, std::vector<bool>{true});
    EXPECT_TRUE(own("KeepInMenuBar")->boolValue());
    EXPECT_EQ(std::count(window_.events.begin(), window_.events.end(), "sheet"), 0);
    workspace_->finishWait(true);
    controller->setKeepInMenuBar(false);
    EXPECT_TRUE(workspace_->launches.empty());
}

TEST_F(ConfigurationControllerTest, KeepingAtLaunchRewritesAStaleEntry) {
    // A kept setting with an entry that is not current makes launch rewrite the entry; once
    // current is true, launch leaves it alone.
    setOwn("KeepInMenuBar", KVXValue(true));
    login_->current = false;
    auto first = launch();
    EXPECT_EQ(login_->changes, std::vector<bool>{true});
    first.reset();

    login_->changes.clear();
    login_->current = true;
    auto second = launch();
    EXPECT_TRUE(login_->changes.empty());
}

TEST_F(ConfigurationControllerTest, QuitStoresTheSelectionAndStopsTheAgentUnlessItIsKept) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        setOwn("KeepInMenuBar", KVXValue(keep));
        // The entry is marked current so launch makes no login change. On quit the selected class
        // is stored, and kShutdown is posted only when the agent is not kept.
        login_->current = true;
        auto controller = launch();
        controller->selectTopicWithClassName("MenuBarLayoutTopic");
        services_.notifications->posted.clear();
        controller->applicationWillTerminate();
        EXPECT_EQ(own("SelectedTopicClass")->stringValue(), "MenuBarLayoutTopic");
        EXPECT_EQ(posted(), keep ? std::vector<std::string>{} : std::vector<std::string>{KVXMessages::kShutdown});
    }
}

TEST_F(ConfigurationControllerTest, TheStoredSelectionIsShownAtLaunchElseTheFirstMonitorPage) {
    // Nothing stored, or nothing usable: the first monitor topic's page,
    // never an empty one.
    {
        // With nothing stored, the first monitor topic, Processor, is shown.
        auto controller = launch();
        ASSERT_NE(controller->visibleTopic(), nullptr);
        EXPECT_EQ(controller->visibleTopic()->className(), "ProcessorTopic");
    }
    struct Case {
        KVXValue stored;
        const char* expected;
    } cases[] = {
        {KVXValue("PreferencesTopic"), "PreferencesTopic"},
        {KVXValue("MemoryTopic"), "MemoryTopic"},
        {KVXValue(""), "ProcessorTopic"},
        {KVXValue(3), "ProcessorTopic"},
        {KVXValue("GoneTopic"), "ProcessorTopic"},
    };
    // An empty string, a number or an unknown class falls back to Processor. The window's
    // selection is reset each time so it cannot carry over from the previous launch.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.description());
        setOwn("SelectedTopicClass", c.stored);
        window_.selected = nullptr;
        auto controller = launch();
        ASSERT_NE(controller->visibleTopic(), nullptr);
        EXPECT_EQ(controller->visibleTopic()->className(), c.expected);
        EXPECT_EQ(window_.shownPages.back(), controller->visibleTopic());
    }
}

TEST_F(ConfigurationControllerTest, TheLoginItemAlertEndsOnTheGeneralPageAndTheEntriesFolder) {
    // The window application itself starts at login; the agent's own entry would not count.
    for (bool suppress : {false, true}) {
        // The window application's own entry triggers the alert; the agent's entry alone does not.
        // Launch then ends on the General page and opens the login items folder as a file URL. The
        // suppression answer is stored and reset at the end of each pass so the next launch alerts
        // again.
        SCOPED_TRACE(suppress);
        loginItems_->records = {{"VantrelMenu", agentBundle() + "/Contents/MacOS/vantrel-menu", false, 1},
                                {"Vantrel", app_ + "/Contents/MacOS/vantrel", false, 2}};
        window_.suppressionAnswer = suppress;
        window_.modalAlerts.clear();
        workspace_->openedURLs.clear();
        auto controller = launch();
        ASSERT_EQ(window_.modalAlerts.size(), 1u);
        EXPECT_EQ(window_.modalAlerts[0].messageText, "The control window is currently set as login item.");
        ASSERT_NE(controller->visibleTopic(), nullptr);
        EXPECT_EQ(controller->visibleTopic()->className(), "PreferencesTopic");
        EXPECT_EQ(workspace_->openedURLs, std::vector<std::string>{"file:///home/user/.config/autostart"});
        EXPECT_EQ(own("SuppressLoginItemAlert") && own("SuppressLoginItemAlert")->boolValue(), suppress);
        setOwn("SuppressLoginItemAlert", KVXValue(false));
    }

    // Suppressed, or only the agent at login: no alert.
    setOwn("SuppressLoginItemAlert", KVXValue(true));
    window_.modalAlerts.clear();
    launch();
    EXPECT_TRUE(window_.modalAlerts.empty());
    setOwn("SuppressLoginItemAlert", KVXValue(false));
    loginItems_->records = {{"VantrelMenu", agentBundle() + "/Contents/MacOS/vantrel-menu", false, 1}};
    launch();
    EXPECT_TRUE(window_.modalAlerts.empty());
}

TEST_F(ConfigurationControllerTest, PrivacyTextNamedSwitchAndTreeWideOperations) {
    auto controller = launch();
    auto* general = dynamic_cast<PreferencesTopic*>(controller->topicOfClassNamed("PreferencesTopic"));
    ASSERT_NE(general, nullptr);
    // The window gets Privacy.html at launch, and openPrivacyInfo records a "privacy" event.
    EXPECT_EQ(general->keepInMenuBarSwitchTitle(), "Keep Vantrel in the menu bar");
    EXPECT_EQ(window_.privacyText, "<p>Readings stay here.</p>");
    controller->openPrivacyInfo();
    EXPECT_EQ(window_.events.back(), "privacy");

    // Leaves are listed depth-first, with groups left out; an empty list gives an empty result.
    std::vector<std::string> leaves;
    for (ConfigurationTopic* leaf :
         ApplicationDelegate::leafConfigurationTopicsInList(controller->configurationTopics()))
        leaves.push_back(leaf->displayTitle());
    EXPECT_EQ(leaves,
              (std::vector<std::string>{"Processor", "Memory", "Sensors", "Menu Bar", "General", "Memory again"}));
    EXPECT_TRUE(ApplicationDelegate::leafConfigurationTopicsInList({}).empty());

    // Refreshing all topics refreshes the Processor page's layout exactly once.
    const auto* processorPage = pages_->pageOf(*controller->configurationTopics()[0]->children()[0]);
    ASSERT_NE(processorPage, nullptr);
    const int before = processorPage->layout->refreshCount;
    controller->refreshConfigurationCellsInAllTopics();
    EXPECT_EQ(processorPage->layout->refreshCount, before + 1);

    // The minimum is raised to at least 170. With a total of 800, a proposed maximum of 500 is
    // lowered to 330, while 300 is kept.
    EXPECT_EQ(ApplicationDelegate::splitViewConstrainMinCoordinate(120), 170);
    EXPECT_EQ(ApplicationDelegate::splitViewConstrainMinCoordinate(200), 200);
    EXPECT_EQ(ApplicationDelegate::splitViewConstrainMaxCoordinate(500, 800), 330);
    EXPECT_EQ(ApplicationDelegate::splitViewConstrainMaxCoordinate(300, 800), 300);
}

TEST_F(ConfigurationControllerTest, AMissingDescriptionLeavesAnEmptyListWithALogLine) {
    ::unlink((app_ + "/Contents/Resources/Configuration.plist").c_str());
    // Without Configuration.plist, launch still finishes, with no topics and a log line.
    KVXLogCapture log;
    auto controller = launch();
    EXPECT_TRUE(controller->configurationTopics().empty());
    EXPECT_TRUE(log.contains("Configuration.plist is missing"));
}

}  // namespace
