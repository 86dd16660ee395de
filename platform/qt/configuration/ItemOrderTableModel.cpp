#include "platform/qt/configuration/ItemOrderTableModel.h"

#include <QPointer>
#include <QString>
#include <vector>

#include "configuration/MenuBarLayoutTopic.h"

namespace vantrel {

ItemOrderTableModel::ItemOrderTableModel(MenuBarLayoutTopic& topic, QObject* parent)
    : QAbstractListModel(parent), topic_(topic) {
    // The topic owns the page holding this model and outlives it.
    topic_.addPropertyObserver([model = QPointer<ItemOrderTableModel>(this)](std::string_view property) {
        if (!model || model->moving_ || property != MenuBarLayoutTopic::kItemDescriptionsProperty) return;
        model->beginResetModel();
        model->endResetModel();
    });
}

int ItemOrderTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(topic_.itemDescriptions().size());
}

QVariant ItemOrderTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const MenuBarLayoutTopic::ItemDescription& row = topic_.itemDescriptions()[index.row()];
    if (role == Qt::DisplayRole) return QString::fromStdString(row.displayName);
    if (role == Qt::UserRole) return QString::fromStdString(row.topicIdentifier);
    return {};
}

Qt::ItemFlags ItemOrderTableModel::flags(const QModelIndex& index) const {
    // Rows are dragged; drops land between rows, never onto one.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

Qt::DropActions ItemOrderTableModel::supportedDropActions() const { return Qt::MoveAction; }

bool ItemOrderTableModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                                   const QModelIndex& destinationParent, int destinationChild) {
    const int rows = rowCount();
    if (sourceParent.isValid() || destinationParent.isValid() || count <= 0 || sourceRow < 0 ||
        sourceRow + count > rows || destinationChild < 0 || destinationChild > rows)
        return false;
    // A move onto itself or just behind itself changes nothing.
    if (destinationChild >= sourceRow && destinationChild <= sourceRow + count) return false;
    std::vector<std::size_t> indexes;
    for (int row = sourceRow; row < sourceRow + count; ++row) indexes.push_back(static_cast<std::size_t>(row));

    beginMoveRows(QModelIndex(), sourceRow, sourceRow + count - 1, QModelIndex(), destinationChild);
    moving_ = true;
    const bool moved = topic_.moveItemRowsToRow(indexes, static_cast<std::size_t>(destinationChild));
    moving_ = false;
    endMoveRows();
    return moved;
}

}  // namespace vantrel
