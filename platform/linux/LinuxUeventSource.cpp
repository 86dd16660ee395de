/*
 * Starts a LinuxUeventMonitor and maps each kind bit of its rescan requests onto one call of the
 * hint with the matching registry or sensor kind.
 */
#include "platform/linux/LinuxUeventSource.h"

#include "instruments/KVXIORegistry.h"
#include "platform/linux/LinuxUeventMonitor.h"

namespace vantrel {

std::unique_ptr<KVXHotPlugEventSource::Listening> LinuxUeventSource::listen(std::shared_ptr<KVXRunLoop> runLoop,
                                                                            Hint hint) {
    // A single request with several bits, such as disks | sensors, calls hint twice, once per
    // kind.
    auto monitor = std::make_unique<LinuxUeventMonitor>(std::move(runLoop), [hint = std::move(hint)](unsigned kinds) {
        if (kinds & LinuxUeventMonitor::disks) hint(KVXIORegistry::kBlockKind);
        if (kinds & LinuxUeventMonitor::netInterfaces) hint(KVXIORegistry::kNetKind);
        if (kinds & LinuxUeventMonitor::sensors) hint(KVXHotPlugEventSource::kSensorKind);
    });
    // An idle monitor is not handed out: without a socket it could never call hint.
    if (!monitor->isListening()) return nullptr;  // the monitor logged why
    return monitor;
}

}  // namespace vantrel
