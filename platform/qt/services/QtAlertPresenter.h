#pragma once

// Runs alerts as modal message boxes: the style's icon, the message and the
// informative text, and the buttons in the given order, the first being the
// default.

#include <QList>

#include "foundation/KVXAlertPresenter.h"

class QAbstractButton;
class QMessageBox;

namespace vantrel {

class QtAlertPresenter : public KVXAlertPresenter {
public:
    // The index of the chosen button; an alert without buttons shows "OK" and
    // answers 0. -1 when no alert can be shown (no widget application) or it
    // was closed without a button.
    int runModal(const KVXAlert& alert) override;

    // Fills the box with the alert's icon, texts and buttons (at least "OK"),
    // the first being the default; gives the buttons in the alert's order.
    static QList<QAbstractButton*> fillMessageBox(QMessageBox& box, const KVXAlert& alert);
};

}  // namespace vantrel
