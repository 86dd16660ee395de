#pragma once

// A topic's page built from the content the topic describes (see
// KVXPageContent), in one of three kinds:
// - a monitor page: whether the topic's item is shown in the panel, the
//   content's sections (device tables, display options), the palette of the
//   cells the item may show, the strip of the cells it shows, a button that
//   puts the default cells back, then the content's options;
// - an options page: the content's options only;
// - a layout page: the content's options, then a palette and a strip of
//   sample cells that show the effect of the options.
// Every control is named after its element, so the widgets can be found by
// name. The page shows the topic's values again whenever the topic tells of
// a changed property (also changes made without the page: the agent's
// deactivation request, a confirmation sheet, the first-start setup); only
// the user's use of a control writes.

#include <QWidget>
#include <functional>
#include <vector>

#include "configuration/KVXPageContent.h"

class QBoxLayout;
class QCheckBox;
class QFormLayout;
class QHBoxLayout;
class QLabel;
class QLayout;
class QPushButton;
class QVBoxLayout;

namespace vantrel {

class ConfigurationTopic;
class DeviceTableBox;
class MenuBarSimulatorWidget;

class DescribedTopicPage : public QWidget {
    Q_OBJECT

public:
    enum class Kind { Monitor, Options, Layout };

    // The page works on the topic, which outlives it. A device table without
    // rows is a programming error.
    DescribedTopicPage(ConfigurationTopic& topic, Kind kind, KVXPageContent content, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    // The palette and the strip; null on an options page.
    MenuBarSimulatorWidget* palette() const { return palette_; }
    MenuBarSimulatorWidget* layoutStrip() const { return layoutStrip_; }
    // The device tables in the order described.
    const std::vector<DeviceTableBox*>& deviceTables() const { return deviceTables_; }

private:
    void buildMonitorFrame(QVBoxLayout& column);
    // The palette and the layout strip, named and partnered.
    void makeStrips();
    void buildSampleStrips(QVBoxLayout& column);

    // Adds the element to a layout of the arrangement.
    void addToColumn(QVBoxLayout& column, const KVXPageElement& element);
    void addToRow(QHBoxLayout& row, const KVXPageElement& element);
    void addToForm(QFormLayout& form, const KVXPageElement& element);
    void addToSideBySide(QHBoxLayout& row, const KVXPageElement& element);
    QLayout* newGroupLayout(const KVXPageGroup& group);
    // The element's widget, for elements that are one widget; its label, if
    // it has one, goes to `label`.
    QWidget* newWidget(const KVXPageElement& element, QLabel** label);

    QLabel* newText(const KVXPageText& text);
    QCheckBox* newSwitch(const KVXPageSwitch& option);
    QWidget* newChoice(const KVXPageChoice& choice);
    // The pop-up and the swatch of a colour of one's own, in a widget of their own.
    QWidget* newColorChoice(const KVXPageColorChoice& choice);
    QPushButton* newButton(const KVXPageButton& button);
    QWidget* newNumberField(const KVXPageNumberField& field);
    QWidget* newCheckList(const KVXPageCheckList& list);
    DeviceTableBox* newDeviceTable(const KVXPageDeviceTable& table);
    QWidget* newItemOrder(const KVXPageItemOrder& order);

    // Shows the topic's current values; writes nothing.
    void refresh();

    ConfigurationTopic& topic_;
    Kind kind_;
    // The functions the controls call; kept in place for the page's life.
    const KVXPageContent content_;
    QCheckBox* showInMenuBar_ = nullptr;
    MenuBarSimulatorWidget* palette_ = nullptr;
    MenuBarSimulatorWidget* layoutStrip_ = nullptr;
    std::vector<DeviceTableBox*> deviceTables_;
    std::vector<std::function<void()>> refreshers_;
};

}  // namespace vantrel
