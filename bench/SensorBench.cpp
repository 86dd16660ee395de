// Cost of building the system management controller over the hwmon transport
// (the chips' scan and the key listing) and of one sensor sample, over the
// first desktop fixture, with the heap allocations each makes. A sample after
// the controller's one-second cache has run out reads the temperature and
// every fan's speed from its file; one within the second reads nothing.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "foundation/KVXManualRunLoop.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXSensorInstrument.h"
#include "instruments/KVXSystemManagementController.h"
#include "platform/linux/LinuxHwmonTransport.h"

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
const std::string kFixture = std::string(VANTREL_SOURCE_DIR) + "/tests/fixtures/hwmon/desktop-intel";

// Runs `step` per iteration and reports the heap allocations it made.
template <typename Step>
void measure(benchmark::State& state, Step step) {
    step();  // warm: caches and buffers reach their steady size
    const std::uint64_t before = allocations.load();
    for (auto _ : state) step();
    state.counters["allocations/iteration"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
}

// A sensor instrument over the fixture, on a manual clock the benchmark advances.
struct SensorSetup {
    std::shared_ptr<KVXManualRunLoop> clock = std::make_shared<KVXManualRunLoop>();
    std::unique_ptr<KVXSensorInstrument> instrument;

    SensorSetup() {
        KVXServices services;
        services.runLoop = clock;
        KVXServices::install(services);
        instrument = std::make_unique<KVXSensorInstrument>(std::shared_ptr<KVXSystemManagementController>(
            KVXSystemManagementController::init(std::make_shared<LinuxHwmonTransport>(kFixture))));
    }
};
}  // namespace

void ControllerConstruction(benchmark::State& state) {
    std::size_t keys = 0;
    measure(state, [&] {
        auto controller = KVXSystemManagementController::init(std::make_shared<LinuxHwmonTransport>(kFixture));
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

BENCHMARK_MAIN();
