/*
 * Builds a topic page from a Content description: one DeviceTableBox per table in a single row,
 * then a form of pop-ups and check boxes. choices_ and switches_ are filled in the order of
 * content_.choices and content_.switches, so index i of a widget vector and of its Content vector
 * always name the same option; updateOptions and the handlers rely on this. Options write to the
 * topic only on user action and are then shown again by updateOptions. updateOptions also runs
 * after every topic property change except the feature-active one.
 */
#include "platform/qt/configuration/DeviceTopicPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>
#include <stdexcept>

#include "configuration/ConfigurationTopic.h"
#include "platform/qt/configuration/DeviceTableBox.h"

namespace vantrel {

DeviceTopicPage::DeviceTopicPage(ConfigurationTopic& topic, Content content, QWidget* parent)
    : MonitorTopicPage(topic, parent), content_(std::move(content)) {
    // Tables side by side where there are two (the activity lights), so the
    // page keeps its height.
    auto* tablesRow = new QHBoxLayout;
    for (const Table& table : content_.tables) {
        // Checked before dereferencing, so a table without rows stops construction with
        // std::logic_error instead of failing later.
        if (!table.rows) throw std::logic_error("a device table needs its rows");
        auto* box = new DeviceTableBox(*table.rows, table.columns, table.actions, table.select, this);
        box->setObjectName(table.objectName);
        auto* label = new QLabel(table.title, this);
        label->setBuddy(&box->table());
        auto* tableColumn = new QVBoxLayout;
        tableColumn->addWidget(label);
        tableColumn->addWidget(box, 1);
        tablesRow->addLayout(tableColumn, 1);
        tables_.push_back(box);
    }
    addSection(tablesRow, 1);

    auto* options = new QFormLayout;
    options->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    for (std::size_t i = 0; i < content_.choices.size(); ++i) {
        const Choice& choice = content_.choices[i];
        auto* box = new QComboBox(this);
        box->setObjectName(choice.objectName);
        box->addItems(choice.items);
        options->addRow(choice.label, box);
        choices_.push_back(box);
        // Only the user's choice writes the setting.
        connect(box, &QComboBox::activated, this, [this, i](int index) {
            if (content_.choices[i].choose) content_.choices[i].choose(index);
            // Rereads every option afterwards, so the pop-ups and switches show what the topic now
            // holds, including enabled states that depend on this choice.
            updateOptions();
        });
    }
    for (std::size_t i = 0; i < content_.switches.size(); ++i) {
        const Switch& option = content_.switches[i];
        auto* box = new QCheckBox(option.title, this);
        box->setObjectName(option.objectName);
        options->addRow(box);
        switches_.push_back(box);
        // clicked is emitted only for user clicks, not for setChecked, so updateOptions never
        // calls set.
        connect(box, &QCheckBox::clicked, this, [this, i](bool checked) {
            if (content_.switches[i].set) content_.switches[i].set(checked);
            updateOptions();
        });
    }
    // A page with no choices and no switches gets no options section; the form layout, never given
    // a parent, is deleted here.
    if (options->rowCount() > 0)
        addSection(options);
    else
        delete options;

    updateOptions();
    // The topic owns the page and outlives it (see MonitorTopicPage).
    topic.addPropertyObserver([page = QPointer<DeviceTopicPage>(this)](std::string_view property) {
        // The QPointer makes the observer do nothing once the page is gone.
        if (page && property != ConfigurationTopic::kIsFeatureActiveProperty) page->updateOptions();
    });
}

QComboBox* DeviceTopicPage::choice(const QString& objectName) const {
    for (QComboBox* box : choices_)
        if (box->objectName() == objectName) return box;
    return nullptr;
}

QCheckBox* DeviceTopicPage::switchNamed(const QString& objectName) const {
    for (QCheckBox* box : switches_)
        if (box->objectName() == objectName) return box;
    return nullptr;
}

void DeviceTopicPage::updateOptions() {
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        const Choice& choice = content_.choices[i];
        const QSignalBlocker block(choices_[i]);
        const int index = choice.current ? choice.current() : 0;
        // An index outside the items, such as 3 with three items or any negative one, clears the
        // selection (-1) instead of picking an item.
        choices_[i]->setCurrentIndex(index >= 0 && index < choices_[i]->count() ? index : -1);
        // A missing enabled function means always enabled.
        choices_[i]->setEnabled(!choice.enabled || choice.enabled());
    }
    for (std::size_t i = 0; i < switches_.size(); ++i) {
        const QSignalBlocker block(switches_[i]);
        // A switch without a current function shows unchecked.
        switches_[i]->setChecked(content_.switches[i].current && content_.switches[i].current());
    }
}

}  // namespace vantrel
