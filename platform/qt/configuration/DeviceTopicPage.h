#pragma once

// The page of a topic whose item follows chosen devices (disks, network
// interfaces, volumes, activity lights): the monitor page's switch, palette,
// strip and reset button, then one or two device tables with their select
// buttons, then the item's display options as pop-ups and switches. What the
// tables and options read and write is handed in as functions of the topic,
// so one page serves the four topics; the options show the topic's values
// again whenever the topic tells of a changed property.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "platform/qt/configuration/DeviceRowTableModel.h"
#include "platform/qt/configuration/MonitorTopicPage.h"

class QCheckBox;
class QComboBox;

namespace vantrel {

class DeviceTableBox;

class DeviceTopicPage : public MonitorTopicPage {
    Q_OBJECT

public:
    struct Table {
        QString objectName;
        QString title;
        KVXDeviceRowList* rows = nullptr;  // outlives the page
        std::vector<DeviceRowTableModel::Column> columns;
        DeviceRowTableModel::Actions actions;
        std::function<void(int tag)> select;
    };
    // A pop-up: the index of the chosen item is read and written.
    struct Choice {
        QString objectName;
        QString label;
        QStringList items;
        std::function<int()> current;
        std::function<void(int)> choose;
        // Whether the pop-up may be used; none: always.
        std::function<bool()> enabled;
    };
    struct Switch {
        QString objectName;
        QString title;
        std::function<bool()> current;
        std::function<void(bool)> set;
    };
    struct Content {
        std::vector<Table> tables;
        std::vector<Choice> choices;
        std::vector<Switch> switches;
    };

    // The page works on the topic, which outlives it; a table without rows is
    // a programming error.
    DeviceTopicPage(ConfigurationTopic& topic, Content content, QWidget* parent = nullptr);

    // The tables in the order given.
    const std::vector<DeviceTableBox*>& tables() const { return tables_; }
    // The pop-up or switch of the object name; null when there is none.
    QComboBox* choice(const QString& objectName) const;
    QCheckBox* switchNamed(const QString& objectName) const;

private:
    // Shows the topic's option values; writes nothing.
    void updateOptions();

    Content content_;
    std::vector<DeviceTableBox*> tables_;
    std::vector<QComboBox*> choices_;
    std::vector<QCheckBox*> switches_;
};

}  // namespace vantrel
