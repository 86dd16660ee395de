/*
 * Builds the menu bar layout page as one column. It holds the item order list with its move,
 * default order and update buttons, a notice shown only when the topic has one, and the decimal
 * digits switch. Below these come two width spin boxes with a default widths button and two menu
 * bar simulator widgets. Every control writes straight to the topic when used. updateFromTopic
 * shows the topic's values with the spin boxes' signals blocked and runs at construction and after
 * each reported property change, except item description changes, which only refresh the move
 * buttons. Row moves go through the order model, with the selection kept on the moved row.
 */
#include "platform/qt/configuration/MenuBarLayoutTopicPage.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "configuration/MenuBarLayoutTopic.h"
#include "platform/qt/configuration/ItemOrderTableModel.h"
#include "platform/qt/configuration/MenuBarSimulatorWidget.h"

namespace vantrel {

namespace {

QSpinBox* newScaleBox(QWidget* parent, const char* name) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    // Widths are percentages from 50 to 200 in steps of 10; setValue clamps a stored value outside
    // this range when it is shown.
    box->setRange(50, 200);
    box->setSingleStep(10);
    box->setSuffix(QStringLiteral(" %"));
    return box;
}

}  // namespace

// A stored 0 shows as 100 %; any other value shows as itself, e.g. 150 stays 150.
int MenuBarLayoutTopicPage::shownScale(std::int64_t stored) { return stored == 0 ? 100 : static_cast<int>(stored); }

MenuBarLayoutTopicPage::MenuBarLayoutTopicPage(MenuBarLayoutTopic& topic, QWidget* parent)
    : QWidget(parent),
      topic_(topic),
      itemOrderNotice_(new QLabel(this)),
      itemOrderTable_(new QListView(this)),
      itemOrderModel_(new ItemOrderTableModel(topic, this)),
      moveUp_(new QPushButton(tr("Move Up"), this)),
      moveDown_(new QPushButton(tr("Move Down"), this)),
      suppressDecimalDigits_(new QCheckBox(tr("Show no decimal digits"), this)),
      barHistoryScale_(newScaleBox(this, "barHistoryScale")),
      barGraphScale_(newScaleBox(this, "barGraphScale")),
      defaultWidths_(new QPushButton(tr("Default Widths"), this)),
      defaultOrder_(new QPushButton(tr("Default Order"), this)),
      updateItems_(new QPushButton(tr("Update Menu Bar Items"), this)),
      palette_(new MenuBarSimulatorWidget(this)),
      layoutStrip_(new MenuBarSimulatorWidget(this)) {
    setObjectName(QString::fromStdString(topic.className()));
    itemOrderNotice_->setObjectName(QStringLiteral("itemOrderNotice"));
    itemOrderNotice_->setWordWrap(true);
    itemOrderTable_->setObjectName(QStringLiteral("itemOrderTable"));
    moveUp_->setObjectName(QStringLiteral("moveUp"));
    moveDown_->setObjectName(QStringLiteral("moveDown"));
    suppressDecimalDigits_->setObjectName(QStringLiteral("suppressDecimalDigits"));
    defaultWidths_->setObjectName(QStringLiteral("defaultWidths"));
    defaultOrder_->setObjectName(QStringLiteral("defaultOrder"));
    updateItems_->setObjectName(QStringLiteral("updateMenuBarItems"));
    palette_->setObjectName(QStringLiteral("palette"));
    layoutStrip_->setObjectName(QStringLiteral("layoutStrip"));
    // From the keyboard, the palette adds its selected cell to the layout strip.
    palette_->setPartnerStrip(layoutStrip_);

    // The order table: rows dragged within the list, or moved by the buttons.
    itemOrderTable_->setModel(itemOrderModel_);
    itemOrderTable_->setSelectionMode(QAbstractItemView::SingleSelection);
    itemOrderTable_->setDragEnabled(true);
    itemOrderTable_->setAcceptDrops(true);
    itemOrderTable_->setDropIndicatorShown(true);
    itemOrderTable_->setDragDropMode(QAbstractItemView::InternalMove);
    itemOrderTable_->setDefaultDropAction(Qt::MoveAction);
    // With overwrite mode off, a drop lands between rows, so the model's moveRows handles it
    // instead of a row being overwritten.
    itemOrderTable_->setDragDropOverwriteMode(false);
    itemOrderTable_->setMinimumHeight(150);
    auto* orderLabel = new QLabel(tr("Order of the items in the panel:"), this);
    orderLabel->setBuddy(itemOrderTable_);
    auto* orderButtons = new QVBoxLayout;
    orderButtons->addWidget(moveUp_);
    orderButtons->addWidget(moveDown_);
    orderButtons->addStretch(1);
    // The stretch pushes Default Order and Update Menu Bar Items to the bottom of the button
    // column, apart from the move buttons.
    orderButtons->addWidget(defaultOrder_);
    orderButtons->addWidget(updateItems_);
    auto* orderRow = new QHBoxLayout;
    orderRow->addWidget(itemOrderTable_, 1);
    orderRow->addLayout(orderButtons);

    auto* scales = new QFormLayout;
    scales->addRow(tr("Width of history graphs:"), barHistoryScale_);
    scales->addRow(tr("Width of bar charts:"), barGraphScale_);
    auto* widthsRow = new QHBoxLayout;
    widthsRow->addLayout(scales);
    widthsRow->addStretch(1);
    // Bottom alignment lines the button up with the second spin box.
    widthsRow->addWidget(defaultWidths_, 0, Qt::AlignBottom);

    auto* paletteLabel = new QLabel(tr("Sample cells:"), this);
    paletteLabel->setBuddy(palette_);
    auto* layoutLabel = new QLabel(tr("Sample strip:"), this);
    layoutLabel->setBuddy(layoutStrip_);

    auto* column = new QVBoxLayout(this);
    column->addWidget(orderLabel);
    column->addWidget(itemOrderNotice_);
    column->addLayout(orderRow);
    column->addSpacing(12);
    column->addWidget(suppressDecimalDigits_);
    column->addLayout(widthsRow);
    column->addSpacing(12);
    column->addWidget(paletteLabel);
    // Left alignment keeps the simulator widgets at their own width instead of stretching across
    // the page.
    column->addWidget(palette_, 0, Qt::AlignLeft);
    column->addWidget(layoutLabel);
    column->addWidget(layoutStrip_, 0, Qt::AlignLeft);
    // The final stretch keeps the sections at the top when the page is taller than they need.
    column->addStretch(1);

    updateFromTopic();
    // The topic owns the page and outlives it (see MonitorTopicPage).
    topic_.addPropertyObserver([page = QPointer<MenuBarLayoutTopicPage>(this)](std::string_view property) {
        if (!page) return;
        // Item description changes only recheck the move buttons; every other property refreshes
        // the whole page.
        if (property == MenuBarLayoutTopic::kItemDescriptionsProperty)
            page->updateMoveButtons();
        else
            page->updateFromTopic();
    });

    connect(itemOrderTable_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateMoveButtons(); });
    connect(itemOrderModel_, &QAbstractItemModel::rowsMoved, this, [this] { updateMoveButtons(); });
    connect(moveUp_, &QPushButton::clicked, this, [this] { moveSelectedRow(-1); });
    connect(moveDown_, &QPushButton::clicked, this, [this] { moveSelectedRow(+1); });
    // clicked is used because setChecked in updateFromTopic does not emit it, so showing the value
    // writes nothing.
    connect(suppressDecimalDigits_, &QCheckBox::clicked, this,
            [this](bool checked) { topic_.setSuppressesDecimalDigits(checked); });
    // valueChanged fires for programmatic changes too, hence the blockers in updateFromTopic; each
    // arrow step stores a new scale at once.
    connect(barHistoryScale_, &QSpinBox::valueChanged, this, [this](int value) { topic_.setBarHistoryScale(value); });
    connect(barGraphScale_, &QSpinBox::valueChanged, this, [this](int value) { topic_.setBarGraphScale(value); });
    // These three buttons only call the topic; any change they cause reaches the page through the
    // property observer.
    connect(defaultWidths_, &QPushButton::clicked, this, [this] { topic_.setVariableWidthsToDefault(); });
    connect(defaultOrder_, &QPushButton::clicked, this, [this] { topic_.setItemDefaultOrder(); });
    connect(updateItems_, &QPushButton::clicked, this, [this] { topic_.updateMenuBarItems(); });
}

void MenuBarLayoutTopicPage::updateFromTopic() {
    const QString notice = QString::fromStdString(topic_.itemOrderNotice());
    itemOrderNotice_->setText(notice);
    // The notice label is hidden when the text is empty, so it takes no space.
    itemOrderNotice_->setVisible(!notice.isEmpty());
    // Showing the topic's values writes nothing back.
    const QSignalBlocker blockHistory(barHistoryScale_);
    const QSignalBlocker blockGraph(barGraphScale_);
    suppressDecimalDigits_->setChecked(topic_.suppressesDecimalDigits());
    barHistoryScale_->setValue(shownScale(topic_.barHistoryScale()));
    barGraphScale_->setValue(shownScale(topic_.barGraphScale()));
    updateMoveButtons();
}

void MenuBarLayoutTopicPage::updateMoveButtons() {
    const QModelIndexList selected = itemOrderTable_->selectionModel()->selectedRows();
    // Example with 5 rows: row 0 disables Move Up, row 4 disables Move Down, and no selection
    // disables both.
    const int row = selected.size() == 1 ? selected.front().row() : -1;
    moveUp_->setEnabled(row > 0);
    moveDown_->setEnabled(row >= 0 && row + 1 < itemOrderModel_->rowCount());
}

void MenuBarLayoutTopicPage::moveSelectedRow(int step) {
    const QModelIndexList selected = itemOrderTable_->selectionModel()->selectedRows();
    if (selected.size() != 1) return;
    const int row = selected.front().row();
    const int target = row + step;
    // Guards the ends of the list even if the buttons' state is out of date.
    if (target < 0 || target >= itemOrderModel_->rowCount()) return;
    // Down by one is the gap after the next row.
    if (!itemOrderModel_->moveRow(QModelIndex(), row, QModelIndex(), step < 0 ? target : target + 1)) return;
    // Selecting the target row keeps the moved item selected, so repeated presses keep moving it.
    // Example: row 1 moved up goes to gap 0 and ends at row 0.
    itemOrderTable_->selectionModel()->setCurrentIndex(itemOrderModel_->index(target),
                                                       QItemSelectionModel::ClearAndSelect);
}

}  // namespace vantrel
