#include "agent/KVXAgentItemKinds.h"

#include "agent/KVXMonitorItemRegistry.h"

namespace vantrel {

void registerAgentMonitorItemKinds(KVXMonitorItemRegistry&) {
    // Kinds register here as they are built; a topic whose kind is missing is
    // skipped by the controller.
}

}  // namespace vantrel
