#pragma once

// The sources of readings the instruments rely on, installed once by each
// program (the platform's readers) or by a test (fakes). The instruments reach
// them here, the way the core reaches the services in KVXServices.

#include <memory>

namespace vantrel {

class KVXCPUTickSource;
class KVXMemoryStatisticsSource;
class KVXNetworkInterfaceSource;
class KVXMountSource;
class KVXHotPlugEventSource;
class KVXSensorTransport;
class KVXNetworkConfigurationStore;
class KVXProcessTableSource;
class KVXIORegistrySource;
class KVXNetInterfaceKindSource;
class KVXFileSystemSource;
class KVXUserIdleTimeSource;
class KVXDiskSleepDelaySource;

// Which slots are never empty: the readers the instruments are built over and
// read without asking (processor ticks, memory statistics, the process table,
// the file systems) get an inert stand-in that reads nothing wherever nothing
// was installed. Every other slot is something a system may lack; it stays
// null then, and each of its users checks and does without, as said at the
// slot.
class KVXSources {
public:
    std::shared_ptr<KVXCPUTickSource> cpuTicks;
    std::shared_ptr<KVXMemoryStatisticsSource> memoryStatistics;
    // The interface table with its counters and addresses; null: no interface.
    std::shared_ptr<KVXNetworkInterfaceSource> networkInterfaces;
    // The mount table; null: nothing is mounted.
    std::shared_ptr<KVXMountSource> mounts;
    // Hints that disks or network interfaces came or went; null: none, the
    // equipment present at start is all that is announced.
    std::shared_ptr<KVXHotPlugEventSource> hotPlugEvents;
    // The kind of hardware behind each network interface; null: none has one.
    std::shared_ptr<KVXNetInterfaceKindSource> netInterfaceKinds;
    // The sensor controller's transport; null: no controller (reported once),
    // so no sensors.
    std::shared_ptr<KVXSensorTransport> sensorTransport;
    // The network configuration store; null: no session opens (reported), so
    // no primary interface and no change notifications.
    std::shared_ptr<KVXNetworkConfigurationStore> networkConfiguration;
    std::shared_ptr<KVXProcessTableSource> processTable;
    // The hardware registry's entries; null: a registry with only its root.
    std::shared_ptr<KVXIORegistrySource> ioRegistry;
    // The mounted file systems and volume capacities.
    std::shared_ptr<KVXFileSystemSource> fileSystems;
    // The time since the last user input; null: none, which reads 0.
    std::shared_ptr<KVXUserIdleTimeSource> userIdleTime;
    // The disk sleep delay; null: none, which reads 0.
    std::shared_ptr<KVXDiskSleepDelaySource> diskSleepDelay;

    // The sources in force. Before anything is installed, the stand-ins and
    // nothing else.
    static KVXSources& current();

    // Replaces the sources in force; the empty members of the four readers
    // get their stand-ins.
    static void install(KVXSources sources);
};

}  // namespace vantrel
