#include "platform/qt/configuration/MenuBarSimulatorWidget.h"

namespace vantrel {

MenuBarSimulatorWidget::MenuBarSimulatorWidget(QWidget* parent) : QWidget(parent) {}

MenuBarSimulatorWidget::~MenuBarSimulatorWidget() = default;

QSize MenuBarSimulatorWidget::sizeHint() const { return {320, 24}; }

}  // namespace vantrel
