#pragma once

// The page of a monitor topic (processor, memory, disks...): whether the
// topic's item is shown in the panel, the palette of the cells it may show,
// the strip of the cells it shows, and a button that puts the default cells
// back. The page follows the topic's values also when they change without
// its doing (the agent's deactivation request, the first-start setup).

#include <QWidget>

class QCheckBox;
class QLayout;
class QPushButton;
class QVBoxLayout;

namespace vantrel {

class ConfigurationTopic;
class MenuBarSimulatorWidget;

class MonitorTopicPage : public QWidget {
    Q_OBJECT

public:
    // The page works on the topic, which outlives it.
    explicit MonitorTopicPage(ConfigurationTopic& topic, QWidget* parent = nullptr);

    MenuBarSimulatorWidget& palette() const { return *palette_; }
    MenuBarSimulatorWidget& layoutStrip() const { return *layoutStrip_; }
    QCheckBox& showInMenuBarCheckBox() const { return *showInMenuBar_; }
    QPushButton& resetButton() const { return *reset_; }

protected:
    // Puts a section of the page (a device table, display options) below the
    // switch, after the sections added before it.
    void addSection(QLayout* section, int stretch = 0);
    // Where a topic's own options go: below the strips, above the page's end.
    QVBoxLayout& optionsLayout() const { return *options_; }

private:
    // Shows the topic's current values.
    void updateFromTopic();

    ConfigurationTopic& topic_;
    QCheckBox* showInMenuBar_;
    MenuBarSimulatorWidget* palette_;
    MenuBarSimulatorWidget* layoutStrip_;
    QPushButton* reset_;
    QVBoxLayout* options_;
    QVBoxLayout* column_;
    int sectionCount_ = 0;
};

}  // namespace vantrel
