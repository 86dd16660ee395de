#pragma once

// An instrument whose device can disappear while it is in use.

#include "instruments/KVXSystemInstrument.h"

namespace vantrel {

class KVXHotPluggableInstrument : public KVXSystemInstrument {
public:
    bool isOffline() const { return isOffline_; }

    // Stores the new state and, when it changed, calls processHotPlugChange
    // once (the state is already stored when it runs).
    void setIsOffline(bool isOffline);

    // Reports the change to the program's event log. Subclasses call the base
    // first and then react.
    virtual void processHotPlugChange();

    std::string_view className() const override { return "KVXHotPluggableInstrument"; }

private:
    bool isOffline_ = false;
};

}  // namespace vantrel
