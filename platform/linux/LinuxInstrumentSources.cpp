#include "platform/linux/LinuxInstrumentSources.h"

#include <memory>

#include "platform/linux/LinuxCPUTickSource.h"
#include "platform/linux/LinuxIORegistrySource.h"
#include "platform/linux/LinuxMemoryStatisticsSource.h"
#include "platform/linux/LinuxMountSource.h"
#include "platform/linux/LinuxProcessTableSource.h"

namespace vantrel {

KVXSources linuxInstrumentSources(const std::string& root) {
    KVXSources sources;
    sources.cpuTicks = std::make_shared<LinuxCPUTickSource>(root);
    sources.memoryStatistics = std::make_shared<LinuxMemoryStatisticsSource>(root);
    sources.processTable = std::make_shared<LinuxProcessTableSource>(root);
    sources.mounts = std::make_shared<LinuxMountSource>(root);
    sources.ioRegistry = std::make_shared<LinuxIORegistrySource>(root);
    return sources;
}

}  // namespace vantrel
