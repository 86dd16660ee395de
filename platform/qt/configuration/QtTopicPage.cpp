/*
 * Wraps a page widget, owned here, and up to two strip widgets on it behind the KVXTopicPage
 * interface.
 */
#include "platform/qt/configuration/QtTopicPage.h"

#include "platform/qt/configuration/MenuBarSimulatorWidget.h"

namespace vantrel {

QtTopicPage::QtTopicPage(std::unique_ptr<QWidget> widget, MenuBarSimulatorWidget* layoutStrip,
                         MenuBarSimulatorWidget* palette)
    : widget_(std::move(widget)), layoutStrip_(layoutStrip), palette_(palette) {}

QtTopicPage::~QtTopicPage() = default;

// Each view accessor returns the strip widget's view, or null when no such strip was given.
KVXMenuBarCellStrip* QtTopicPage::menuBarSimulatorView() { return layoutStrip_ ? &layoutStrip_->view() : nullptr; }

KVXMenuBarCellStrip* QtTopicPage::menuBarSourceView() { return palette_ ? &palette_->view() : nullptr; }

}  // namespace vantrel
