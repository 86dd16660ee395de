// The contract between the two programs: every key the configuration window
// writes is a setting of the schema that the agent follows, and every setting
// the agent follows is written by the window.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "agent/KVXMonitorItem.h"
#include "agent/KVXMonitorItemRegistry.h"
#include "agent/KVXTopicTable.h"
#include "agent/KVXUserDefaultsProxy.h"
#include "agent/MenuAppDelegate.h"
#include "configuration/ConfigurationTopic.h"
#include "configuration/KVXPageContent.h"
#include "configuration/KVXTopicClassRegistry.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXSettingsSchema.h"
#include "foundation/KVXTopicCatalogue.h"
#include "instruments/KVXSources.h"
#include "foundation/KVXMessages.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXPropertyList.h"
#include "tests/support/FakeConfigurationHost.h"
#include "tests/support/TestServices.h"
#include "tests/configuration/TopicSettings.h"
#include "tests/support/FakeNetworkConfigurationStore.h"
#include "tests/support/SimulatedSystemManagementController.h"
#include "tests/support/TestStatusBar.h"

using namespace vantrel;

namespace {

using Catalogue = KVXTopicCatalogue;
using KeySet = std::set<std::string, std::less<>>;

// A value of the kind the setting holds.
KVXValue valueOfKind(const KVXSetting& setting) {
    switch (setting.kind) {
        case KVXSettingKind::Flag:
            return KVXValue(false);
        case KVXSettingKind::Number:
            return KVXValue(static_cast<long long>(0));
        case KVXSettingKind::List:
            return KVXValue(KVXArray{});
        case KVXSettingKind::Text:
            return KVXValue("");
    }
    return {};
}

// Every setting of the schema, once.
std::vector<const KVXSetting*> everySetting() {
    std::vector<const KVXSetting*> settings;
    std::set<std::string_view> seen;
    for (const Catalogue::Row& row : Catalogue::rows())
        for (const KVXSetting* setting : KVXSettingsSchema::settingsOfTopic(row.name))
            if (seen.insert(setting->suffix).second) settings.push_back(setting);
    return settings;
}

// Uses every control the page describes once, as a user would: switches
// flipped, pop-ups and number fields set to another value, the first row of
// each table ticked, the first item moved down.
void exercise(const std::vector<KVXPageElement>& elements);

void exerciseElement(const KVXPageElement& element) {
    std::visit(
        [](const auto& item) {
            using T = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<T, KVXPageSwitch>) {
                if (item.set) item.set(item.get ? !item.get() : true);
            } else if constexpr (std::is_same_v<T, KVXPageChoice>) {
                if (!item.set) return;
                const std::int64_t current = item.get ? item.get() : 0;
                for (const KVXPageChoiceItem& choice : item.items)
                    if (choice.selectable && choice.value != current) {
                        item.set(choice.value);
                        break;
                    }
            } else if constexpr (std::is_same_v<T, KVXPageColorChoice>) {
                if (item.set && !item.items.empty()) item.set(item.items.back().value);
            } else if constexpr (std::is_same_v<T, KVXPageNumberField>) {
                if (item.set) item.set(item.get && item.get() < item.maximum ? item.get() + item.step : item.minimum);
            } else if constexpr (std::is_same_v<T, KVXPageCheckList>) {
                if (item.setChecked && item.rows && !item.rows().empty()) item.setChecked(0, !item.rows()[0].checked);
            } else if constexpr (std::is_same_v<T, KVXPageDeviceTable>) {
                if (item.select) item.select(0);
            } else if constexpr (std::is_same_v<T, KVXPageItemOrder>) {
                if (item.moveRows && item.rows && item.rows().size() > 1) item.moveRows({0}, 2);
            } else if constexpr (std::is_same_v<T, KVXPageGroup>) {
                exercise(item.elements);
            }
        },
        element.item);
}

void exercise(const std::vector<KVXPageElement>& elements) {
    for (const KVXPageElement& element : elements) exerciseElement(element);
}

// Records the keys written into the shared settings domain.
class RecordingPreferencesStore : public KVXMemoryPreferencesStore {
public:
    bool setValue(std::string_view domain, KVXPreferencesScope scope, std::string_view key,
                  const std::optional<KVXValue>& value) override {
        if (domain == KVXMessages::kSettingsDomain) writtenKeys.emplace(key);
        return KVXMemoryPreferencesStore::setValue(domain, scope, key, value);
    }
    KeySet writtenKeys;
};

class SettingsContractTest : public ::testing::Test {
protected:
    SettingsContractTest() {
        services_.preferences = store_;
        services_.install(KVXMessages::kSettingsDomain);
        KVXSources sources = KVXSources::current();
        sources.sensorTransport = std::make_shared<test::SimulatedSystemManagementController>();
        sources.networkConfiguration = std::make_shared<test::FakeNetworkConfigurationStore>();
        installed_ = std::make_unique<test::InstalledSources>(sources);
        KVXServices s = KVXServices::current();
        s.statusBar = bar_;
        KVXServices::install(s);
    }

    // The keys of the shared settings domain the configuration topics write
    // while the window's tree is made from its resource, each topic switched
    // on, set up for a first start and launched, and while every control of
    // its page is used once.
    KeySet keysWrittenByTheWindow() {
        const auto description = KVXPropertyList::fromFile(std::string(VANTREL_FIXTURES_DIR) +
                                                           "/../../resources/Vantrel/Configuration.plist");
        if (!description) {
            ADD_FAILURE() << "Configuration.plist cannot be read";
            return {};
        }
        test::FakeConfigurationHost host;
        auto topics = KVXTopicClassRegistry::shared().topicHierarchyForConfigurationDescription(&*description);
        if (!topics) {
            ADD_FAILURE() << "no topic tree";
            return {};
        }
        host.topics = std::move(*topics);
        std::set<std::string, std::less<>> made;
        const std::function<void(ConfigurationTopic&)> use = [&](ConfigurationTopic& topic) {
            for (const auto& child : topic.children()) use(*child);
            if (!topic.isLeafNode()) return;
            made.insert(topic.className());
            if (Catalogue::isMonitorTopic(topic.className())) topic.setIsFeatureActive(true);
            topic.setupInitialDefaultSetOfMonitoredItems();
            topic.completeLaunchSetup();
            const KVXPageContent content = topic.pageContent();
            exercise(content.sections);
            exercise(content.options);
        };
        for (const auto& topic : host.topics) use(*topic);
        for (const std::string& name : Catalogue::topicNames())
            if (!made.contains(name)) ADD_FAILURE() << name << " is not in the window's tree";
        return store_->writtenKeys;
    }

    // Whether the agent's item of the monitor topic takes the key: it is
    // handled without the line of a key nobody follows.
    bool itemFollows(KVXMonitorItem& item, const std::string& key, const KVXValue& value) {
        KVXLog::resetLimits();
        KVXLogCapture log;
        item.handleChangeOfUserDefaultWithKeyValue(key, value);
        return !log.contains("could not handle change of user default");
    }

    std::unique_ptr<KVXMonitorItem> agentItem(std::string_view topic) {
        const KVXTopicTable::Row* row = KVXTopicTable::rowForTopicName(topic);
        return row ? row->factory(KVXArray{"KVXTextMenuBarCell:N"}) : nullptr;
    }

    // The value written under the key (this host's first).
    std::optional<KVXValue> stored(const std::string& key) const {
        for (auto scope : {KVXPreferencesScope::CurrentHost, KVXPreferencesScope::AnyHost}) {
            const KVXDictionary domain = store_->copyDomain(KVXMessages::kSettingsDomain, scope);
            if (const KVXValue* value = KVXFind(domain, key)) return *value;
        }
        return std::nullopt;
    }

    std::shared_ptr<RecordingPreferencesStore> store_ = std::make_shared<RecordingPreferencesStore>();
    test::TestServices services_;
    std::unique_ptr<test::InstalledSources> installed_;
    std::shared_ptr<test::TestStatusBar> bar_ = std::make_shared<test::TestStatusBar>();
};

TEST_F(SettingsContractTest, EveryKeyTheWindowWritesIsInTheSchemaAndFollowedByTheAgent) {
    const KeySet written = keysWrittenByTheWindow();
    ASSERT_FALSE(written.empty());

    // The keys of monitor topics go to the topic's item; the others are the
    // agent controller's own.
    std::map<std::string, std::vector<std::string>, std::less<>> keysOfTopic;
    for (const std::string& key : written) {
        const KVXSettingKey parts = KVXSettingKey::split(key);
        if (parts.topic.empty()) {
            EXPECT_EQ(parts.suffix, KVXSettingsSchema::kPassedFirstStart.suffix) << key;
            continue;
        }
        ASSERT_NE(Catalogue::rowNamed(parts.topic), nullptr) << key << ": no topic of the catalogue";
        if (parts.suffix == KVXSettingsSchema::kIsActive.suffix) continue;  // the controller's switch
        keysOfTopic[std::string(parts.topic)].push_back(key);
    }

    KVXUserDefaultsProxy proxy;
    MenuAppDelegate controller(bar_, std::make_shared<KVXMonitorItemRegistry>(), &proxy);
    for (const auto& [topic, keys] : keysOfTopic) {
        SCOPED_TRACE(topic);
        std::unique_ptr<KVXMonitorItem> item = Catalogue::isMonitorTopic(topic) ? agentItem(topic) : nullptr;
        ASSERT_TRUE(item || !Catalogue::isMonitorTopic(topic));
        for (const std::string& key : keys) {
            const auto value = stored(key);
            ASSERT_TRUE(value.has_value()) << key;
            const std::string_view suffix = KVXSettingKey::split(key).suffix;
            const auto schema = KVXSettingsSchema::settingsOfTopic(topic);
            const bool inSchema = suffix == KVXSettingsSchema::kMenuBarConfiguration.suffix ||
                                  std::ranges::any_of(schema, [&](const KVXSetting* s) { return s->suffix == suffix; });
            EXPECT_TRUE(inSchema) << key << " is not a setting of the schema";
            if (item) {
                EXPECT_TRUE(itemFollows(*item, key, *value)) << key << " has no route in " << item->className();
            } else {
                KVXLog::resetLimits();
                KVXLogCapture log;
                controller.handleChangeOfUserDefaultWithKeyValue(key, *value);
                EXPECT_FALSE(log.contains("cannot handle change of user default")) << key;
            }
        }
    }
}

TEST_F(SettingsContractTest, EverySettingTheAgentFollowsHasAWriter) {
    const KeySet written = keysWrittenByTheWindow();
    for (const Catalogue::Row& row : Catalogue::rows()) {
        SCOPED_TRACE(std::string(row.name));
        // The settings of the schema each have a writer.
        for (const KVXSetting* setting : KVXSettingsSchema::settingsOfTopic(row.name))
            EXPECT_TRUE(written.contains(setting->keyForTopic(row.name))) << setting->suffix << " is never written";
        if (!row.isMonitor) continue;
        // Every setting the item follows, tried against the whole schema, is
        // one of its topic.
        std::unique_ptr<KVXMonitorItem> item = agentItem(row.name);
        ASSERT_NE(item, nullptr);
        // The item's class is the one the catalogue names (the panel backends find its topic by it).
        EXPECT_EQ(item->className(), row.monitorItemClassName);
        for (const KVXSetting* setting : everySetting()) {
            const std::string key = setting->keyForTopic(row.name);
            if (itemFollows(*item, key, valueOfKind(*setting))) {
                EXPECT_TRUE(written.contains(key)) << item->className() << " follows " << key << ", never written";
            }
        }
    }
}

}  // namespace
