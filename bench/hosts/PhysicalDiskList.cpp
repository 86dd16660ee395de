// usage: PhysicalDiskList
// Prints the identification of every physical disk of this machine, one a
// line, in registry order: the texts the disk item's "MonitoredDisks"
// setting holds. The footprint script follows the first.

#include <cstdio>

#include "instruments/KVXPhysicalDisk.h"
#include "instruments/KVXSources.h"
#include "platform/linux/LinuxInstrumentSources.h"

int main() {
    using namespace vantrel;
    KVXSources::install(linuxInstrumentSources());
    for (const auto& disk : KVXPhysicalDisk::allAttachedDisks()) std::printf("%s\n", disk->identification().c_str());
    return 0;
}
