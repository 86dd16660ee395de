// Cost of one hardware registry scan on this machine (every kind rebuilt from
// sysfs and diffed against the tree), and of one scan over the captured
// machine of the tests; target under 2 ms.

#include <benchmark/benchmark.h>

#include <memory>

#include "instruments/KVXIORegistry.h"
#include "instruments/KVXPhysicalDisk.h"
#include "instruments/KVXSources.h"
#include "platform/linux/LinuxIORegistrySource.h"

namespace {
using vantrel::KVXIORegistry;
void scan(benchmark::State& state, const std::string& root) {
    auto registry = std::make_shared<KVXIORegistry>(std::make_shared<vantrel::LinuxIORegistrySource>(root));
    registry->rescanAll();
    for (auto _ : state) {
        registry->rescanAll();
        benchmark::DoNotOptimize(registry->nodeCount());
    }
    state.counters["entries"] = static_cast<double>(registry->nodeCount());
}

void RegistryScanThisMachine(benchmark::State& state) { scan(state, "/"); }
BENCHMARK(RegistryScanThisMachine)->Unit(benchmark::kMicrosecond);

void RegistryScanCapturedMachine(benchmark::State& state) {
    scan(state, std::string(VANTREL_SOURCE_DIR) + "/tests/fixtures/sys-machine");
}
BENCHMARK(RegistryScanCapturedMachine)->Unit(benchmark::kMicrosecond);

// The disk list as the disk item builds it: a lookup (with its scan) and the
// disks' hierarchies.
void AllAttachedDisks(benchmark::State& state) {
    vantrel::KVXSources sources;
    sources.ioRegistry = std::make_shared<vantrel::LinuxIORegistrySource>("/");
    vantrel::KVXSources::install(sources);
    for (auto _ : state) benchmark::DoNotOptimize(vantrel::KVXPhysicalDisk::allAttachedDisks());
}
BENCHMARK(AllAttachedDisks)->Unit(benchmark::kMicrosecond);

// One read of a driver's "Statistics", as a disk sample makes it.
void DriverStatisticsRead(benchmark::State& state) {
    auto registry = std::make_shared<KVXIORegistry>(std::make_shared<vantrel::LinuxIORegistrySource>("/"));
    const auto drivers = registry->servicesOfClass("IOBlockStorageDriver");
    if (drivers.empty()) {
        state.SkipWithError("this machine has no disk");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(registry->property(drivers.front(), "Statistics"));
}
BENCHMARK(DriverStatisticsRead);
}  // namespace

BENCHMARK_MAIN();
