#pragma once

// Runs alerts as modal message boxes: the style's icon, the message and the
// informative text, and the buttons in the given order, the first being the
// default.

#include "foundation/KVXAlertPresenter.h"

namespace vantrel {

class QtAlertPresenter : public KVXAlertPresenter {
public:
    // The index of the chosen button; an alert without buttons shows "OK" and
    // answers 0. -1 when no alert can be shown (no widget application) or it
    // was closed without a button.
    int runModal(const KVXAlert& alert) override;
};

}  // namespace vantrel
