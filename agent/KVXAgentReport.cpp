/*
 * Builds the agent's report text: the diagnostics report, then each active timer's interval, the
 * class names of its items, and one description per system instrument.
 */
#include "agent/KVXAgentReport.h"

#include <fmt/format.h>

#include "agent/KVXMonitorItem.h"
#include "agent/MenuAppDelegate.h"
#include "instruments/KVXSystemInstrument.h"

namespace vantrel {

std::string agentReport(const MenuAppDelegate& controller) {
    std::string out = controller.diagnosticReport().text();
    out += "\n";
    // This line is written only when no timer runs; otherwise each timer adds its own block.
    if (controller.activeTimers().empty()) out += "No monitor item is active.\n";
    for (const auto& timer : controller.activeTimers()) {
        out += fmt::format("\nSampling every {} s:\n", timer->interval);
        for (const auto& item : timer->statusItems) out += fmt::format("  {}\n", item->className());
        for (const auto& instrument : timer->systemInstruments) out += instrument->description() + "\n";
    }
    return out;
}

}  // namespace vantrel
