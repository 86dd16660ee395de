/*
 * Builds the topic rows by joining each monitor topic of the catalogue to the factory whose topic
 * name matches. The rows are built on the first call to allRows and follow the catalogue's order.
 * Lookups scan them linearly and return pointers into a function-local static vector, so a
 * returned row stays valid for the rest of the program.
 */
#include "agent/KVXTopicTable.h"

#include <stdexcept>

#include "agent/KVXActivityMonitorItem.h"
#include "agent/KVXCPUMonitorItem.h"
#include "agent/KVXDiskMonitorItem.h"
#include "agent/KVXMemoryMonitorItem.h"
#include "agent/KVXMonitorItem.h"
#include "agent/KVXNetMonitorItem.h"
#include "agent/KVXSensorMonitorItem.h"
#include "agent/KVXVolumeMonitorItem.h"
#include "foundation/KVXTopicCatalogue.h"

namespace vantrel {

namespace {

using Catalogue = KVXTopicCatalogue;

struct FactoryRow {
    std::string_view topicName;
    KVXTopicTable::Factory factory;
};

// The item of every monitor topic of the catalogue.
constexpr FactoryRow kFactories[] = {
    {Catalogue::kProcessorTopic, &KVXMonitorItem::create<KVXCPUMonitorItem>},
    {Catalogue::kSensorTopic, &KVXMonitorItem::create<KVXSensorMonitorItem>},
    {Catalogue::kMemoryTopic, &KVXMonitorItem::create<KVXMemoryMonitorItem>},
    {Catalogue::kFileSystemTopic, &KVXMonitorItem::create<KVXVolumeMonitorItem>},
    {Catalogue::kDiskTopic, &KVXMonitorItem::create<KVXDiskMonitorItem>},
    {Catalogue::kNetworkTopic, &KVXMonitorItem::create<KVXNetMonitorItem>},
    {Catalogue::kActivityTopic, &KVXMonitorItem::create<KVXActivityMonitorItem>},
};

std::vector<KVXTopicTable::Row> joinedRows() {
    std::vector<KVXTopicTable::Row> rows;
    for (const Catalogue::Row& topic : Catalogue::rows()) {
        if (!topic.isMonitor) continue;
        KVXTopicTable::Factory factory = nullptr;
        // The scan has no break and goes over every factory row, so each topic is checked against
        // the whole table.
        for (const FactoryRow& row : kFactories)
            if (row.topicName == topic.name) factory = row.factory;
        // A monitor topic without a factory aborts the whole table. The exception leaves allRows
        // on its first call.
        if (!factory)
            throw std::logic_error("KVXTopicTable: monitor topic '" + std::string(topic.name) +
                                   "' has no item factory");
        rows.push_back({topic.name, topic.monitorItemClassName, topic.defaultMonitoringInterval, factory, topic.title});
    }
    return rows;
}

const std::vector<KVXTopicTable::Row>& allRows() {
    // A function-local static is initialized once even under concurrent callers. If joinedRows
    // throws, the next call tries again.
    static const std::vector<KVXTopicTable::Row> rows = joinedRows();
    return rows;
}

}  // namespace

std::span<const KVXTopicTable::Row> KVXTopicTable::rows() { return allRows(); }

const KVXTopicTable::Row* KVXTopicTable::rowForTopicName(std::string_view topic) {
    for (const Row& row : allRows())
        if (row.topicName == topic) return &row;
    return nullptr;
}

const KVXTopicTable::Row* KVXTopicTable::rowForMonitorItemClassName(std::string_view className) {
    for (const Row& row : allRows())
        if (row.monitorItemClassName == className) return &row;
    return nullptr;
}

// These names come straight from the catalogue, not from the joined rows.
const std::vector<std::string>& KVXTopicTable::topicNames() { return KVXTopicCatalogue::monitorTopicNames(); }

}  // namespace vantrel
