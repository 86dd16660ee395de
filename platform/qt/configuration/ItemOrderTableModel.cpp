/*
 * Adapts an item order element to a flat list model. rows_ is a copy read through the element's
 * read function, and moves are handed to its move function, after which rows_ is read again. A
 * property observer on the topic resets the model whenever the element's rows property changes,
 * except while moveRows is calling the move function.
 */
#include "platform/qt/configuration/ItemOrderTableModel.h"

#include <QPointer>
#include <QString>

#include "configuration/ConfigurationTopic.h"

namespace vantrel {

ItemOrderTableModel::ItemOrderTableModel(ConfigurationTopic& topic, const KVXPageItemOrder& order, QObject* parent)
    : QAbstractListModel(parent), readRows_(order.rows), move_(order.moveRows) {
    if (readRows_) rows_ = readRows_();
    // The topic owns the page holding this model and outlives it.
    topic.addPropertyObserver(
        [model = QPointer<ItemOrderTableModel>(this), property = order.rowsProperty](std::string_view changed) {
            // moving_ keeps a change notice caused by this model's own move from resetting the
            // model between beginMoveRows and endMoveRows.
            if (!model || model->moving_ || changed != property) return;
            model->beginResetModel();
            // Without a read function the list becomes empty.
            model->rows_ = model->readRows_ ? model->readRows_() : std::vector<KVXPageItemOrder::Row>();
            model->endResetModel();
        });
}

int ItemOrderTableModel::rowCount(const QModelIndex& parent) const {
    // A list model has rows only under the root; any valid parent has none.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ItemOrderTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const KVXPageItemOrder::Row& row = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) return QString::fromStdString(row.title);
    if (role == Qt::UserRole) return QString::fromStdString(row.identifier);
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
        sourceRow + count > rows || destinationChild < 0 || destinationChild > rows || !move_)
        return false;
    // A move onto itself or just behind itself changes nothing.
    if (destinationChild >= sourceRow && destinationChild <= sourceRow + count) return false;
    std::vector<std::size_t> indexes;
    for (int row = sourceRow; row < sourceRow + count; ++row) indexes.push_back(static_cast<std::size_t>(row));

    beginMoveRows(QModelIndex(), sourceRow, sourceRow + count - 1, QModelIndex(), destinationChild);
    moving_ = true;
    const bool moved = move_(indexes, static_cast<std::size_t>(destinationChild));
    moving_ = false;
    // rows_ is reread from the topic rather than reordered locally, so the list matches what the
    // topic stored.
    if (readRows_) rows_ = readRows_();
    endMoveRows();
    return moved;
}

}  // namespace vantrel
