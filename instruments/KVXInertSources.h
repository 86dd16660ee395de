#pragma once

// The stand-ins of every source that has one: sources that read nothing, in
// force wherever no platform (or test) installed its own.

#include "instruments/KVXSources.h"

namespace vantrel {

class KVXInertSources {
public:
    // Gives each empty member of `sources` that has a stand-in its stand-in;
    // members already set stay as they are.
    static void fillEmptyMembers(KVXSources& sources);
};

}  // namespace vantrel
