#pragma once

namespace vantrel {

class KVXMonitorItemRegistry;

// Registers every monitor-item kind the agent can show.
void registerAgentMonitorItemKinds(KVXMonitorItemRegistry& registry);

}  // namespace vantrel
