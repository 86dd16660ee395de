// Building the device tables of the configuration pages from large fake
// machines (64 disks, 64 interfaces, 300 mounts; target under 20 ms each),
// and selecting all of 300 volumes, which must write the setting once.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "configuration/DiskTopic.h"
#include "configuration/FileSystemTopic.h"
#include "configuration/NetworkTopic.h"
#include "instruments/KVXActiveFileSystem.h"
#include "instruments/KVXNetInterfaceKindSource.h"
#include "instruments/KVXSources.h"
#include "tests/configuration/DeviceTopicFixture.h"
#include "tests/support/FakeDiskRegistrySource.h"
#include "tests/support/FakeFileSystemSource.h"
#include "tests/support/FakeNetworkInterfaceSource.h"

namespace {

using namespace vantrel;

// Half the devices stored, in reverse order, so that both halves of the
// list building run.
template <typename Name>
KVXArray storedHalf(int count, Name name) {
    // Starts at the last index and steps down by 2, so only odd indices are kept, highest first:
    // count 64 gives 63, 61, ..., 1, which is 32 names, and count 300 gives 150 names.
    KVXArray stored;
    for (int i = count - 1; i >= 0; i -= 2) stored.emplace_back(name(i));
    return stored;
}

// 64 fake disks sd0..sd63 with serials S0..S63; the stored setting names the odd ones as "Disk
// (Sn)". Each iteration rebuilds the descriptions, and rows reports the final count.
void DiskListOf64Disks(benchmark::State& state) {
    test::DeviceTopicServices services;
    test::InstalledDiskRegistry registry;
    for (int i = 0; i < 64; ++i)
        registry->disks.push_back(test::fakeDisk("sd" + std::to_string(i), "Disk", "S" + std::to_string(i)));
    services.set("DiskTopic-MonitoredDisks",
                 KVXValue(storedHalf(64, [](int i) { return "Disk (S" + std::to_string(i) + ")"; })));
    DiskTopic topic;
    topic.init(nullptr);
    for (auto _ : state) topic.recreateDiskDescriptions();
    state.counters["rows"] = static_cast<double>(topic.diskDescriptions().size());
}
BENCHMARK(DiskListOf64Disks)->Unit(benchmark::kMillisecond);

// Replaces the kind lookup so that every interface name, whatever it is, is reported as ethernet.
class EthernetEverywhere : public KVXNetInterfaceKindSource {
public:
    KVXNetInterfaceKind kindOfInterfaceWithBSDName(std::string_view) override { return KVXNetInterfaceKind::ethernet; }
};

void InterfaceListOf64Interfaces(benchmark::State& state) {
    test::DeviceTopicServices services;
    test::InstalledNetworkInterfaceSource table;
    // The process-wide sources are changed here, and reset at the end so later benchmarks do not
    // inherit this lookup.
    KVXSources::current().netInterfaceKinds = std::make_shared<EthernetEverywhere>();
    for (int i = 0; i < 64; ++i)
        table->interface("eth" + std::to_string(i), static_cast<std::uint32_t>(i + 1)).addresses.ipv4 = {"192.0.2.1"};
    services.set("NetworkTopic-MonitoredNetInterfaces",
                 KVXValue(storedHalf(64, [](int i) { return "eth" + std::to_string(i); })));
    NetworkTopic topic;
    topic.init(nullptr);
    for (auto _ : state) topic.recreateInterfaceDescriptions();
    state.counters["rows"] = static_cast<double>(topic.interfaceDescriptions().size());
    KVXSources::current().netInterfaceKinds = nullptr;
}
BENCHMARK(InterfaceListOf64Interfaces)->Unit(benchmark::kMillisecond);

// 300 local named volumes under /media.
void mount300(test::InstalledFileSystemSources& sources) {
    // Each volume gets its own mount point, device and fsid {i+1, 0}, a local flag, and a display
    // name V0..V299 keyed by its mount point.
    for (int i = 0; i < 300; ++i) {
        KVXFileSystemStatistics record;
        record.f_mntonname = "/media/v" + std::to_string(i);
        record.f_mntfromname = "/dev/v" + std::to_string(i);
        record.f_fstypename = "ext4";
        record.f_flags = KVXActiveFileSystem::local;
        record.f_fsid = {i + 1, 0};
        sources.fileSystems->records.push_back(record);
        sources.fileSystems->namesByMountPoint[record.f_mntonname] = "V" + std::to_string(i);
    }
}

void VolumeListOf300Mounts(benchmark::State& state) {
    test::DeviceTopicServices services;
    test::InstalledFileSystemSources sources;
    mount300(sources);
    services.set("FileSystemTopic-MonitoredPaths",
                 KVXValue(storedHalf(300, [](int i) { return "/media/v" + std::to_string(i); })));
    FileSystemTopic topic;
    topic.init(nullptr);
    // With the odd half stored in reverse order (/media/v299 first), both stored and unstored
    // volumes are built on each pass.
    for (auto _ : state) topic.recreateFileSystemDescriptions();
    state.counters["rows"] = static_cast<double>(topic.fileSystemDescriptions().size());
}
BENCHMARK(VolumeListOf300Mounts)->Unit(benchmark::kMillisecond);

// Select all, then none: each is one write of the setting.
void SelectAllOf300Volumes(benchmark::State& state) {
    test::DeviceTopicServices services;
    test::InstalledFileSystemSources sources;
    mount300(sources);
    FileSystemTopic topic;
    topic.init(nullptr);
    int actions = 0;
    for (auto _ : state) {
        // actions % 2 alternates the argument 0, 1, 0, 1, starting with 0, so consecutive
        // iterations toggle the whole selection.
        topic.selectFileSystems(actions % 2);
        ++actions;
    }
    // Counts the writes of the setting made by the benchmark's own actions; no stored value was
    // set beforehand.
    const int writes = services.writes("FileSystemTopic-MonitoredPaths");
    state.counters["rows"] = static_cast<double>(topic.fileSystemDescriptions().size());
    state.counters["writesPerAction"] = static_cast<double>(writes) / actions;
    // Each action must write exactly once: 1000 actions need exactly 1000 writes, and any other
    // count marks the run as failed.
    if (writes != actions) state.SkipWithError("select all wrote more than once");
}
BENCHMARK(SelectAllOf300Volumes)->Unit(benchmark::kMicrosecond);

}  // namespace

// Supplies main, which runs all four benchmarks registered above.
BENCHMARK_MAIN();
