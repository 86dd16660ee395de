#pragma once

// The stand-ins of the readers the instruments are built over (processor
// ticks, memory statistics, the process table, the file systems): sources
// that read nothing, in force wherever no platform (or test) installed its
// own. The other slots have none (KVXSources.h).

#include "instruments/KVXSources.h"

namespace vantrel {

class KVXInertSources {
public:
    // Gives each of those members of `sources` that is empty its stand-in;
    // members already set, and the other slots, stay as they are.
    static void fillEmptyMembers(KVXSources& sources);
};

}  // namespace vantrel
