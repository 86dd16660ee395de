// Cost of one disk sample (the driver's statistics read from sysfs) and of
// one read of the mount table with its devices and labels, on this machine,
// with the heap allocations each makes.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "instruments/KVXDiskInstrument.h"
#include "instruments/KVXSources.h"
#include "platform/linux/LinuxInstrumentSources.h"
#include "platform/linux/LinuxMountSource.h"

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
template <typename Sample>
void measure(benchmark::State& state, Sample sample) {
    sample();  // warm: buffers reach their steady size
    const std::uint64_t before = allocations.load();
    for (auto _ : state) sample();
    state.counters["allocations/sample"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
}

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
}  // namespace

BENCHMARK_MAIN();
