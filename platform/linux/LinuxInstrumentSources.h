#pragma once

// Installs the Linux sources the shared instruments read (processor ticks,
// memory statistics). Each program calls this once at start-up.

#include <string>

namespace vantrel {

void installLinuxInstrumentSources(const std::string& root = "/");

}  // namespace vantrel
