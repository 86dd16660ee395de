/*
 * Tests setting keys of the form Topic-Suffix. KVXSettingKey::split takes a key apart. Each
 * KVXSetting in KVXSettingsSchema recognises and builds full keys for a topic, and accepts only
 * values of its own kind. settingsOfTopic lists a topic's settings, and is checked against every
 * row of KVXTopicCatalogue.
 */
#include "foundation/KVXSettingsSchema.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/KVXTopicCatalogue.h"

using namespace vantrel;

TEST(KVXSettingsSchema, KeysAreTakenApartAtTheFirstDashAndMatchOnlyWhole) {
    struct Case {
        const char* key;
        const char* topic;
        const char* suffix;
        bool isShowTopProcessesOfMemory;
    };
    // split cuts at the first dash only, so a trailing dash stays in the suffix. With no dash the
    // topic is empty and the whole key is the suffix, while a leading dash gives an empty topic
    // and drops the dash. A match needs both parts exactly equal, so an extra X on either side
    // fails, as does another topic.
    const Case cases[] = {
        {"MemoryTopic-ShowTopProcesses", "MemoryTopic", "ShowTopProcesses", true},
        {"MemoryTopic-XShowTopProcesses", "MemoryTopic", "XShowTopProcesses", false},
        {"XMemoryTopic-ShowTopProcesses", "XMemoryTopic", "ShowTopProcesses", false},
        {"ProcessorTopic-ShowTopProcesses", "ProcessorTopic", "ShowTopProcesses", false},
        {"MemoryTopic-ShowTopProcesses-", "MemoryTopic", "ShowTopProcesses-", false},
        {"MemoryTopicShowTopProcesses", "", "MemoryTopicShowTopProcesses", false},
        {"PassedFirstStart", "", "PassedFirstStart", false},
        {"-IsActive", "", "IsActive", false},
        {"", "", "", false},
    };
    for (const Case& c : cases) {
        const KVXSettingKey parts = KVXSettingKey::split(c.key);
        EXPECT_EQ(parts.topic, c.topic) << c.key;
        EXPECT_EQ(parts.suffix, c.suffix) << c.key;
        EXPECT_EQ(KVXSettingsSchema::kShowTopProcesses.isKeyOfTopic(c.key, KVXTopicCatalogue::kMemoryTopic),
                  c.isShowTopProcessesOfMemory)
            << c.key;
    }
    // keyForTopic joins the topic and the suffix with a dash, the reverse of split.
    EXPECT_EQ(KVXSettingsSchema::kMonitoredDisks.keyForTopic(KVXTopicCatalogue::kDiskTopic),
              "DiskTopic-MonitoredDisks");
}

TEST(KVXSettingsSchema, EachKindAcceptsItsValuesOnly) {
    using Kind = KVXSettingKind;
    // Flag and Number both accept booleans, integers and reals. List accepts only arrays and Text
    // only strings. None of the four kinds accepts a dictionary or a null value.
    const KVXValue values[] = {KVXValue(true), KVXValue(3),          KVXValue(2.5),
                               KVXValue("on"), KVXValue(KVXArray{}), KVXValue(KVXDictionary{}),
                               KVXValue()};
    // Accepted values, in the order above.
    const std::pair<Kind, std::string> cases[] = {
        {Kind::Flag, "YYYNNNN"},
        {Kind::Number, "YYYNNNN"},
        {Kind::List, "NNNNYNN"},
        {Kind::Text, "NNNYNNN"},
    };
    for (const auto& [kind, expected] : cases) {
        const KVXSetting setting{"Any", kind};
        std::string accepted;
        // One Y or N is appended per value, so the string lines up with the values array above.
        for (const KVXValue& value : values) accepted += setting.accepts(value) ? 'Y' : 'N';
        EXPECT_EQ(accepted, expected) << static_cast<int>(kind);
    }
}

TEST(KVXSettingsSchema, EveryTopicListsDistinctSettingsAndOnlyCatalogueTopicsHaveSome) {
    std::size_t topicsWithSettings = 0;
    for (const KVXTopicCatalogue::Row& row : KVXTopicCatalogue::rows()) {
        std::set<std::string_view> suffixes;
        // Within one topic, each setting must be non-null and each suffix must be listed once. No
        // suffix may hold a dash, because split cuts at the first dash and would take the key
        // apart in the wrong place.
        for (const KVXSetting* setting : KVXSettingsSchema::settingsOfTopic(row.name)) {
            ASSERT_NE(setting, nullptr) << row.name;
            EXPECT_TRUE(suffixes.insert(setting->suffix).second)
                << row.name << " lists " << setting->suffix << " twice";
            EXPECT_EQ(setting->suffix.find('-'), std::string_view::npos) << setting->suffix;
        }
        topicsWithSettings += suffixes.empty() ? 0 : 1;
    }
    // Every catalogue row has at least one setting.
    EXPECT_EQ(topicsWithSettings, KVXTopicCatalogue::rows().size());
    // An unknown topic gives an empty list.
    EXPECT_TRUE(KVXSettingsSchema::settingsOfTopic("NoSuchTopic").empty());
}
