#pragma once

// The item order element of a page (see KVXPageItemOrder): its title, its
// notice, the list whose rows are dragged into place and, beside it, the
// buttons that move the selected row up or down for keyboard users, then the
// element's further buttons at the end of that column. Every move goes to
// the topic, which stores the new order.

#include <QWidget>
#include <vector>

class QLabel;
class QListView;
class QPushButton;

namespace vantrel {

class ConfigurationTopic;
class ItemOrderTableModel;
struct KVXPageItemOrder;

class ItemOrderBox : public QWidget {
    Q_OBJECT

public:
    // The box works on the topic, which outlives it; it takes the notice and
    // the buttons the page made for the element.
    ItemOrderBox(ConfigurationTopic& topic, const KVXPageItemOrder& order, const QString& title, QLabel* notice,
                 std::vector<QPushButton*> buttons, QWidget* parent = nullptr);

    QListView& list() const { return *list_; }
    ItemOrderTableModel& model() const { return *model_; }

    // Enables the move buttons for the selected row.
    void updateMoveButtons();

private:
    // Moves the selected row by one place up (-1) or down (+1), keeping it selected.
    void moveSelectedRow(int step);

    QListView* list_;
    ItemOrderTableModel* model_;
    QPushButton* moveUp_;
    QPushButton* moveDown_;
};

}  // namespace vantrel
