#include "agent/KVXAgentItemKinds.h"

#include "agent/KVXMonitorItem.h"
#include "agent/KVXMonitorItemRegistry.h"
#include "agent/KVXTopicTable.h"

namespace vantrel {

void registerAgentMonitorItemKinds(KVXMonitorItemRegistry& registry) {
    // A row without a factory is not registered, so the controller skips its topic.
    for (const KVXTopicTable::Row& row : KVXTopicTable::rows())
        if (row.factory)
            registry.registerKind(std::string(row.monitorItemClassName), row.defaultMonitoringInterval, row.factory);
}

}  // namespace vantrel
