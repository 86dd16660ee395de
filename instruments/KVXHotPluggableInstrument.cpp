/*
 * Stores an instrument's offline state and, on each real change, writes the new state to the
 * application delegate's diagnostic log; subclasses react after calling this base.
 */
#include "instruments/KVXHotPluggableInstrument.h"

#include <fmt/format.h>

#include "foundation/KVXApplicationDelegate.h"

namespace vantrel {

void KVXHotPluggableInstrument::setIsOffline(bool isOffline) {
    // Setting the same state again calls no hook.
    if (isOffline == isOffline_) return;
    isOffline_ = isOffline;
    processHotPlugChange();
}

void KVXHotPluggableInstrument::processHotPlugChange() {
    KVXApplicationDelegate* delegate = KVXApplicationDelegate::current();
    if (!delegate) return;
    delegate->appendDiagnosticLogMessage(fmt::format("{} is processing a hot-plug notification. The new state is {}.\n",
                                                     className(), isOffline_ ? "offline" : "online"));
}

}  // namespace vantrel
