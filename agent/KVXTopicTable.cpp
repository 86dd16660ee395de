#include "agent/KVXTopicTable.h"

#include "agent/KVXActivityMonitorItem.h"
#include "agent/KVXCPUMonitorItem.h"
#include "agent/KVXDiskMonitorItem.h"
#include "agent/KVXMemoryMonitorItem.h"
#include "agent/KVXMonitorItem.h"
#include "agent/KVXNetMonitorItem.h"
#include "agent/KVXSensorMonitorItem.h"
#include "agent/KVXVolumeMonitorItem.h"

namespace vantrel {

namespace {

constexpr KVXTopicTable::Row kRows[] = {
    {"ProcessorTopic", "KVXCPUMonitorItem", 1.0, &KVXMonitorItem::create<KVXCPUMonitorItem>, "Processor"},
    {"SensorTopic", "KVXSensorMonitorItem", 5.0, &KVXMonitorItem::create<KVXSensorMonitorItem>, "Sensors"},
    {"MemoryTopic", "KVXMemoryMonitorItem", 1.0, &KVXMonitorItem::create<KVXMemoryMonitorItem>, "Memory"},
    {"FileSystemTopic", "KVXVolumeMonitorItem", 1.0, &KVXMonitorItem::create<KVXVolumeMonitorItem>, "Volumes"},
    {"DiskTopic", "KVXDiskMonitorItem", 1.0, &KVXMonitorItem::create<KVXDiskMonitorItem>, "Disks"},
    {"NetworkTopic", "KVXNetMonitorItem", 1.0, &KVXMonitorItem::create<KVXNetMonitorItem>, "Network"},
    {"ActivityTopic", "KVXActivityMonitorItem", 0.25, &KVXMonitorItem::create<KVXActivityMonitorItem>, "Activity"},
};

}  // namespace

std::span<const KVXTopicTable::Row> KVXTopicTable::rows() { return kRows; }

const KVXTopicTable::Row* KVXTopicTable::rowForTopicName(std::string_view topic) {
    for (const Row& row : kRows)
        if (row.topicName == topic) return &row;
    return nullptr;
}

const KVXTopicTable::Row* KVXTopicTable::rowForMonitorItemClassName(std::string_view className) {
    for (const Row& row : kRows)
        if (row.monitorItemClassName == className) return &row;
    return nullptr;
}

const std::vector<std::string>& KVXTopicTable::topicNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const Row& row : kRows) out.emplace_back(row.topicName);
        return out;
    }();
    return names;
}

}  // namespace vantrel
