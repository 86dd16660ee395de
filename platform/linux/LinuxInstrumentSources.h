#pragma once

// The Linux sources the shared instruments read (processor ticks, memory
// statistics, the process table, the mount table, network interface kinds,
// the network configuration), reading /proc and /sys under `root`, and the
// kernel's hot-plug events.

#include <string>

#include "instruments/KVXSources.h"

namespace vantrel {

KVXSources linuxInstrumentSources(const std::string& root = "/");

}  // namespace vantrel
