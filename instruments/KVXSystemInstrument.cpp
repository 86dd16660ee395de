/*
 * Gives instruments a default sampling step that only logs a warning naming the class. It also
 * gives a description that pairs the class name with the object's address.
 */
#include "instruments/KVXSystemInstrument.h"

#include <fmt/format.h>

#include "foundation/KVXLog.h"

namespace vantrel {

void KVXSystemInstrument::collectNewSample() {
    KVXLog::write(fmt::format("WARNING: {} does not override -collectNewSample.\n", className()));
}

std::string KVXSystemInstrument::description() const {
    return fmt::format("<{}: {}>", className(), static_cast<const void*>(this));
}

}  // namespace vantrel
