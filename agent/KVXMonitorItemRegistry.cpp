/*
 * Kinds live in an ordered map with a transparent comparator, so lookups by string_view build no
 * string. Registering a name again replaces its interval and factory, and unregistering an unknown
 * name does nothing.
 */
#include "agent/KVXMonitorItemRegistry.h"

namespace vantrel {

void KVXMonitorItemRegistry::registerKind(std::string className, double defaultMonitoringInterval, Factory factory) {
    // insert_or_assign replaces the interval and factory of an existing name rather than keeping
    // the first registration.
    kinds_.insert_or_assign(std::move(className), Kind{defaultMonitoringInterval, std::move(factory)});
}

void KVXMonitorItemRegistry::unregisterKind(std::string_view className) {
    if (auto it = kinds_.find(className); it != kinds_.end()) kinds_.erase(it);
}

const KVXMonitorItemRegistry::Kind* KVXMonitorItemRegistry::kindNamed(std::string_view className) const {
    auto it = kinds_.find(className);
    // The pointer refers into the map and stays usable until that kind is unregistered.
    return it == kinds_.end() ? nullptr : &it->second;
}

}  // namespace vantrel
