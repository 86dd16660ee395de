#pragma once

// One device table of a configuration page with its two buttons: the table
// (rows ticked, and dragged within the table into the order the agent shows
// them) and "Select All" (tag 0) and "Select None" (tag 1), which hand their
// tag to the topic. The file system marker column shows only while a row
// needs it.

#include <QWidget>
#include <functional>
#include <vector>

#include "platform/qt/configuration/DeviceRowTableModel.h"

class QPushButton;
class QTableView;

namespace vantrel {

class DeviceTableBox : public QWidget {
    Q_OBJECT

public:
    // The tags of the two buttons.
    static constexpr int kSelectAllTag = 0;
    static constexpr int kSelectNoneTag = 1;

    // `select` receives the tag of the button clicked. The list may go before the box (see DeviceRowTableModel).
    DeviceTableBox(KVXDeviceRowList& rows, std::vector<DeviceRowTableModel::Column> columns,
                   DeviceRowTableModel::Actions actions, std::function<void(int tag)> select,
                   QWidget* parent = nullptr);

    QTableView& table() const { return *table_; }
    DeviceRowTableModel& model() const { return *model_; }
    QPushButton& selectAllButton() const { return *selectAll_; }
    QPushButton& selectNoneButton() const { return *selectNone_; }

private:
    void updateMarkerColumn();

    QTableView* table_;
    DeviceRowTableModel* model_;
    QPushButton* selectAll_;
    QPushButton* selectNone_;
    std::function<void(int)> select_;
};

}  // namespace vantrel
