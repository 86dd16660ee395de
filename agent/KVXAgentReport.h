#pragma once

#include <string>

namespace vantrel {

class MenuAppDelegate;

// The agent's report as text: who it is, the system it runs on, and every
// active item with the description of each instrument it reads.
std::string agentReport(const MenuAppDelegate& controller);

}  // namespace vantrel
