/*
 * Shows an item order list from an ItemOrderTableModel beside Move Up and Move Down buttons,
 * followed by the caller's extra buttons, with an optional notice under the title. The model does
 * the moving, whether through drags or through moveSelectedRow. updateMoveButtons enables the two
 * buttons from the current single selection. It runs again whenever the selection changes or the
 * model moves rows or resets.
 */
#include "platform/qt/configuration/ItemOrderBox.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include "configuration/KVXPageContent.h"
#include "platform/qt/configuration/ItemOrderTableModel.h"

namespace vantrel {

ItemOrderBox::ItemOrderBox(ConfigurationTopic& topic, const KVXPageItemOrder& order, const QString& title,
                           QLabel* notice, std::vector<QPushButton*> buttons, QWidget* parent)
    : QWidget(parent),
      list_(new QListView(this)),
      model_(new ItemOrderTableModel(topic, order, this)),
      moveUp_(new QPushButton(tr("Move Up"), this)),
      moveDown_(new QPushButton(tr("Move Down"), this)) {
    list_->setObjectName(QString::fromStdString(order.objectName));
    moveUp_->setObjectName(QStringLiteral("moveUp"));
    moveDown_->setObjectName(QStringLiteral("moveDown"));

    // Rows dragged within the list, or moved by the buttons.
    list_->setModel(model_);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setDragEnabled(true);
    list_->setAcceptDrops(true);
    list_->setDropIndicatorShown(true);
    list_->setDragDropMode(QAbstractItemView::InternalMove);
    list_->setDefaultDropAction(Qt::MoveAction);
    list_->setDragDropOverwriteMode(false);
    list_->setMinimumHeight(150);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setBuddy(list_);

    auto* buttonColumn = new QVBoxLayout;
    buttonColumn->addWidget(moveUp_);
    buttonColumn->addWidget(moveDown_);
    buttonColumn->addStretch(1);
    // The further buttons follow the move buttons also from the keyboard.
    QWidget* previous = moveDown_;
    for (QPushButton* button : buttons) {
        buttonColumn->addWidget(button);
        // Chains the tab order from Move Down through each extra button in the order given.
        setTabOrder(previous, button);
        previous = button;
    }
    auto* row = new QHBoxLayout;
    row->addWidget(list_, 1);
    row->addLayout(buttonColumn);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(titleLabel);
    // A null notice leaves the title directly above the list.
    if (notice) column->addWidget(notice);
    column->addLayout(row);

    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateMoveButtons(); });
    connect(model_, &QAbstractItemModel::rowsMoved, this, [this] { updateMoveButtons(); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { updateMoveButtons(); });
    connect(moveUp_, &QPushButton::clicked, this, [this] { moveSelectedRow(-1); });
    connect(moveDown_, &QPushButton::clicked, this, [this] { moveSelectedRow(+1); });
    updateMoveButtons();
}

void ItemOrderBox::updateMoveButtons() {
    const QModelIndexList selected = list_->selectionModel()->selectedRows();
    // With no selection the row is -1, which disables both buttons.
    const int row = selected.size() == 1 ? selected.front().row() : -1;
    moveUp_->setEnabled(row > 0);
    // Example with 4 rows: row 0 enables only Move Down, row 3 only Move Up, rows 1 and 2 both.
    moveDown_->setEnabled(row >= 0 && row + 1 < model_->rowCount());
}

void ItemOrderBox::moveSelectedRow(int step) {
    const QModelIndexList selected = list_->selectionModel()->selectedRows();
    if (selected.size() != 1) return;
    const int row = selected.front().row();
    const int target = row + step;
    // Keeps the first row from moving up and the last from moving down; the buttons are disabled
    // then too, but this guard holds for any caller.
    if (target < 0 || target >= model_->rowCount()) return;
    // Down by one is the gap after the next row.
    if (!model_->moveRow(QModelIndex(), row, QModelIndex(), step < 0 ? target : target + 1)) return;
    // After the move the row sits at target, and selecting it there lets repeated presses keep
    // moving it. Example: row 2 moved down goes to gap 4 and ends at row 3.
    list_->selectionModel()->setCurrentIndex(model_->index(target), QItemSelectionModel::ClearAndSelect);
}

}  // namespace vantrel
