/*
 * Finds the running agent's controller by casting the application delegate.
 */
#include "agent/KVXMonitorItemController.h"

#include "foundation/KVXApplicationDelegate.h"

namespace vantrel {

KVXMonitorItemController* KVXMonitorItemController::current() {
    // Null when there is no delegate or when the delegate does not implement the controller
    // interface.
    return dynamic_cast<KVXMonitorItemController*>(KVXApplicationDelegate::current());
}

}  // namespace vantrel
