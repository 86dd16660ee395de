#include "configuration/DiskTopic.h"

#include "instruments/KVXDiskInstrument.h"

namespace vantrel {

DiskTopic::DiskTopic() : MonitorPreviewTopic(std::string(kClassName)) {}

void DiskTopic::setupInitialDefaultSetOfMonitoredItems() {
    KVXArray disks;
    for (const auto& instrument : KVXDiskInstrument::diskInstrumentsForAllDevices())
        if (instrument && !instrument->diskIdentification().empty())
            disks.emplace_back(instrument->diskIdentification());
    setStoredValueForKey(KVXValue(std::move(disks)), kMonitoredDisksKey);
}

}  // namespace vantrel
