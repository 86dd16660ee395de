#pragma once

#include <string>

namespace vantrel {

class MenuAppDelegate;

// The agent's report as text: the diagnostics report (header and events),
// then every active item with the description of each instrument it reads.
std::string agentReport(const MenuAppDelegate& controller);

}  // namespace vantrel
