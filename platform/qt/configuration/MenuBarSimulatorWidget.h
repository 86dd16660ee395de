#pragma once

// The strip editor on a page: a widget that shows a KVXMenuBarSimulatorView
// (the palette of available cells, or a topic's layout strip) and hands it
// the mouse, drag and drop, tool-tip and keyboard events of the toolkit.

#include <QWidget>

#include "configuration/KVXMenuBarSimulatorView.h"

namespace vantrel {

class MenuBarSimulatorWidget : public QWidget {
    Q_OBJECT
public:
    explicit MenuBarSimulatorWidget(QWidget* parent = nullptr);
    ~MenuBarSimulatorWidget() override;

    // The strip the topic fills and observes; it lives as long as the widget.
    KVXMenuBarSimulatorView& view() { return view_; }
    const KVXMenuBarSimulatorView& view() const { return view_; }

    QSize sizeHint() const override;

private:
    KVXMenuBarSimulatorView view_;
};

}  // namespace vantrel
