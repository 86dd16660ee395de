#pragma once

// A topic's page made of Qt widgets: the page widget, owned here (the window
// only shows it, and gives it back when it shows another page), and the strip
// widgets on it that the topic fills.

#include <QWidget>
#include <memory>

#include "configuration/KVXTopicPage.h"

namespace vantrel {

class MenuBarSimulatorWidget;

class QtTopicPage : public KVXTopicPage {
public:
    // `layoutStrip` and `palette` lie on the page (or are null).
    QtTopicPage(std::unique_ptr<QWidget> widget, MenuBarSimulatorWidget* layoutStrip, MenuBarSimulatorWidget* palette);
    ~QtTopicPage() override;

    QWidget* widget() const { return widget_.get(); }

    KVXMenuBarCellStrip* menuBarSimulatorView() override;
    KVXMenuBarCellStrip* menuBarSourceView() override;

private:
    std::unique_ptr<QWidget> widget_;
    MenuBarSimulatorWidget* layoutStrip_;
    MenuBarSimulatorWidget* palette_;
};

}  // namespace vantrel
