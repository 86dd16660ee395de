#pragma once

// The hot-plug hints of Linux: the kernel's device events (LinuxUeventMonitor)
// turned into rescans of the registry's "block" and "net" kinds, and of the
// sensors.

#include "instruments/KVXHotPlugEventSource.h"

namespace vantrel {

class LinuxUeventSource : public KVXHotPlugEventSource {
public:
    std::unique_ptr<Listening> listen(std::shared_ptr<KVXRunLoop> runLoop, Hint hint) override;
};

}  // namespace vantrel
