#include "agent/KVXAgentReport.h"

#include <fmt/format.h>

#include "agent/KVXMonitorItem.h"
#include "agent/MenuAppDelegate.h"
#include "foundation/KVXProcessInfo.h"
#include "instruments/KVXSystemInstrument.h"

namespace vantrel {

std::string agentReport(const MenuAppDelegate& controller) {
    std::string out;
    out += fmt::format("{} {}\n", controller.applicationName(), controller.presentedVersion().value_or(""));
    out += fmt::format("System: {} {} ({}), version code {}\n", KVXProcessInfo::operatingSystemMarketingName(),
                       KVXProcessInfo::operatingSystemVersionNumberString(), KVXProcessInfo::operatingSystemBuildCode(),
                       KVXProcessInfo::operatingSystemVersionCode());
    if (controller.activeTimers().empty()) out += "No monitor item is active.\n";
    for (const auto& timer : controller.activeTimers()) {
        out += fmt::format("\nSampling every {} s:\n", timer->interval);
        for (const auto& item : timer->statusItems) out += fmt::format("  {}\n", item->className());
        for (const auto& instrument : timer->systemInstruments) out += instrument->description() + "\n";
    }
    return out;
}

}  // namespace vantrel
