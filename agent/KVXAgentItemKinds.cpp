#include "agent/KVXAgentItemKinds.h"

#include "agent/KVXCPUMonitorItem.h"
#include "agent/KVXMemoryMonitorItem.h"
#include "agent/KVXMonitorItemRegistry.h"

namespace vantrel {

void registerAgentMonitorItemKinds(KVXMonitorItemRegistry& registry) {
    // A topic whose kind is not registered is skipped by the controller.
    registry.registerKind("KVXCPUMonitorItem", 1.0, &KVXMonitorItem::create<KVXCPUMonitorItem>);
    registry.registerKind("KVXMemoryMonitorItem", 1.0, &KVXMonitorItem::create<KVXMemoryMonitorItem>);
}

}  // namespace vantrel
