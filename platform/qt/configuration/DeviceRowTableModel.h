#pragma once

// A device table of a configuration page (disks, interfaces, volumes,
// activity lights) as a Qt table model over the topic's row list: a check
// box column for whether the agent follows the device, for activity lights a
// second one for three-state lights, the name columns, the file system marker
// column and a status column that reads "not connected" for absent devices,
// whose rows are greyed. Ticks and moves go to the topic through the actions,
// so that the topic writes its setting; the model follows the list's own
// notices of every change.
//
// Rows are moved by dragging them within the same table: the drag data names
// the list's drag type and the model it came from, and a drop from any other
// table, onto a row rather than between rows, or with rows out of range is
// refused.

#include <QAbstractTableModel>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "configuration/KVXDeviceRowList.h"

namespace vantrel {

class DeviceRowTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // What a column shows.
    enum class ColumnKind { Selected, ThreeState, Name, FileSystemMarker, Status };
    struct Column {
        ColumnKind kind = ColumnKind::Name;
        QString title;
        std::string key;  // the row key of a name column
    };

    // What the model asks of the topic; each may be empty (the change is then refused).
    struct Actions {
        std::function<void(std::size_t row, bool selected)> setSelected;
        std::function<void(std::size_t row, bool threeState)> setThreeState;
        // Moves the rows to the drop position (0 to the row count); false when refused.
        std::function<bool(const std::vector<std::size_t>& rows, std::size_t position)> moveRows;
    };

    // The model works on the list; the list may be destroyed before the model,
    // which then must no longer be used.
    DeviceRowTableModel(KVXDeviceRowList& rows, std::vector<Column> columns, Actions actions,
                        QObject* parent = nullptr);
    ~DeviceRowTableModel() override;

    // The columns of the four kinds of table.
    static std::vector<Column> diskColumns();
    static std::vector<Column> interfaceColumns();
    static std::vector<Column> volumeColumns();
    static std::vector<Column> activityDiskColumns();
    static std::vector<Column> activityInterfaceColumns();

    // The column of the kind; -1 when the table has none.
    int columnOfKind(ColumnKind kind) const;
    // Whether any row is on a file system that carries the marker; the
    // marker column is hidden otherwise.
    bool needsFileSystemMarkerColumn() const;
    // The text of the drag data's format: the list's drag type.
    QString dragFormat() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // The text the status column shows for an absent device.
    static QString notConnectedText();

private:
    // The dragged rows when the data came from this model and every row lies
    // in the table; none otherwise.
    std::optional<std::vector<std::size_t>> draggedRows(const QMimeData* data) const;
    // Where a drop lands: the gap before `row`, or the end for a drop below
    // the rows; -1 for a drop onto a row.
    int dropPosition(int row, const QModelIndex& parent) const;
    void listChanged(const KVXDeviceRowList::Change& change, bool after);

    KVXDeviceRowList& rows_;
    std::vector<Column> columns_;
    Actions actions_;
};

}  // namespace vantrel
