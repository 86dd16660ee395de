/*
 * Checks KVXTopicTable and how the agent registers its monitor item kinds. The first test requires
 * that each topic name and each class name appears only once. Both lookups must return the same
 * row object that rows() holds, and topicNames must follow the order of the rows. The second test
 * requires that registerAgentMonitorItemKinds registers a kind for exactly the rows that have a
 * factory, using each row's default interval.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/KVXAgentItemKinds.h"
#include "agent/KVXMonitorItemRegistry.h"
#include "agent/KVXTopicTable.h"

using namespace vantrel;

TEST(KVXTopicTable, LooksUpRowsByTopicAndByClassName) {
    std::set<std::string_view> topics, classNames;
    std::vector<std::string> names;
    for (const auto& row : KVXTopicTable::rows()) {
        names.emplace_back(row.topicName);
        // The lookups are compared by address, so they must return pointers into the table's own
        // rows, not copies.
        EXPECT_EQ(KVXTopicTable::rowForTopicName(row.topicName), &row);
        EXPECT_EQ(KVXTopicTable::rowForMonitorItemClassName(row.monitorItemClassName), &row);
        topics.insert(row.topicName);
        classNames.insert(row.monitorItemClassName);
    }
    EXPECT_EQ(topics.size(), KVXTopicTable::rows().size());  // both columns are keys
    EXPECT_EQ(classNames.size(), KVXTopicTable::rows().size());
    // Unknown names give nullptr. So does a name taken from the other column, so the two lookups
    // never search each other's column.
    EXPECT_EQ(KVXTopicTable::rowForTopicName("PreferencesTopic"), nullptr);
    EXPECT_EQ(KVXTopicTable::rowForTopicName("KVXCPUMonitorItem"), nullptr);
    EXPECT_EQ(KVXTopicTable::rowForMonitorItemClassName("ProcessorTopic"), nullptr);
    EXPECT_EQ(KVXTopicTable::topicNames(), names);
}

TEST(KVXTopicTable, TheAgentRegistersTheKindsThatHaveAFactoryAtTheirIntervals) {
    KVXMonitorItemRegistry registry;
    registerAgentMonitorItemKinds(registry);
    std::vector<std::string_view> registered;
    for (const auto& row : KVXTopicTable::rows()) {
        const KVXMonitorItemRegistry::Kind* kind = registry.kindNamed(row.monitorItemClassName);
        // A kind is registered exactly when its row has a factory.
        EXPECT_EQ(kind != nullptr, row.factory != nullptr) << row.monitorItemClassName;
        if (!kind) continue;
        registered.push_back(row.monitorItemClassName);
        EXPECT_EQ(kind->defaultMonitoringInterval, row.defaultMonitoringInterval);
        EXPECT_TRUE(kind->factory);
    }
    // The registered kinds are listed in table order.
    EXPECT_EQ(registered,
              (std::vector<std::string_view>{"KVXCPUMonitorItem", "KVXSensorMonitorItem", "KVXMemoryMonitorItem",
                                             "KVXVolumeMonitorItem", "KVXDiskMonitorItem", "KVXNetMonitorItem",
                                             "KVXActivityMonitorItem"}));
}
