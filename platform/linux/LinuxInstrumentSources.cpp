#include "platform/linux/LinuxInstrumentSources.h"

#include <memory>

#include "platform/linux/LinuxCPUTickSource.h"
#include "platform/linux/LinuxFileSystemSource.h"
#include "platform/linux/LinuxHwmonTransport.h"
#include "platform/linux/LinuxIORegistrySource.h"
#include "platform/linux/LinuxMemoryStatisticsSource.h"
#include "platform/linux/LinuxMountSource.h"
#include "platform/linux/LinuxNetInterfaceKindSource.h"
#include "platform/linux/LinuxNetworkConfigurationStore.h"
#include "platform/linux/LinuxNetworkInterfaceSource.h"
#include "platform/linux/LinuxProcessTableSource.h"
#include "platform/linux/LinuxUeventSource.h"

namespace vantrel {

KVXSources linuxInstrumentSources(const std::string& root) {
    KVXSources sources;
    sources.cpuTicks = std::make_shared<LinuxCPUTickSource>(root);
    sources.memoryStatistics = std::make_shared<LinuxMemoryStatisticsSource>(root);
    sources.processTable = std::make_shared<LinuxProcessTableSource>(root);
    sources.mounts = std::make_shared<LinuxMountSource>(root);
    sources.fileSystems = std::make_shared<LinuxFileSystemSource>(root);
    // This system keeps neither the time since the last input nor a disk
    // sleep delay where a program could read them: both slots stay empty,
    // which reads 0 (never holding sampling up) without a log line.
    sources.ioRegistry = std::make_shared<LinuxIORegistrySource>(root);
    sources.netInterfaceKinds = std::make_shared<LinuxNetInterfaceKindSource>(root);
    // The counters come from under the root; the addresses from the kernel
    // of the network namespace the source is used in.
    sources.networkInterfaces = std::make_shared<LinuxNetworkInterfaceSource>(root);
    // The kernel's events concern this machine, whatever the root.
    sources.hotPlugEvents = std::make_shared<LinuxUeventSource>();
    // The routing table under the root; the addresses and the changes of
    // this machine's network.
    sources.networkConfiguration = std::make_shared<LinuxNetworkConfigurationStore>(root);
    // The hardware monitoring chips under the root, scanned once here.
    sources.sensorTransport = std::make_shared<LinuxHwmonTransport>(root);
    return sources;
}

}  // namespace vantrel
