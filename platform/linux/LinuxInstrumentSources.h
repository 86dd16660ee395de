#pragma once

// The Linux sources the shared instruments read (processor ticks, memory
// statistics, the process table, the mount table), reading /proc and /sys
// under `root`.

#include <string>

#include "instruments/KVXSources.h"

namespace vantrel {

KVXSources linuxInstrumentSources(const std::string& root = "/");

}  // namespace vantrel
