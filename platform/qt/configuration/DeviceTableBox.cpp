/*
 * Wraps a device row table model in a table view set up for whole-row selection and internal drag
 * moves, with a Select All and a Select None button under it. Each button carries its tag as a Qt
 * property, and one shared handler passes that tag to the select function. The file system marker
 * column is shown or hidden by updateMarkerColumn. It runs once in the constructor and again
 * whenever the model resets, gains rows or changes data.
 */
#include "platform/qt/configuration/DeviceTableBox.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace vantrel {

DeviceTableBox::DeviceTableBox(KVXDeviceRowList& rows, std::vector<DeviceRowTableModel::Column> columns,
                               DeviceRowTableModel::Actions actions, std::function<void(int tag)> select,
                               QWidget* parent)
    : QWidget(parent),
      table_(new QTableView(this)),
      model_(new DeviceRowTableModel(rows, std::move(columns), std::move(actions), this)),
      selectAll_(new QPushButton(tr("Select All"), this)),
      selectNone_(new QPushButton(tr("Select None"), this)),
      select_(std::move(select)) {
    table_->setObjectName(QStringLiteral("deviceTable"));
    selectAll_->setObjectName(QStringLiteral("selectAll"));
    selectNone_->setObjectName(QStringLiteral("selectNone"));
    // The click handler reads these properties back, so select_ receives exactly these values: 0
    // for Select All, 1 for Select None.
    selectAll_->setProperty("tag", kSelectAllTag);
    selectNone_->setProperty("tag", kSelectNoneTag);

    // Rows are picked whole and dragged within this table only.
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setDragEnabled(true);
    table_->setAcceptDrops(true);
    table_->setDropIndicatorShown(true);
    table_->setDragDropMode(QAbstractItemView::InternalMove);
    table_->setDefaultDropAction(Qt::MoveAction);
    // With overwrite mode off, a drop lands between rows and moves the dragged rows instead of
    // replacing the row under the cursor.
    table_->setDragDropOverwriteMode(false);
    table_->setShowGrid(false);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->setMinimumHeight(110);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(selectAll_);
    buttons->addWidget(selectNone_);
    buttons->addStretch(1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(table_, 1);
    column->addLayout(buttons);

    for (QPushButton* button : {selectAll_, selectNone_})
        connect(button, &QPushButton::clicked, this, [this, button] {
            // An empty select function makes both buttons do nothing.
            if (select_) select_(button->property("tag").toInt());
        });
    updateMarkerColumn();
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { updateMarkerColumn(); });
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { updateMarkerColumn(); });
    connect(model_, &QAbstractItemModel::dataChanged, this, [this] { updateMarkerColumn(); });
}

void DeviceTableBox::updateMarkerColumn() {
    const int marker = model_->columnOfKind(DeviceRowTableModel::ColumnKind::FileSystemMarker);
    // A negative index means the model has no marker column, so there is nothing to hide or show.
    if (marker >= 0) table_->setColumnHidden(marker, !model_->needsFileSystemMarkerColumn());
}

}  // namespace vantrel
