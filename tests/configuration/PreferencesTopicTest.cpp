/*
 * Tests the General preferences topic: asking before "keep in menu bar" is switched on, the switch
 * title, options stored under their own keys, units handed to preview cells, pop-up choice lists,
 * and the update-check and strip-colour settings kept in the agent's preferences domain. The
 * fixture installs a bundle whose English strings table rewords two texts, and a manual run loop
 * so deferred work runs only on `runPending`. It also gives the fake host a fake window that
 * collects sheet alerts. Every property-change name the topic announces is recorded in order in
 * `changed_`.
 */
#include "configuration/PreferencesTopic.h"

#include <gtest/gtest.h>

#include "configuration/KVXTopicClassRegistry.h"
#include "configuration/MenuBarLayoutTopic.h"
#include "foundation/KVXBundle.h"
#include "foundation/KVXHostUserDefaults.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXMessages.h"
#include "menubar/KVXTemperatureMenuBarCell.h"
#include "foundation/CDP.h"
#include "instruments/KVXWANIPAddress.h"
#include <functional>
#include "tests/configuration/TopicSettings.h"
#include "tests/support/FakeConfigurationHost.h"
#include "tests/support/FakeConfigurationWindow.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServices.h"

using namespace vantrel;
using vantrel::test::FakeConfigurationHost;
using vantrel::test::FakeConfigurationWindow;

namespace {

// The General topic with a host that has a window, a manual run loop and an
// English table that words the texts for this platform.
class PreferencesTopicTest : public ::testing::Test {
protected:
    PreferencesTopicTest() {
        // The table maps "Keep %@ in the menu bar" to a "panel" wording and "Deny and cancel" to
        // "Deny", so later titles show whether a text went through the table.
        dir_.write(
            "V.app/Contents/Resources/en.lproj/Localizable.strings",
            test::stringsTable({{"Keep %@ in the menu bar", "Keep %@ in the panel"}, {"Deny and cancel", "Deny"}}));
        // Bundle and run loop go into the services before `init`, so the topic is created against
        // them.
        services_.services().mainBundle =
            std::make_shared<KVXBundle>(dir_.path() + "/V.app/Contents", std::vector<std::string>{"en"});
        services_.services().runLoop = runLoop_;
        host_.window = &window_;
        topic_.init(nullptr);
        // Each announced property name is appended to `changed_`, letting cases check both which
        // property changed and how many times.
        topic_.addPropertyObserver([this](std::string_view name) { changed_.emplace_back(name); });
    }

    test::TestServices services_;
    test::TempDir dir_;
    std::shared_ptr<KVXManualRunLoop> runLoop_ = std::make_shared<KVXManualRunLoop>();
    FakeConfigurationWindow window_;
    FakeConfigurationHost host_;
    // Declared after the host, window and services it uses, so it is destroyed before them.
    PreferencesTopic topic_;
    std::vector<std::string> changed_;
};

}  // namespace

// Button 0 confirms and sends one keep request of true; button 1 denies and -1 stands for a sheet
// that could not be shown, and both send nothing. In every case nothing happens until the run loop
// turns. Then `keepInMenuBar` is announced exactly once and no second sheet appears.
TEST_F(PreferencesTopicTest, SwitchingOnAsksFirstAndAppliesTheAnswerOnTheNextTurn) {
    struct Case {
        const char* name;
        int button;
        std::vector<bool> keepRequests;
    };
    const Case cases[] = {
        {"confirm", 0, {true}},
        {"deny and cancel", 1, {}},
        {"no sheet could be shown", -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case resets the host to "off", so switching on is a real change and needs a
        // question.
        host_.keep = false;
        host_.keepRequests.clear();
        changed_.clear();
        window_.sheetAlerts.clear();

        topic_.setKeepInMenuBar(true);
        ASSERT_EQ(window_.sheetAlerts.size(), 1u);
        EXPECT_TRUE(host_.keepRequests.empty());
        EXPECT_TRUE(changed_.empty());

        // Answering only queues the outcome; `runPending` below is what applies it.
        ASSERT_TRUE(window_.answerSheetAlert(c.button));
        // The answer waits for the sheet to be gone.
        EXPECT_TRUE(host_.keepRequests.empty());
        runLoop_->runPending();
        EXPECT_EQ(host_.keepRequests, c.keepRequests);
        EXPECT_EQ(topic_.keepInMenuBar(), c.button == 0);
        EXPECT_EQ(changed_, std::vector<std::string>{"keepInMenuBar"});
        // No second question.
        EXPECT_EQ(window_.sheetAlerts.size(), 1u);
    }
}

// The informative text quotes the switch in its untranslated wording. The second button goes
// through the table, so "Deny and cancel" becomes "Deny".
TEST_F(PreferencesTopicTest, TheQuestionNamesWhatIsKeptAndOffersConfirmFirst) {
    topic_.setKeepInMenuBar(true);
    ASSERT_EQ(window_.sheetAlerts.size(), 1u);
    const KVXAlert& alert = window_.sheetAlerts[0];
    EXPECT_EQ(alert.messageText,
              "Please confirm that the system should automatically run the menu-bar part of Vantrel whenever you are "
              "working with this computer.");
    EXPECT_NE(alert.informativeText.find("'Keep Vantrel in the menu bar'"), std::string::npos);
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Confirm", "Deny"}));
}

// Only switching on asks. Off while on sends false at once; a request equal to the current value
// sends nothing. The change is still announced once either way.
TEST_F(PreferencesTopicTest, SwitchingOffOrToTheCurrentValueNeverAsks) {
    struct Case {
        const char* name;
        bool current;
        bool requested;
        std::vector<bool> keepRequests;
    };
    const Case cases[] = {
        {"off while on", true, false, {false}},
        {"off while off", false, false, {}},
        {"on while on", true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host_.keep = c.current;
        host_.keepRequests.clear();
        changed_.clear();
        topic_.setKeepInMenuBar(c.requested);
        EXPECT_EQ(host_.keepRequests, c.keepRequests);
        EXPECT_TRUE(window_.sheetAlerts.empty());
        EXPECT_EQ(changed_, std::vector<std::string>{"keepInMenuBar"});
    }
}

// With no window the topic logs one line and requests nothing. It still announces the property so
// the switch on the page returns to false.
TEST_F(PreferencesTopicTest, WithoutWindowToAskNothingIsSwitchedOn) {
    host_.window = nullptr;
    KVXLogCapture log;
    topic_.setKeepInMenuBar(true);
    runLoop_->runPending();
    EXPECT_TRUE(host_.keepRequests.empty());
    EXPECT_FALSE(topic_.keepInMenuBar());
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"PreferencesTopic: no window to confirm keeping the agent in the menu bar.\n"});
    // The switch goes back to the value in force.
    EXPECT_EQ(changed_, std::vector<std::string>{"keepInMenuBar"});
}

// The sheet stays in the shared fake window after the topic is destroyed; answering it then must
// reach no host call.
TEST_F(PreferencesTopicTest, AnAnswerAfterTheTopicIsGoneIsDropped) {
    auto topic = std::make_unique<PreferencesTopic>();
    topic->init(nullptr);
    topic->setKeepInMenuBar(true);
    topic.reset();
    ASSERT_TRUE(window_.answerSheetAlert(0));
    runLoop_->runPending();
    EXPECT_TRUE(host_.keepRequests.empty());
}

// An empty name is ignored: the title keeps "Vantrel" and nothing is announced. A real name
// changes the title and announces `keepInMenuBarSwitchTitle` once.
TEST_F(PreferencesTopicTest, TheSwitchTitleNamesTheApplication) {
    EXPECT_EQ(topic_.keepInMenuBarSwitchTitle(), "Keep Vantrel in the panel");
    topic_.setApplicationName("");
    EXPECT_EQ(topic_.keepInMenuBarSwitchTitle(), "Keep Vantrel in the panel");
    EXPECT_TRUE(changed_.empty());
    topic_.setApplicationName("Vantrel Nightly");
    EXPECT_EQ(topic_.keepInMenuBarSwitchTitle(), "Keep Vantrel Nightly in the panel");
    EXPECT_EQ(changed_, std::vector<std::string>{"keepInMenuBarSwitchTitle"});
}

TEST_F(PreferencesTopicTest, PrivacyInformationIsShownByTheHost) {
    topic_.openPrivacyInfo();
    EXPECT_EQ(host_.privacyInfoCount, 1);
}

TEST_F(PreferencesTopicTest, TheSharedRegistryMakesBothTopicsOfTheirOwnClass) {
    auto& registry = KVXTopicClassRegistry::shared();
    EXPECT_NE(dynamic_cast<PreferencesTopic*>(registry.newTopicOfClassNamed("PreferencesTopic").get()), nullptr);
    auto layout = registry.newTopicOfClassNamed("MenuBarLayoutTopic");
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->className(), "MenuBarLayoutTopic");
    EXPECT_NE(dynamic_cast<MenuBarLayoutTopic*>(layout.get()), nullptr);
}

// For each option, an absent value and a stored text "7" both read as 0. Setting a value stores it
// as an integer under the listed key, reads back the same and announces its property once. The
// lambdas convert through `int64_t`, so the boolean and unsigned options share one table.
TEST_F(PreferencesTopicTest, EachOptionIsStoredUnderItsOwnKeyAndReadBack) {
    test::TopicSettings settings(services_);
    struct Case {
        const char* storedKey;
        std::function<void(std::int64_t)> set;
        std::function<std::int64_t()> get;
        std::int64_t value;
        const char* property;
    };
    const Case cases[] = {
        // The address-lookup switch and interval are the network item's settings.
        {"NetworkTopic-ShouldGetWANAddress", [this](std::int64_t v) { topic_.setShouldGetWANAddress(v != 0); },
         [this] { return std::int64_t{topic_.shouldGetWANAddress()}; }, 1, "shouldGetWANAddress"},
        {"NetworkTopic-WANUpdateInterval", [this](std::int64_t v) { topic_.setAddressUpdateInterval(v); },
         [this] { return topic_.addressUpdateInterval(); }, 1800, "addressUpdateInterval"},
        {"PreferencesTopic-WANProviderCode",
         [this](std::int64_t v) { topic_.setAddressProvider(static_cast<std::uint64_t>(v)); },
         [this] { return static_cast<std::int64_t>(topic_.addressProvider()); }, 1, "addressProvider"},
        {"PreferencesTopic-KVXMemoryDisplayMode", [this](std::int64_t v) { topic_.setMemoryDisplayMode(v); },
         [this] { return topic_.memoryDisplayMode(); }, 2, "memoryDisplayMode"},
        {"PreferencesTopic-TemperatureUnit", [this](std::int64_t v) { topic_.setTemperatureUnit(v); },
         [this] { return topic_.temperatureUnit(); }, 2, "temperatureUnit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedKey);
        // Absent or not a number: 0.
        EXPECT_EQ(c.get(), 0);
        // A string, not a number: it must not be parsed.
        settings.store(c.storedKey, KVXValue("7"));
        EXPECT_EQ(c.get(), 0);

        changed_.clear();
        c.set(c.value);
        ASSERT_TRUE(settings.stored(c.storedKey));
        EXPECT_EQ(settings.stored(c.storedKey)->integerValue(), c.value);
        EXPECT_EQ(c.get(), c.value);
        EXPECT_EQ(changed_, std::vector<std::string>{c.property});
    }
    // Nothing went under the topic's own prefix for the network item's keys.
    EXPECT_FALSE(settings.stored("PreferencesTopic-ShouldGetWANAddress"));
    EXPECT_FALSE(settings.stored("PreferencesTopic-WANUpdateInterval"));
    EXPECT_FALSE(settings.stored("NetworkTopic-WANProviderCode"));
}

// Each unit setter updates a process-wide value read by preview cells and asks the host for one
// refresh. Both are set back to 0 afterwards because that state outlives this test.
TEST_F(PreferencesTopicTest, UnitsReachThisApplicationsPreviewCells) {
    const int refreshes = host_.refreshCount;
    topic_.setTemperatureUnit(1);
    EXPECT_EQ(KVXTemperatureMenuBarCell::temperatureUnit(), 1);
    EXPECT_EQ(host_.refreshCount, refreshes + 1);
    topic_.setMemoryDisplayMode(1);
    EXPECT_EQ(CDP::memoryDisplayMode(), 1);
    EXPECT_EQ(host_.refreshCount, refreshes + 2);

    topic_.setTemperatureUnit(0);
    topic_.setMemoryDisplayMode(0);
    EXPECT_EQ(KVXTemperatureMenuBarCell::temperatureUnit(), 0);
    EXPECT_EQ(CDP::memoryDisplayMode(), 0);
    CDP::invalidateMemoryDisplayMode();
}

// Each list gives its values in order with nonempty titles. Interval values must come out of
// `permittedUpdateInterval` unchanged, so no offered choice gets altered by the lookup.
TEST_F(PreferencesTopicTest, EveryPopUpOffersDistinctValuesItsReaderKnows) {
    struct Case {
        const char* name;
        const std::vector<PreferencesTopic::Choice>& choices;
        std::vector<std::int64_t> values;
    };
    const Case cases[] = {
        {"memory units", PreferencesTopic::memoryDisplayModeChoices(), {0, 1, 2}},
        {"temperature", PreferencesTopic::temperatureUnitChoices(), {0, 1, 2}},
        {"provider", PreferencesTopic::addressProviderChoices(), {0, 1}},
    };
    for (const Case& c : cases) {
        std::vector<std::int64_t> values;
        for (const auto& choice : c.choices) {
            values.push_back(choice.value);
            EXPECT_FALSE(choice.title.empty()) << c.name;
        }
        EXPECT_EQ(values, c.values) << c.name;
    }
    // Intervals: "no refresh" first, then periods the lookup accepts unchanged.
    const auto& intervals = PreferencesTopic::addressUpdateIntervalChoices();
    ASSERT_FALSE(intervals.empty());
    EXPECT_EQ(intervals.front().value, 0);
    for (const auto& choice : intervals) {
        EXPECT_EQ(KVXWANIPAddress::permittedUpdateInterval(static_cast<double>(choice.value)),
                  static_cast<double>(choice.value))
            << choice.title;
    }
}

// The switch is kept as a boolean under "AutoUpdateNotification" in the agent's domain. A text
// such as "YES", or no value, reads as off. Nothing is written to this program's settings domain
// under either scope.
TEST_F(PreferencesTopicTest, TheUpdateCheckSwitchLivesInTheAgentsOwnPreferences) {
    auto& store = *services_.services().preferences;
    auto agentValue = [&]() -> std::optional<KVXValue> {
        const KVXDictionary domain = store.copyDomain(KVXMessages::kAgentIdentifier, KVXPreferencesScope::AnyHost);
        const KVXValue* value = KVXFind(domain, "AutoUpdateNotification");
        return value ? std::optional<KVXValue>(*value) : std::nullopt;
    };
    // Absent, or a text: off.
    EXPECT_FALSE(topic_.checksForUpdatesAutomatically());
    store.setValue(KVXMessages::kAgentIdentifier, KVXPreferencesScope::AnyHost, "AutoUpdateNotification",
                   KVXValue("YES"));
    EXPECT_FALSE(topic_.checksForUpdatesAutomatically());

    topic_.setChecksForUpdatesAutomatically(true);
    ASSERT_TRUE(agentValue());
    EXPECT_TRUE(agentValue()->isBool());
    EXPECT_TRUE(agentValue()->boolValue());
    EXPECT_TRUE(topic_.checksForUpdatesAutomatically());
    EXPECT_EQ(changed_, std::vector<std::string>{"checksForUpdatesAutomatically"});
    // The shared settings (this program's own domain) do not hold it.
    for (auto scope : {KVXPreferencesScope::AnyHost, KVXPreferencesScope::CurrentHost})
        EXPECT_FALSE(KVXFind(store.copyDomain(KVXMessages::kSettingsDomain, scope), "AutoUpdateNotification"));

    topic_.setChecksForUpdatesAutomatically(false);
    EXPECT_FALSE(agentValue()->boolValue());
    EXPECT_FALSE(topic_.checksForUpdatesAutomatically());
}

// Normalising trims and lowercases and accepts "auto", "light", "dark" or "#" with exactly six hex
// digits. " Light " gives "light"; "#a0b1c" (five digits), "#a0b1cg" and "white" give nothing.
TEST_F(PreferencesTopicTest, TheStripColourIsStoredForTheAgentAndAnnouncedInItsDomain) {
    // What the user or a hand-edited file gives, as stored.
    const std::vector<std::pair<std::string, std::optional<std::string>>> forms = {
        {"auto", "auto"},          {" Light ", "light"},     {"DARK", "dark"},
        {"#A0b1C2", "#a0b1c2"},    {"#a0b1c", std::nullopt}, {"#a0b1cg", std::nullopt},
        {"a0b1c2d", std::nullopt}, {"white", std::nullopt},  {"", std::nullopt},
    };
    for (const auto& [text, stored] : forms)
        EXPECT_EQ(PreferencesTopic::normalizedStripTextColor(text), stored) << '"' << text << '"';

    auto& store = *services_.services().preferences;
    const auto agentValue = [&](KVXPreferencesScope scope) -> std::optional<KVXValue> {
        const KVXDictionary domain = store.copyDomain(KVXMessages::kAgentIdentifier, scope);
        const KVXValue* value = KVXFind(domain, "StripTextColor");
        return value ? std::optional<KVXValue>(*value) : std::nullopt;
    };
    EXPECT_EQ(topic_.stripTextColor(), "auto");
    // This machine's value (written by hand) is read first; nonsense reads as automatic.
    store.setValue(KVXMessages::kAgentIdentifier, KVXPreferencesScope::AnyHost, "StripTextColor", KVXValue("light"));
    EXPECT_EQ(topic_.stripTextColor(), "light");
    store.setValue(KVXMessages::kAgentIdentifier, KVXPreferencesScope::CurrentHost, "StripTextColor",
                   KVXValue("chartreuse"));
    EXPECT_EQ(topic_.stripTextColor(), "auto");

    // A choice replaces both, and is announced in the agent's domain once stored.
    KVXHostUserDefaults::setIsSendingDistributedChangeNotifications(true);
    services_.notifications->posted.clear();
    // Stored lowercased for any host, with the current-host value removed; one change notification
    // names the agent domain, the key and the stored value.
    topic_.setStripTextColor("#00FF7f");
    KVXHostUserDefaults::setIsSendingDistributedChangeNotifications(false);
    EXPECT_EQ(agentValue(KVXPreferencesScope::AnyHost), KVXValue("#00ff7f"));
    EXPECT_EQ(agentValue(KVXPreferencesScope::CurrentHost), std::nullopt);
    EXPECT_EQ(topic_.stripTextColor(), "#00ff7f");
    ASSERT_EQ(services_.notifications->posted.size(), 1u);
    const auto& [name, info] = services_.notifications->posted[0];
    EXPECT_EQ(name, KVXMessages::kDefaultIsChanging);
    EXPECT_EQ(*KVXFind(info, KVXMessages::kDomainKey), KVXValue(KVXMessages::kAgentIdentifier));
    EXPECT_EQ(*KVXFind(info, KVXMessages::kKeyKey), KVXValue("StripTextColor"));
    EXPECT_EQ(*KVXFind(info, KVXMessages::kValueKey), KVXValue("#00ff7f"));
    for (auto scope : {KVXPreferencesScope::AnyHost, KVXPreferencesScope::CurrentHost})
        EXPECT_FALSE(KVXFind(store.copyDomain(KVXMessages::kSettingsDomain, scope), "StripTextColor"));

    // Nonsense is refused with a line and leaves the stored colour; the
    // page hears of it, so it shows the stored colour again.
    changed_.clear();
    KVXLogCapture log;
    // Five hex digits are refused: one log line, the stored colour unchanged, and `stripTextColor`
    // announced so the page shows it again.
    topic_.setStripTextColor("#00ff7");
    EXPECT_EQ(agentValue(KVXPreferencesScope::AnyHost), KVXValue("#00ff7f"));
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(changed_, std::vector<std::string>{"stripTextColor"});
}
