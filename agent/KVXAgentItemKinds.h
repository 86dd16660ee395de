#pragma once

namespace vantrel {

class KVXMonitorItemRegistry;

// Registers every monitor-item kind the agent can show: the topic table's
// rows that have a factory, at their sampling intervals.
void registerAgentMonitorItemKinds(KVXMonitorItemRegistry& registry);

}  // namespace vantrel
