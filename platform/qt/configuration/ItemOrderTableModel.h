#pragma once

// The rows of the panel layout topic's item order table as a list model: one
// row per agent item, showing its title. Rows are moved by dragging them
// within the list (the view moves them through moveRows) or by the page's
// buttons; every move goes to the topic, which stores the new order. Changes
// of the order that the topic makes itself (the default order, the launch
// setup) reset the model.

#include <QAbstractListModel>

namespace vantrel {

class MenuBarLayoutTopic;

class ItemOrderTableModel : public QAbstractListModel {
    Q_OBJECT

public:
    // The model works on the topic, which outlives it.
    explicit ItemOrderTableModel(MenuBarLayoutTopic& topic, QObject* parent = nullptr);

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
    MenuBarLayoutTopic& topic_;
    bool moving_ = false;
};

}  // namespace vantrel
