/*
 * Registers each row of the topic table with the registry, under its class name, with its sampling
 * interval and its factory.
 */
#include "agent/KVXAgentItemKinds.h"

#include "agent/KVXMonitorItem.h"
#include "agent/KVXMonitorItemRegistry.h"
#include "agent/KVXTopicTable.h"

namespace vantrel {

void registerAgentMonitorItemKinds(KVXMonitorItemRegistry& registry) {
    for (const KVXTopicTable::Row& row : KVXTopicTable::rows())
        registry.registerKind(std::string(row.monitorItemClassName), row.defaultMonitoringInterval, row.factory);
}

}  // namespace vantrel
