#pragma once

// The sources of readings the instruments rely on, installed once by each
// program (the platform's readers) or by a test (fakes). The instruments reach
// them here, the way the core reaches the services in KVXServices.

#include <memory>

namespace vantrel {

class KVXCPUTickSource;
class KVXMemoryStatisticsSource;
class KVXBlockDeviceRegistry;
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

class KVXSources {
public:
    std::shared_ptr<KVXCPUTickSource> cpuTicks;
    std::shared_ptr<KVXMemoryStatisticsSource> memoryStatistics;
    // Null until a platform provides one.
    std::shared_ptr<KVXBlockDeviceRegistry> blockDevices;
    // Null until a platform provides one.
    std::shared_ptr<KVXNetworkInterfaceSource> networkInterfaces;
    // Null until a platform provides one.
    std::shared_ptr<KVXMountSource> mounts;
    // Hints that disks or network interfaces came or went; null: none, the
    // equipment present at start is all that is announced.
    std::shared_ptr<KVXHotPlugEventSource> hotPlugEvents;
    // The kind of hardware behind each network interface; null: none has one.
    std::shared_ptr<KVXNetInterfaceKindSource> netInterfaceKinds;
    // Null until a platform provides one.
    std::shared_ptr<KVXSensorTransport> sensorTransport;
    // Null until a platform provides one.
    std::shared_ptr<KVXNetworkConfigurationStore> networkConfiguration;
    std::shared_ptr<KVXProcessTableSource> processTable;
    // The hardware registry's entries; null: a registry with only its root.
    std::shared_ptr<KVXIORegistrySource> ioRegistry;
    // The mounted file systems and volume capacities; the stand-in knows none.
    std::shared_ptr<KVXFileSystemSource> fileSystems;
    // The time since the last user input; the stand-in provides none (0).
    std::shared_ptr<KVXUserIdleTimeSource> userIdleTime;
    // The disk sleep delay; the stand-in provides none (0).
    std::shared_ptr<KVXDiskSleepDelaySource> diskSleepDelay;

    // The sources in force. Before anything is installed, the processor,
    // memory, process table, file system, idle time and sleep delay sources
    // are inert stand-ins that read nothing.
    static KVXSources& current();

    // Replaces the sources in force; members left empty get stand-ins where
    // one exists.
    static void install(KVXSources sources);
};

}  // namespace vantrel
