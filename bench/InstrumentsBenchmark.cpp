// Cost of one processor sample, one memory sample, one process table, one
// disk sample, one activity sample of a disk and of an interface, one
// interface-table read and one mount-table read on this machine, with the
// heap allocations each makes.

#include <benchmark/benchmark.h>
#include <ifaddrs.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXCPULoadInstrument.h"
#include "instruments/KVXDiskActivityInstrument.h"
#include "instruments/KVXMemoryInstrument.h"
#include "instruments/KVXNetActivityInstrument.h"
#include "instruments/KVXNetInterfaceInstrument.h"
#include "instruments/KVXDiskInstrument.h"
#include "instruments/KVXProcessInstrument.h"
#include "instruments/KVXSources.h"
#include "foundation/KVXFileUtilities.h"
#include "instruments/KVXSensorInstrument.h"
#include "instruments/KVXSystemManagementController.h"
#include "platform/linux/LinuxCPUTickSource.h"
#include "platform/linux/LinuxFileSystemSource.h"
#include "platform/linux/LinuxInstrumentSources.h"
#include "platform/linux/LinuxMemoryStatisticsSource.h"
#include "platform/linux/LinuxMountSource.h"
#include "platform/linux/LinuxMountWatcher.h"
#include "platform/linux/LinuxNetlinkAddressDump.h"
#include "platform/linux/LinuxNetworkInterfaceSource.h"
#include "platform/linux/LinuxProcFile.h"
#include "platform/linux/LinuxHwmonTransport.h"
#include "platform/linux/LinuxProcessTableSource.h"

namespace {
std::atomic<std::uint64_t> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace vantrel;

namespace {
// Runs `sample` per iteration and reports the heap allocations it made.
template <typename Sample>
void measure(benchmark::State& state, Sample sample) {
    sample();  // warm: buffers reach their steady size
    const std::uint64_t before = allocations.load();
    for (auto _ : state) sample();
    state.counters["allocations/sample"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
}

void ProcessorSample(benchmark::State& state) {
    KVXCPULoadInstrument instrument(std::make_shared<LinuxCPUTickSource>());
    measure(state, [&] {
        instrument.collectNewSample();
        benchmark::DoNotOptimize(instrument.totalLoadForAllProcessors());
    });
}
BENCHMARK(ProcessorSample);

void MemorySample(benchmark::State& state) {
    KVXMemoryInstrument instrument(std::make_shared<LinuxMemoryStatisticsSource>());
    measure(state, [&] {
        instrument.collectNewSample();
        benchmark::DoNotOptimize(instrument.usedMemoryYosemite());
    });
}
BENCHMARK(MemorySample);

void ProcessTable(benchmark::State& state) {
    auto clock = std::dynamic_pointer_cast<KVXManualRunLoop>(KVXServices::current().runLoop);
    KVXProcessInstrument instrument(std::make_shared<LinuxProcessTableSource>(),
                                    std::make_shared<LinuxMemoryStatisticsSource>());
    measure(state, [&] {
        if (clock) clock->advance(1.0);  // past the once-per-second limit, so every call reads /proc
        instrument.collectNewSample();
        benchmark::DoNotOptimize(instrument.numberOfProcesses());
    });
    state.counters["processes"] = static_cast<double>(instrument.numberOfProcesses());
}
BENCHMARK(ProcessTable)->Unit(benchmark::kMillisecond);

// The first physical disk of this machine, as the disk item samples it every second.
void DiskSample(benchmark::State& state) {
    KVXSources::install(linuxInstrumentSources());
    auto disks = KVXDiskInstrument::diskInstrumentsForAllDevices();
    if (disks.empty()) {
        state.SkipWithError("this machine has no physical disk");
        return;
    }
    KVXDiskInstrument& disk = *disks.front();
    state.SetLabel(disk.diskIdentification());
    measure(state, [&] {
        disk.collectNewSample();
        benchmark::DoNotOptimize(disk.currentReadBytes() + disk.currentWrittenBytes());
    });
}
BENCHMARK(DiskSample);

// The first physical disk's light, as the activity item samples it four times a second.
void DiskActivitySample(benchmark::State& state) {
    KVXSources::install(linuxInstrumentSources());
    auto disks = KVXDiskInstrument::diskInstrumentsForAllDevices();
    std::unique_ptr<KVXDiskActivityInstrument> disk;
    if (!disks.empty())
        disk = KVXDiskActivityInstrument::diskActivityInstrumentForIdentification(disks.front()->diskIdentification());
    if (!disk) {
        state.SkipWithError("this machine has no physical disk");
        return;
    }
    state.SetLabel(disk->deviceIdentification());
    measure(state, [&] {
        disk->collectNewSample();
        benchmark::DoNotOptimize(disk->currentActivity());
    });
}
BENCHMARK(DiskActivitySample);

// The first interface's light other than the loopback's, or the loopback's
// on a machine without another.
void NetActivitySample(benchmark::State& state) {
    KVXSources::install(linuxInstrumentSources());
    auto interfaces = KVXNetActivityInstrument::netActivityInstrumentsForAllHardwareInterfaces();
    if (interfaces.empty()) {
        state.SkipWithError("this machine has no network interface");
        return;
    }
    auto chosen = std::find_if(interfaces.begin(), interfaces.end(),
                               [](const auto& interface) { return interface->deviceIdentification() != "lo"; });
    KVXNetActivityInstrument& interface = chosen != interfaces.end() ? **chosen : *interfaces.front();
    state.SetLabel(interface.deviceIdentification());
    measure(state, [&] {
        interface.collectNewSample();
        benchmark::DoNotOptimize(interface.currentActivity());
    });
}
BENCHMARK(NetActivitySample);

// One read of the interface table as the network item makes it every
// second: counters, address dump, display names, table; beside it the raw
// reads it is made of, and getifaddrs for comparison.
void NetInterfaceTableRead(benchmark::State& state) {
    auto clock = std::dynamic_pointer_cast<KVXManualRunLoop>(KVXServices::current().runLoop);
    KVXSources::install(linuxInstrumentSources());
    measure(state, [&] {
        if (clock) clock->advance(1.0);  // past the half-second limit, so every call reads
        KVXNetInterfaceInstrument::collectNewSampleForAllActiveInterfaces();
    });
    std::vector<KVXNetInterfaceRecord> records;
    LinuxNetworkInterfaceSource().readInterfaceTable(records);
    state.counters["interfaces"] = static_cast<double>(records.size());
    state.counters["active"] = static_cast<double>(
        KVXNetInterfaceInstrument::deviceNamesOfActiveInterfaces().value_or(std::vector<std::string>()).size());
}
BENCHMARK(NetInterfaceTableRead);

void NetDevRead(benchmark::State& state) {
    LinuxProcFile file("/proc/net/dev");
    measure(state, [&] { benchmark::DoNotOptimize(file.read()); });
}
BENCHMARK(NetDevRead);

void NetAddressDump(benchmark::State& state) {
    LinuxNetlinkAddressDump dump;
    std::size_t addresses = 0;
    measure(state, [&] { benchmark::DoNotOptimize(dump.dump([&](const LinuxInterfaceAddress&) { ++addresses; })); });
    benchmark::DoNotOptimize(addresses);
}
BENCHMARK(NetAddressDump);

void NetGetifaddrs(benchmark::State& state) {
    measure(state, [&] {
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) == 0) ::freeifaddrs(list);
        benchmark::DoNotOptimize(list);
    });
}
BENCHMARK(NetGetifaddrs);

// What the menu's volume names cost at most once a second.
void MountTableRead(benchmark::State& state) {
    LinuxMountSource source;
    std::vector<KVXMountedFileSystem> table;
    measure(state, [&] {
        source.readMountedFileSystems(table);
        benchmark::DoNotOptimize(table.size());
    });
}
BENCHMARK(MountTableRead);

// Parsing this machine's mount table, without reading it or naming devices.
void MountTableParse(benchmark::State& state) {
    std::string text;
    if (KVXFileUtilities::readFile("/proc/self/mountinfo", text, 8 << 20) != KVXFileUtilities::ReadResult::Ok) {
        state.SkipWithError("cannot read /proc/self/mountinfo");
        return;
    }
    std::size_t skipped = 0;
    measure(state, [&] {
        auto table = LinuxMountSource::parseMountInfo(text, skipped);
        benchmark::DoNotOptimize(table.size());
    });
}
BENCHMARK(MountTableParse);

// The volume page's list: every mounted file system with its figures
// (network file systems not asked).
void MountedFileSystemRecords(benchmark::State& state) {
    LinuxFileSystemSource source;
    measure(state, [&] {
        auto records = source.mountedFileSystems(false);
        benchmark::DoNotOptimize(records.size());
    });
}
BENCHMARK(MountedFileSystemRecords);

// One sample of the volume item's instrument: table, statvfs, name.
void VolumeResourceValues(benchmark::State& state) {
    LinuxFileSystemSource source;
    std::uint64_t total = 0;
    measure(state, [&] {
        source.requestVolumeResourceValues(
            "/", [&](const KVXVolumeResourceValues& values) { total += values.totalCapacity.value_or(0); });
    });
    benchmark::DoNotOptimize(total);
}
BENCHMARK(VolumeResourceValues);

// What one change of the mount table costs the watcher (nothing announced).
void MountWatcherRefresh(benchmark::State& state) {
    LinuxMountWatcher watcher;
    if (!watcher.start()) {
        state.SkipWithError("cannot open /proc/self/mountinfo");
        return;
    }
    measure(state, [&] { watcher.refresh(); });
}
BENCHMARK(MountWatcherRefresh);

// The sensor controller over a captured desktop's hwmon tree (the scan and the
// key listing), and a sensor sample: past the controller's one-second cache
// it reads the temperature and every fan's speed from its file; within the
// second it reads nothing.
const std::string kSensorFixture = std::string(VANTREL_SOURCE_DIR) + "/tests/fixtures/hwmon/desktop-intel";

// A sensor instrument over the fixture, on a manual clock the benchmark advances.
struct SensorSetup {
    std::shared_ptr<KVXManualRunLoop> clock = std::make_shared<KVXManualRunLoop>();
    std::unique_ptr<KVXSensorInstrument> instrument;

    SensorSetup() {
        KVXServices services = KVXServices::current();
        services.runLoop = clock;
        KVXServices::install(services);
        instrument = std::make_unique<KVXSensorInstrument>(std::shared_ptr<KVXSystemManagementController>(
            KVXSystemManagementController::init(std::make_shared<LinuxHwmonTransport>(kSensorFixture))));
    }
};
void ControllerConstruction(benchmark::State& state) {
    std::size_t keys = 0;
    measure(state, [&] {
        auto controller = KVXSystemManagementController::init(std::make_shared<LinuxHwmonTransport>(kSensorFixture));
        keys = controller ? controller->availableKeys().size() : 0;
        benchmark::DoNotOptimize(controller);
    });
    state.counters["keys"] = static_cast<double>(keys);
}
BENCHMARK(ControllerConstruction)->Unit(benchmark::kMicrosecond);

// Every sample past the one-second cache: one read of each sensor's file.
void SensorSampleReadingFiles(benchmark::State& state) {
    SensorSetup setup;
    state.counters["fans"] = static_cast<double>(setup.instrument->numberOfFans());
    measure(state, [&] {
        setup.clock->advance(1.5);
        setup.instrument->collectNewSample();
        benchmark::DoNotOptimize(setup.instrument->mainProcessorTemperature());
    });
}
BENCHMARK(SensorSampleReadingFiles)->Unit(benchmark::kMicrosecond);

// Samples within the second: the controller's cache answers, no file is read.
void SensorSampleFromCache(benchmark::State& state) {
    SensorSetup setup;
    measure(state, [&] {
        setup.instrument->collectNewSample();
        benchmark::DoNotOptimize(setup.instrument->mainProcessorTemperature());
    });
}
BENCHMARK(SensorSampleFromCache)->Unit(benchmark::kMicrosecond);
}  // namespace

BENCHMARK_MAIN();
