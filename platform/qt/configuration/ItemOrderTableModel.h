#pragma once

// The rows of an item order element (see KVXPageItemOrder) as a list model:
// one row per agent item, showing its title (its identifier under
// Qt::UserRole). Rows are moved by dragging them within the list (the view
// moves them through moveRows) or by the box's buttons; every move goes to
// the topic, which stores the new order. Changes of the order that the
// topic makes itself (the default order, the launch setup), which it tells
// under the element's rows property, reset the model.

#include <QAbstractListModel>
#include <functional>
#include <string>
#include <vector>

#include "configuration/KVXPageContent.h"

namespace vantrel {

class ConfigurationTopic;

class ItemOrderTableModel : public QAbstractListModel {
    Q_OBJECT

public:
    // The model works on the topic, which outlives it.
    ItemOrderTableModel(ConfigurationTopic& topic, const KVXPageItemOrder& order, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    // Moves `count` rows from `sourceRow` to the gap before
    // `destinationChild` (in the numbering before the move). False for a move
    // that changes nothing or lies outside the rows.
    bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count, const QModelIndex& destinationParent,
                  int destinationChild) override;

private:
    std::function<std::vector<KVXPageItemOrder::Row>()> readRows_;
    std::function<bool(const std::vector<std::size_t>&, std::size_t)> move_;
    // The rows as last read from the topic.
    std::vector<KVXPageItemOrder::Row> rows_;
    bool moving_ = false;
};

}  // namespace vantrel
