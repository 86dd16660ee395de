/*
 * Tests how MenuAppDelegate builds monitor items from stored settings and orders them, and how it
 * groups them under timers by interval. They also cover how it routes announced setting changes,
 * plus the placeholder, first start, removal by the user, menu sliding, launching the control
 * application, the version gate and shutdown. The fixture registers seven kinds whose factories
 * build JournalItems that all hold one shared JournalInstrument. Items and instruments write every
 * creation, sample, update, setting, unlink and destruction into one journal that the tests
 * compare line by line. Time only moves when a test advances the installed KVXManualRunLoop, and
 * settings are written to the test store before an announcement posts kDefaultIsChanging.
 */
#include <gtest/gtest.h>

#include "foundation/KVXMessages.h"
#include "agent/KVXMonitorItem.h"
#include "agent/KVXMonitorItemRegistry.h"
#include "agent/MenuAppDelegate.h"
#include "foundation/CDP.h"
#include "foundation/KVXBundle.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXNotificationCenter.h"
#include "instruments/KVXEquipmentMonitor.h"
#include "instruments/KVXSources.h"
#include "instruments/KVXSystemInstrument.h"
#include "menubar/KVXTemperatureMenuBarCell.h"
#include "tests/support/FakeIORegistrySource.h"
#include "tests/support/TestServices.h"
#include "tests/support/TestStatusBar.h"

using namespace vantrel;

namespace {

using Journal = std::vector<std::string>;

// Instrument that only journals "sample <name>", so a test can count how often each instrument is
// sampled per tick and in what order against the item updates.
class JournalInstrument : public KVXSystemInstrument {
public:
    JournalInstrument(std::string name, Journal& journal) : name_(std::move(name)), journal_(journal) {}
    void collectNewSample() override { journal_.push_back("sample " + name_); }

private:
    std::string name_;
    Journal& journal_;
};

// A monitor item of any kind that writes what happens to it into a journal.
class JournalItem : public KVXMonitorItem {
public:
    // Each JournalItem takes a fresh variable-length status item from the test bar, so one active
    // item stands for one strip on the bar.
    JournalItem(std::string className, Journal& journal, test::TestStatusBar& bar,
                std::vector<std::shared_ptr<KVXSystemInstrument>> instruments)
        : className_(std::move(className)), journal_(journal), statusItem_(bar.statusItemWithVariableLength()) {
        for (auto& i : instruments) mutableMonitorInstruments().push_back(std::move(i));
        // Flagging the instrument list as changed lets the controller gather these instruments
        // into the instrument set of the item's timer.
        setHasChangedInstruments(true);
        journal_.push_back("create " + className_);
        // Hiding the strip, as removeByUser does, asks the current controller to deactivate this
        // item; the lambda captures this, so it relies on the status item not outliving the item.
        statusItem_->setVisibilityHandler([this](bool visible) {
            if (!visible) KVXMonitorItemController::current()->requestDeactivationOfMonitorItem(*this);
        });
    }
    ~JournalItem() override { journal_.push_back("destroy " + className_); }

    std::string_view className() const override { return className_; }
    void updateInterface() override { journal_.push_back("update " + className_); }
    // Releasing the status item here lets the strip go as soon as the controller unlinks the item,
    // while the item itself is destroyed later on the run loop (see RemovalByTheUser).
    void unlinkFromMenu() override {
        journal_.push_back("unlink " + className_);
        statusItem_.reset();
    }
    void handleChangeOfUserDefaultWithKeyValue(const std::string& key, const KVXValue& value) override {
        journal_.push_back("setting " + className_ + " " + key + "=" + value.description());
    }
    // Registering and clearing the open menu through the current controller is what
    // itemWithOpenMenu reports back in SlidingBetweenOpenMenus.
    void openAttachedMenu() override {
        journal_.push_back("open " + className_);
        KVXMonitorItemController::current()->registerOpenMenuForMonitorItem(this);
    }
    void closeAttachedMenu() override {
        journal_.push_back("close " + className_);
        KVXMonitorItemController::current()->registerOpenMenuForMonitorItem(nullptr);
    }
    std::optional<KVXRect> statusItemScreenFrame() const override { return frame; }

    // The cast holds because statusItem_ always comes from a TestStatusBar; after unlinkFromMenu
    // it returns null.
    test::TestStatusItem* statusItem() const { return static_cast<test::TestStatusItem*>(statusItem_.get()); }
    // Adding the same instrument to two items is how
    // SharedInstrumentIsSampledOncePerTickBeforeAnyUpdate checks that a timer samples it once.
    void addInstrument(std::shared_ptr<KVXSystemInstrument> instrument) {
        mutableMonitorInstruments().push_back(std::move(instrument));
        setHasChangedInstruments(true);
    }

    // Screen frame in bar coordinates, set by a test so that a mouse position can be matched to
    // this item.
    std::optional<KVXRect> frame;

private:
    std::string className_;
    Journal& journal_;
    std::unique_ptr<KVXStatusItem> statusItem_;
};

// Topic names paired with the item class names, in table order; this order is the activation order
// whenever no usable stored order exists.
const std::vector<std::pair<std::string, std::string>> kTopics = {
    {"ProcessorTopic", "KVXCPUMonitorItem"},     {"SensorTopic", "KVXSensorMonitorItem"},
    {"MemoryTopic", "KVXMemoryMonitorItem"},     {"FileSystemTopic", "KVXVolumeMonitorItem"},
    {"DiskTopic", "KVXDiskMonitorItem"},         {"NetworkTopic", "KVXNetMonitorItem"},
    {"ActivityTopic", "KVXActivityMonitorItem"},
};

class MenuAppDelegateTest : public ::testing::Test {
protected:
    MenuAppDelegateTest() {
        KVXServices s = KVXServices::current();
        s.runLoop = loop;
        KVXServices::install(s);
        for (const auto& [topic, className] : kTopics) {
            // Sensor items get 5 s, activity items 0.25 s and the rest 1 s, so activating
            // processor, sensor, memory and activity yields three timers.
            double interval = className == "KVXSensorMonitorItem"     ? 5.0
                              : className == "KVXActivityMonitorItem" ? 0.25
                                                                      : 1.0;
            registry->registerKind(
                className, interval,
                [this, className = className](const KVXArray& configuration) -> std::unique_ptr<KVXMonitorItem> {
                    // An empty configuration makes the kind refuse the item, which the
                    // NetworkTopic case of ActiveTopicsWithoutAConfigurationListStayOff relies on.
                    if (configuration.empty()) return nullptr;
                    std::vector<std::shared_ptr<KVXSystemInstrument>> instruments{shared};
                    auto item = std::make_unique<JournalItem>(className, journal, *bar, instruments);
                    // Keyed by class name, so a later item of the same kind replaces the pointer;
                    // the map never owns the item.
                    items[className] = item.get();
                    return item;
                });
        }
        store(KVXMessages::kSettingsDomain, "PassedFirstStart", 592);
    }
    // Announced display settings are class-wide: later tests start from the defaults.
    ~MenuAppDelegateTest() override { KVXTemperatureMenuBarCell::setTemperatureUnit(0); }

    void store(const std::string& domain, const std::string& key, const KVXValue& value) {
        services.preferences->setValue(domain, KVXPreferencesScope::CurrentHost, key, value);
    }
    void activeInSettings(const std::string& topic) {
        // An item is created only when both keys are present: a configuration list and IsActive
        // set to true.
        store(KVXMessages::kSettingsDomain, topic + "-MenuBarConfiguration", KVXArray{"KVXTextMenuBarCell:N"});
        store(KVXMessages::kSettingsDomain, topic + "-IsActive", true);
    }
    // A change written and announced by the configuration application.
    void announce(const std::string& key, const KVXValue& value) {
        store(KVXMessages::kSettingsDomain, key, value);
        services.notifications->postNotification(
            KVXMessages::kDefaultIsChanging,
            {{"Key", key}, {"Value", value}, {"Domain", KVXMessages::kSettingsDomain}});
    }
    MenuAppDelegate& launch() {
        controller = std::make_unique<MenuAppDelegate>(bar, registry, &proxy());
        controller->applicationDidFinishLaunching();
        return *controller;
    }
    // Created lazily so a test can reset proxy_ and get a fresh proxy that rereads the store; an
    // existing proxy keeps its cached values (see RemovalByTheUser).
    KVXUserDefaultsProxy& proxy() {
        if (!proxy_) proxy_ = std::make_unique<KVXUserDefaultsProxy>();
        return *proxy_;
    }
    Journal created() const {
        Journal out;
        // Strips the seven-character "create " prefix, so "create KVXCPUMonitorItem" yields
        // "KVXCPUMonitorItem".
        for (const auto& line : journal)
            if (line.starts_with("create ")) out.push_back(line.substr(7));
        return out;
    }
    std::vector<std::string> posted() const {
        std::vector<std::string> names;
        for (const auto& [name, info] : services.notifications->posted) names.push_back(name);
        return names;
    }

    // Members are destroyed in reverse order, so the controller goes first and the journal
    // outlives every item and instrument that writes into it during destruction.
    test::TestServices services{"com.veltrax.demo.vantrelmenu"};
    std::shared_ptr<KVXManualRunLoop> loop = std::make_shared<KVXManualRunLoop>();
    std::shared_ptr<test::TestStatusBar> bar = std::make_shared<test::TestStatusBar>();
    std::shared_ptr<KVXMonitorItemRegistry> registry = std::make_shared<KVXMonitorItemRegistry>();
    Journal journal;
    // One instrument handed to every item, so items on one timer share it.
    std::shared_ptr<KVXSystemInstrument> shared = std::make_shared<JournalInstrument>("shared", journal);
    std::map<std::string, JournalItem*> items;
    std::unique_ptr<KVXUserDefaultsProxy> proxy_;
    std::unique_ptr<MenuAppDelegate> controller;
};

}  // namespace

TEST_F(MenuAppDelegateTest, TopicTableMapsBothWays) {
    for (const auto& [topic, className] : kTopics) {
        EXPECT_EQ(MenuAppDelegate::monitorItemClassNameForTopicName(topic), className);
        EXPECT_EQ(MenuAppDelegate::topicNameForMonitorItemClassName(className), topic);
    }
    // A topic without a monitor item kind maps to nothing.
    EXPECT_EQ(MenuAppDelegate::monitorItemClassNameForTopicName("PreferencesTopic"), std::nullopt);
}

TEST_F(MenuAppDelegateTest, ActivationOrderFollowsStoredOrderThenTable) {
    struct Case {
        std::optional<KVXValue> order;
        Journal expected;
    };
    const Journal table{"KVXCPUMonitorItem",  "KVXSensorMonitorItem", "KVXMemoryMonitorItem",  "KVXVolumeMonitorItem",
                        "KVXDiskMonitorItem", "KVXNetMonitorItem",    "KVXActivityMonitorItem"};
    // With a valid order list, known topics come first in listed order. Unknown names and
    // non-strings such as 7 are skipped, and the rest follow table order. A plain string is
    // ignored like no order at all.
    const Case cases[] = {
        {std::nullopt, table},
        {KVXValue("NetworkTopic"), table},  // not a list
        {KVXValue(KVXArray{"NetworkTopic", "MemoryTopic", "NoSuchTopic", 7}),
         {"KVXNetMonitorItem", "KVXMemoryMonitorItem", "KVXCPUMonitorItem", "KVXSensorMonitorItem",
          "KVXVolumeMonitorItem", "KVXDiskMonitorItem", "KVXActivityMonitorItem"}},
    };
    for (const auto& c : cases) {
        journal.clear();
        // A fresh journal and proxy per case make each launch read its own stored order; resetting
        // the controller at the end destroys the case's items.
        proxy_.reset();
        for (const auto& [topic, className] : kTopics) activeInSettings(topic);
        store(KVXMessages::kSettingsDomain, "MenuBarLayoutTopic-BarItemOrder", c.order.value_or(KVXValue()));
        launch();
        EXPECT_EQ(created(), c.expected);
        EXPECT_EQ(controller->placeholderItem(), nullptr);
        controller.reset();
    }
}

// Each stored topic lacks one condition, so nothing is created, no timer runs, and the placeholder
// is shown.
TEST_F(MenuAppDelegateTest, ActiveTopicsWithoutAConfigurationListStayOff) {
    store(KVXMessages::kSettingsDomain, "ProcessorTopic-IsActive", true);  // no configuration
    store(KVXMessages::kSettingsDomain, "MemoryTopic-IsActive", true);
    store(KVXMessages::kSettingsDomain, "MemoryTopic-MenuBarConfiguration", "KVXTextMenuBarCell:N");  // not a list
    store(KVXMessages::kSettingsDomain, "DiskTopic-MenuBarConfiguration",
          KVXArray{"KVXTextMenuBarCell:N"});  // inactive
    store(KVXMessages::kSettingsDomain, "NetworkTopic-IsActive", true);
    store(KVXMessages::kSettingsDomain, "NetworkTopic-MenuBarConfiguration", KVXArray{});  // the kind refuses it
    launch();
    EXPECT_TRUE(created().empty());
    EXPECT_TRUE(controller->activeTimers().empty());
    ASSERT_NE(controller->placeholderItem(), nullptr);
}

TEST_F(MenuAppDelegateTest, PlaceholderComesAndGoes) {
    launch();
    // With nothing active the single bar item is the placeholder: a fixed glyph, as long as the
    // bar is thick, with no menu.
    ASSERT_EQ(bar->items.size(), 1u);
    EXPECT_EQ(bar->items[0]->title(), "\u2327");
    EXPECT_EQ(bar->items[0]->length(), bar->thickness());
    EXPECT_EQ(bar->items[0]->menu(), nullptr);

    announce("ProcessorTopic-MenuBarConfiguration", KVXArray{"KVXTextMenuBarCell:N"});
    announce("ProcessorTopic-IsActive", true);
    // Activation through announcements alone replaces the placeholder with the CPU strip, so the
    // bar still holds one item, now untitled.
    EXPECT_EQ(controller->placeholderItem(), nullptr);
    ASSERT_EQ(bar->items.size(), 1u);
    EXPECT_EQ(bar->items[0]->title(), "");

    announce("ProcessorTopic-IsActive", false);
    EXPECT_NE(controller->placeholderItem(), nullptr);
    // Deactivating the last item brings the placeholder back and leaves no timer on the loop.
    EXPECT_EQ(loop->timerCount(), 0u);
}

// Repeated activation, by announcement or by activateAllConfiguredMonitorItems, must not create a
// second item for a topic.
TEST_F(MenuAppDelegateTest, ATopicHasOneStripHoweverOftenItIsActivated) {
    activeInSettings("MemoryTopic");
    launch();
    announce("ProcessorTopic-MenuBarConfiguration", KVXArray{"KVXTextMenuBarCell:N"});
    for (int repeat = 0; repeat < 3; ++repeat) announce("ProcessorTopic-IsActive", true);
    controller->activateAllConfiguredMonitorItems();  // everything active already
    EXPECT_EQ(created(), (Journal{"KVXMemoryMonitorItem", "KVXCPUMonitorItem"}));
    ASSERT_EQ(controller->activeTimers().size(), 1u);
    // Memory and processor both use 1 s, so one timer carries both status items.
    EXPECT_EQ(controller->activeTimers()[0]->statusItems.size(), 2u);
    EXPECT_EQ(bar->items.size(), 2u);

    // One "false" takes the topic's strip away; the other topic stays.
    announce("ProcessorTopic-IsActive", false);
    EXPECT_EQ(controller->activeMonitorItemWithClassName("KVXCPUMonitorItem"), nullptr);
    EXPECT_NE(controller->activeMonitorItemWithClassName("KVXMemoryMonitorItem"), nullptr);
    EXPECT_EQ(bar->items.size(), 1u);
    announce("MemoryTopic-IsActive", false);
    EXPECT_TRUE(controller->activeTimers().empty());
    EXPECT_NE(controller->placeholderItem(), nullptr);
}

TEST_F(MenuAppDelegateTest, OneTimerPerIntervalWithTolerance) {
    for (const char* topic : {"ProcessorTopic", "MemoryTopic", "SensorTopic", "ActivityTopic"}) activeInSettings(topic);
    launch();
    ASSERT_EQ(controller->activeTimers().size(), 3u);
    std::vector<std::pair<double, std::size_t>> timers;
    for (const auto& t : controller->activeTimers()) {
        timers.emplace_back(t->interval, t->statusItems.size());
        // Each timer gets a tolerance of 15 % of its interval, for example 0.0375 s for the 0.25 s
        // timer.
        EXPECT_DOUBLE_EQ(t->timer->tolerance(), 0.15 * t->interval);
    }
    // Timers appear in order of first use: processor opens the 1 s timer, sensor the 5 s timer,
    // memory joins the 1 s timer and activity opens the 0.25 s timer.
    EXPECT_EQ(timers, (std::vector<std::pair<double, std::size_t>>{{1.0, 2}, {5.0, 1}, {0.25, 1}}));

    announce("ProcessorTopic-IsActive", false);  // memory keeps the 1 s timer
    EXPECT_EQ(controller->activeTimers().size(), 3u);
    announce("MemoryTopic-IsActive", false);
    EXPECT_EQ(controller->activeTimers().size(), 2u);
    // The 1 s timer is dropped when its last item goes, and after pending work has run only the 5
    // s and 0.25 s timers remain on the loop.
    loop->runPending();
    EXPECT_EQ(loop->timerIntervals(), (std::vector<double>{5.0, 0.25}));
}

TEST_F(MenuAppDelegateTest, SharedInstrumentIsSampledOncePerTickBeforeAnyUpdate) {
    activeInSettings("ProcessorTopic");
    activeInSettings("MemoryTopic");
    launch();
    journal.clear();
    loop->advance(1.0);
    // Advancing 1 s fires the shared timer: the shared instrument is sampled once although two
    // items hold it, then the items update in creation order.
    EXPECT_EQ(journal, (Journal{"sample shared", "update KVXCPUMonitorItem", "update KVXMemoryMonitorItem"}));

    // Both items start showing processes in the same tick: one more instrument, sampled once.
    auto processes = std::make_shared<JournalInstrument>("processes", journal);
    items["KVXCPUMonitorItem"]->addInstrument(processes);
    items["KVXMemoryMonitorItem"]->addInstrument(processes);
    journal.clear();
    loop->advance(1.0);
    EXPECT_EQ(journal, (Journal{"sample shared", "sample processes", "update KVXCPUMonitorItem",
                                "update KVXMemoryMonitorItem"}));
    // The timer's instrument set now holds shared and processes, two distinct instruments.
    EXPECT_EQ(controller->activeTimers()[0]->systemInstruments.size(), 2u);
}

TEST_F(MenuAppDelegateTest, NewItemIsSampledThenReceivesItsStoredSettings) {
    activeInSettings("ProcessorTopic");
    store(KVXMessages::kSettingsDomain, "ProcessorTopic-ShowTopProcesses", true);
    store(KVXMessages::kSettingsDomain, "MemoryTopic-ShowTopProcesses", true);
    launch();
    // A new item is sampled and updated before its own topic's stored settings reach it; the
    // memory topic's setting goes nowhere because that topic is inactive.
    EXPECT_EQ(journal, (Journal{"create KVXCPUMonitorItem", "sample shared", "update KVXCPUMonitorItem",
                                "setting KVXCPUMonitorItem ProcessorTopic-ShowTopProcesses=true"}));
}

TEST_F(MenuAppDelegateTest, SettingsRouting) {
    activeInSettings("MemoryTopic");
    launch();
    journal.clear();
    KVXLogCapture log;
    // Topic keys go to the active item of that topic and are dropped silently for inactive topics.
    // Known preference and layout keys and PassedFirstStart are taken without a log line, and any
    // other key is logged.
    announce("MemoryTopic-ShowMenuGraph", true);      // to the item
    announce("ProcessorTopic-ShowCPUGraphs", 4);      // inactive item: dropped
    announce("PreferencesTopic-TemperatureUnit", 1);  // class-wide
    announce("MenuBarLayoutTopic-BarItemOrder", KVXArray{"MemoryTopic"});
    announce("PassedFirstStart", 592);
    announce("MemoryTopic-MenuBarConfiguration", KVXArray{"KVXTextMenuBarCell:N"});  // to the item
    announce("SomethingElse", 1);                                                    // logged
    announce("PreferencesTopic-Unknown", 1);                                         // logged
    EXPECT_EQ(journal,
              (Journal{"setting KVXMemoryMonitorItem MemoryTopic-ShowMenuGraph=true",
                       "setting KVXMemoryMonitorItem MemoryTopic-MenuBarConfiguration=(\"KVXTextMenuBarCell:N\")"}));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "MenuAppDelegate: cannot handle change of user default 'SomethingElse'.\n",
                               "MenuAppDelegate: cannot handle change of user default 'PreferencesTopic-Unknown'.\n"}));
    // An empty key has no target.
    EXPECT_EQ(controller->targetForUserDefaultWithKey(""), nullptr);

    // The memory terminology is mirrored into the agent's own preferences.
    announce("PreferencesTopic-KVXMemoryDisplayMode", 1);
    auto own = services.preferences->copyDomain(KVXMessages::kAgentIdentifier, KVXPreferencesScope::AnyHost);
    EXPECT_EQ(own.at("KVXMemoryDisplayMode"), KVXValue(1));
}

TEST_F(MenuAppDelegateTest, KeysFromAnnouncementsAreLoggedShortAndLimited) {
    activeInSettings("MemoryTopic");
    launch();
    KVXLogCapture log;
    // A key of 1 << 20 = 1048576 bytes is logged as its first 200 characters followed by "..." and
    // the full byte count.
    const std::string huge(1 << 20, 'K');
    announce(huge, 1);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "MenuAppDelegate: cannot handle change of user default '" + std::string(200, 'K') +
                                  "... (1048576 bytes)'.\n");
    // Keys without a topic are the controller's; a new capture starts fresh limits.
    KVXLogCapture flood;
    for (int i = 0; i < 176; ++i) announce(huge + std::to_string(i), 1);
    // 176 announcements produce only KVXLog::kLinesPerWindow lines, and each stays under 400
    // characters because long keys are cut.
    EXPECT_EQ(flood.lines().size(), KVXLog::kLinesPerWindow);
    for (const std::string& line : flood.lines()) EXPECT_LT(line.size(), 400u);
}

TEST_F(MenuAppDelegateTest, RecreateRebuildsInTheNewOrder) {
    activeInSettings("ProcessorTopic");
    activeInSettings("NetworkTopic");
    launch();
    journal.clear();
    store(KVXMessages::kSettingsDomain, "MenuBarLayoutTopic-BarItemOrder", KVXArray{"NetworkTopic", "ProcessorTopic"});
    // The proxy only sees the new order after an explicit reread, since writing to the store does
    // not refresh its cache.
    proxy().readDefaultsFromDomain();
    services.notifications->postNotification(KVXMessages::kRecreateMenuBar);
    EXPECT_EQ(created(), (Journal{"KVXNetMonitorItem", "KVXCPUMonitorItem"}));
    // Recreating unlinks the existing items in their old order before creating them again in the
    // new one; both use 1 s, so one timer remains.
    EXPECT_EQ(journal[0], "unlink KVXCPUMonitorItem");
    EXPECT_EQ(journal[1], "unlink KVXNetMonitorItem");
    EXPECT_EQ(controller->activeTimers().size(), 1u);
}

TEST_F(MenuAppDelegateTest, RemovalByTheUser) {
    activeInSettings("MemoryTopic");
    launch();
    services.notifications->posted.clear();
    items["KVXMemoryMonitorItem"]->statusItem()->removeByUser();
    // Removal by the user writes IsActive false into the current-host settings domain and
    // announces the deactivated topic. The item is destroyed only once the loop runs pending work.
    auto hostDomain = services.preferences->copyDomain(KVXMessages::kSettingsDomain, KVXPreferencesScope::CurrentHost);
    EXPECT_EQ(hostDomain.at("MemoryTopic-IsActive"), KVXValue(false));
    EXPECT_TRUE(proxy().boolForKey("MemoryTopic-IsActive"));  // the cache is not changed
    ASSERT_EQ(services.notifications->posted.size(), 1u);
    EXPECT_EQ(services.notifications->posted[0].first, "com.veltrax.demo.vantrel.deactivate-item");
    EXPECT_EQ(services.notifications->posted[0].second, (KVXDictionary{{"Topic", "MemoryTopic"}}));
    EXPECT_NE(controller->placeholderItem(), nullptr);
    loop->runPending();
    EXPECT_EQ(journal.back(), "destroy KVXMemoryMonitorItem");
}

TEST_F(MenuAppDelegateTest, FirstStartAsksForSetupOnce) {
    services.preferences->setValue(KVXMessages::kSettingsDomain, KVXPreferencesScope::CurrentHost, "PassedFirstStart",
                                   std::nullopt);
    launch();
    // Without PassedFirstStart the launch posts a setup request; a fresh proxy after storing it
    // makes the next launch post nothing.
    EXPECT_EQ(posted(), std::vector<std::string>{"com.veltrax.demo.vantrel.configure"});
    controller.reset();
    proxy_.reset();
    services.notifications->posted.clear();
    store(KVXMessages::kSettingsDomain, "PassedFirstStart", 592);
    launch();
    EXPECT_TRUE(posted().empty());
}

TEST_F(MenuAppDelegateTest, EventLoggingFollowsTheAgentsOwnPreference) {
    launch();
    EXPECT_FALSE(controller->isLoggingEvents());
    EXPECT_TRUE(controller->eventLog().empty());
    controller.reset();
    // The preference lives in the agent's own domain, not in the settings domain, and is read when
    // launching.
    store(KVXMessages::kAgentIdentifier, "EnableEventLogging", true);
    launch();
    EXPECT_TRUE(controller->isLoggingEvents());
    EXPECT_EQ(controller->eventLog(),
              std::vector<std::string>{"*** Event logging is enabled. App is about to complete its startup phase.\n"});
}

TEST_F(MenuAppDelegateTest, SlidingBetweenOpenMenus) {
    activeInSettings("ProcessorTopic");
    activeInSettings("MemoryTopic");
    launch();
    items["KVXCPUMonitorItem"]->frame = KVXRect(100, 0, 40, 22);
    items["KVXMemoryMonitorItem"]->frame = KVXRect(140, 0, 30, 22);
    items["KVXCPUMonitorItem"]->openAttachedMenu();
    journal.clear();

    // The controller polls the mouse on the run loop: 120 lies inside the CPU frame (100 to 140),
    // so nothing changes.
    bar->mouse = KVXPoint{120, 10};  // over the open one: nothing happens
    loop->advance(0.1);
    EXPECT_TRUE(journal.empty());

    bar->mouse = KVXPoint{150, 10};
    loop->advance(0.1);
    // 150 lies inside the memory frame (140 to 170), so the open CPU menu is closed before the
    // memory menu opens.
    EXPECT_EQ(journal, (Journal{"close KVXCPUMonitorItem", "open KVXMemoryMonitorItem"}));
    EXPECT_EQ(controller->itemWithOpenMenu(), items["KVXMemoryMonitorItem"]);
    items["KVXMemoryMonitorItem"]->closeAttachedMenu();
    EXPECT_EQ(controller->itemWithOpenMenu(), nullptr);
}

TEST_F(MenuAppDelegateTest, OpeningTheConfigurationApplication) {
    class LaunchingWorkspace : public test::RecordingWorkspace {
    public:
        bool isApplicationRunning(const std::string&) override { return running; }
        std::string launchApplication(const std::string& path, const std::string& identifier,
                                      std::function<void()> didLaunch) override {
            launches.push_back(path + " " + identifier);
            pending = std::move(didLaunch);
            return error;
        }
        bool running = false;
        std::string error;
        std::vector<std::string> launches;
        std::function<void()> pending;
    };
    auto workspace = std::make_shared<LaunchingWorkspace>();
    KVXServices s = KVXServices::current();
    s.workspace = workspace;
    s.mainBundle = std::make_shared<KVXBundle>("/opt/Vantrel.app/Contents/Library/LoginItems/VantrelMenu.app/Contents",
                                               std::vector<std::string>{"en"});
    KVXServices::install(s);
    activeInSettings("DiskTopic");
    launch();
    // The control application path is taken from the main bundle path, the enclosing application
    // of the login item bundle.
    EXPECT_EQ(controller->standardPathOfControlApplication(), "/opt/Vantrel.app");
    services.notifications->posted.clear();

    controller->launchControlApplication(*items["KVXDiskMonitorItem"]);
    EXPECT_EQ(workspace->launches, std::vector<std::string>{"/opt/Vantrel.app com.veltrax.demo.vantrel"});
    EXPECT_TRUE(posted().empty());
    // Nothing is posted until the launch completion runs. Even then the request waits: nothing at
    // 0.9 s, posted by 1.1 s, carrying the item's topic.
    workspace->pending();
    loop->advance(0.9);
    EXPECT_TRUE(posted().empty());
    loop->advance(0.2);
    ASSERT_EQ(posted(), std::vector<std::string>{"com.veltrax.demo.vantrel.openprefs"});
    EXPECT_EQ(services.notifications->posted[0].second, (KVXDictionary{{"Topic", "DiskTopic"}}));

    workspace->running = true;  // already running: at once
    controller->launchControlApplication(*items["KVXDiskMonitorItem"]);
    // A running control application gets the request at once, without a launch.
    EXPECT_EQ(posted().size(), 2u);

    workspace->running = false;
    workspace->error = "no such file";
    KVXLogCapture log;
    controller->launchControlApplication(*items["KVXDiskMonitorItem"]);
    // A launch error is logged and the pending topic is cleared, so no request follows.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Could not launch control application: no such file\n"});
    EXPECT_EQ(controller->launchTopic(), std::nullopt);
}

TEST_F(MenuAppDelegateTest, RefusedByTheVersionGateItStartsNothing) {
    activeInSettings("MemoryTopic");
    activeInSettings("ProcessorTopic");
    services.preferences->setValue(KVXMessages::kSettingsDomain, KVXPreferencesScope::CurrentHost, "PassedFirstStart",
                                   std::nullopt);
    controller = std::make_unique<MenuAppDelegate>(bar, registry, &proxy());
    // A maximum code of 1 fails every system, so launch shows one alert and asks to terminate with
    // code 0.
    controller->setMaximumOSVersionCode(1);  // every system is at or above it
    controller->applicationDidFinishLaunching();

    EXPECT_EQ(services.alerts->shown.size(), 1u);
    EXPECT_EQ(services.application->terminations, std::vector<int>{0});
    // Terminating is queued on a real event loop: until then nothing starts.
    EXPECT_TRUE(created().empty());
    EXPECT_TRUE(controller->activeTimers().empty());
    // Termination is only requested, so the test checks that nothing started. There are no items,
    // timers, placeholder or setup request, and the controller is not the proxy's delegate, so
    // later announcements create nothing.
    EXPECT_EQ(controller->placeholderItem(), nullptr);
    EXPECT_TRUE(posted().empty());
    EXPECT_NE(proxy().delegate(), controller.get());
    announce("MemoryTopic-IsActive", true);
    EXPECT_TRUE(created().empty());
}

TEST_F(MenuAppDelegateTest, AnnouncedMemoryDisplayModeChangesTheFiguresAtOnce) {
    launch();
    EXPECT_EQ(CDP::displayTextForMemorySize(1536), "1.5 KB");
    // For 1536 bytes, mode 1 gives "1.5 KiB", mode 2 "1.5 kB" and mode 0 "1.5 KB", each taking
    // effect right on its announcement.
    const std::pair<int, const char*> cases[] = {{1, "1.5 KiB"}, {2, "1.5 kB"}, {0, "1.5 KB"}};
    for (const auto& [mode, text] : cases) {
        announce("PreferencesTopic-KVXMemoryDisplayMode", mode);
        EXPECT_EQ(CDP::displayTextForMemorySize(1536), text) << mode;
    }
}

TEST_F(MenuAppDelegateTest, ShutdownMessageTerminates) {
    launch();
    services.notifications->postNotification("com.veltrax.demo.vantrelmenu.shutdown");
    EXPECT_EQ(services.application->terminations, std::vector<int>{0});
    // Destroying the controller stops it observing, so a second shutdown message adds no
    // termination.
    controller.reset();
    services.notifications->postNotification("com.veltrax.demo.vantrelmenu.shutdown");  // no longer observed
    EXPECT_EQ(services.application->terminations.size(), 1u);
}
