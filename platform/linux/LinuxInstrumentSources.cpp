#include "platform/linux/LinuxInstrumentSources.h"

#include <memory>

#include "platform/linux/LinuxCPUTickSource.h"
#include "platform/linux/LinuxMemoryStatisticsSource.h"

namespace vantrel {

void installLinuxInstrumentSources(const std::string& root) {
    KVXCPUTickSource::install(std::make_shared<LinuxCPUTickSource>(root));
    KVXMemoryStatisticsSource::install(std::make_shared<LinuxMemoryStatisticsSource>(root));
}

}  // namespace vantrel
