#pragma once

#include "foundation/KVXApplicationHost.h"

namespace vantrel {

// Ends the Qt event loop with the status (once it runs).
class QtApplicationHost : public KVXApplicationHost {
public:
    void terminate(int status) override;
};

}  // namespace vantrel
