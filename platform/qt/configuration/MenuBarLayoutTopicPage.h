#pragma once

// The panel layout page: the order of the agent's items (a list whose rows
// are dragged into place, with buttons that move the selected row for
// keyboard users), the switch that hides fraction digits, the width scales
// of history graphs and bar charts, the buttons that restore the defaults and
// ask the agent to rebuild its items, and a palette and strip of sample cells
// that show the effect of these settings.

#include <QWidget>

class QCheckBox;
class QLabel;
class QListView;
class QPushButton;
class QSpinBox;

namespace vantrel {

class ItemOrderTableModel;
class MenuBarLayoutTopic;
class MenuBarSimulatorWidget;

class MenuBarLayoutTopicPage : public QWidget {
    Q_OBJECT

public:
    // The page works on the topic, which outlives it.
    explicit MenuBarLayoutTopicPage(MenuBarLayoutTopic& topic, QWidget* parent = nullptr);

    QListView& itemOrderTable() const { return *itemOrderTable_; }
    ItemOrderTableModel& itemOrderModel() const { return *itemOrderModel_; }
    QLabel& itemOrderNotice() const { return *itemOrderNotice_; }
    QPushButton& moveUpButton() const { return *moveUp_; }
    QPushButton& moveDownButton() const { return *moveDown_; }
    QCheckBox& suppressDecimalDigitsCheckBox() const { return *suppressDecimalDigits_; }
    QSpinBox& barHistoryScaleBox() const { return *barHistoryScale_; }
    QSpinBox& barGraphScaleBox() const { return *barGraphScale_; }
    QPushButton& defaultWidthsButton() const { return *defaultWidths_; }
    QPushButton& defaultOrderButton() const { return *defaultOrder_; }
    QPushButton& updateMenuBarItemsButton() const { return *updateItems_; }
    MenuBarSimulatorWidget& palette() const { return *palette_; }
    MenuBarSimulatorWidget& layoutStrip() const { return *layoutStrip_; }

    // A stored scale of 0 (or none) means 100 percent.
    static int shownScale(std::int64_t stored);

private:
    void updateFromTopic();
    void updateMoveButtons();
    // Moves the selected row by one place up (-1) or down (+1), keeping it selected.
    void moveSelectedRow(int step);

    MenuBarLayoutTopic& topic_;
    QLabel* itemOrderNotice_;
    QListView* itemOrderTable_;
    ItemOrderTableModel* itemOrderModel_;
    QPushButton* moveUp_;
    QPushButton* moveDown_;
    QCheckBox* suppressDecimalDigits_;
    QSpinBox* barHistoryScale_;
    QSpinBox* barGraphScale_;
    QPushButton* defaultWidths_;
    QPushButton* defaultOrder_;
    QPushButton* updateItems_;
    MenuBarSimulatorWidget* palette_;
    MenuBarSimulatorWidget* layoutStrip_;
};

}  // namespace vantrel
