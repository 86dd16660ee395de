/*
 * Keeps one process-wide pointer to the newest live host. Each host installs itself on
 * construction and, if it is still current when destroyed, restores the host that was current
 * before it.
 */
#include "configuration/KVXConfigurationHost.h"

namespace vantrel {

namespace {
KVXConfigurationHost*& currentHost() {
    static KVXConfigurationHost* host = nullptr;
    return host;
}
}  // namespace

KVXConfigurationHost::KVXConfigurationHost() : previous_(currentHost()) { currentHost() = this; }

KVXConfigurationHost::~KVXConfigurationHost() {
    if (currentHost() == this) currentHost() = previous_;
}

KVXConfigurationHost* KVXConfigurationHost::current() { return currentHost(); }

}  // namespace vantrel
