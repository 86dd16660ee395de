// Memory of the diagnostics report with a full event log (5,000 events, the
// bound): the heap it holds, the text it gives and the text a window copies;
// budget 2 MB. Also the cost of appending one event to a full log and of
// building the whole text, which a visible window does on every change.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>

#include "agent/KVXDiagnosticReport.h"

namespace {
using vantrel::KVXDiagnosticReport;

// Event lines as the agent writes them: menus, equipment, configuration changes.
const char* const kEvents[] = {
    "KVXNetMonitorItem: opening menu.\n",
    "KVXNetMonitorItem: closed menu.\n",
    "KVXActivityMonitorItem: added network interface 'enx00e04c68a1b2' (USB 10/100/1000 LAN).\n",
    "KVXNetMonitorItem: handling change of network configuration: State:/Network/Global/IPv4, "
    "State:/Network/Interface/wlp3s0/IPv6.\n",
};

std::unique_ptr<KVXDiagnosticReport> fullReport() {
    auto report = std::make_unique<KVXDiagnosticReport>();
    report->appendStringWithTime(std::string(600, 'h') + "\n\n", false);  // a header of typical size
    report->closeHeader();
    for (std::size_t i = 0; i < KVXDiagnosticReport::kMaximumEvents; ++i)
        report->appendStringWithTime(kEvents[i % std::size(kEvents)], true);
    return report;
}

void FullReportMemory(benchmark::State& state) {
    for (auto _ : state) {
        const std::size_t before = mallinfo2().uordblks;
        auto report = fullReport();
        const std::size_t held = mallinfo2().uordblks - before;
        const std::string text = report->text();
        state.counters["heap_bytes"] = static_cast<double>(held);
        state.counters["text_bytes"] = static_cast<double>(text.size());
        state.counters["with_text_bytes"] = static_cast<double>(held + text.capacity());
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(FullReportMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

void AppendToFullLog(benchmark::State& state) {
    auto report = fullReport();
    std::size_t i = 0;
    for (auto _ : state) report->appendStringWithTime(kEvents[i++ % std::size(kEvents)], true);
    state.counters["dropped"] = static_cast<double>(report->droppedEventCount());
}
BENCHMARK(AppendToFullLog)->Unit(benchmark::kMicrosecond);

void WholeTextOfFullLog(benchmark::State& state) {
    auto report = fullReport();
    for (auto _ : state) benchmark::DoNotOptimize(report->text());
}
BENCHMARK(WholeTextOfFullLog)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
