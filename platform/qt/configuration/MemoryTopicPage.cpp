/*
 * Adds the memory topic's options to the monitor page: five check boxes built from a table of key,
 * title, getter and setter, and a pop-up for the memory terminology style. Each control writes to
 * the topic on user action. updateFromTopic reads every value back and runs at construction and
 * after every property change the topic reports. The pop-up's item index is the style number, and
 * items for styles the topic reports as not selectable are disabled.
 */
#include "platform/qt/configuration/MemoryTopicPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "configuration/MemoryTopic.h"

namespace vantrel {

MemoryTopicPage::MemoryTopicPage(MemoryTopic& topic, QWidget* parent)
    : MonitorTopicPage(topic, parent), memoryTopic_(topic), terminology_(new QComboBox(this)) {
    // Captureless lambdas convert to these function pointers, so the row table needs no
    // std::function.
    struct Row {
        std::string_view key;
        const char* title;
        bool (*get)(const MemoryTopic&);
        void (*set)(MemoryTopic&, bool);
    };
    // QT_TR_NOOP only marks the titles for translation; tr translates them when each check box is
    // made.
    const Row rows[] = {
        {MemoryTopic::kHandleInactiveAsFreeKey, QT_TR_NOOP("Count inactive memory as free"),
         [](const MemoryTopic& t) { return t.isHandlingInactiveAsFree(); },
         [](MemoryTopic& t, bool on) { t.setIsHandlingInactiveAsFree(on); }},
        {MemoryTopic::kShowTopProcessesKey, QT_TR_NOOP("Show the processes using most memory in the menu"),
         [](const MemoryTopic& t) { return t.isShowingTop5Processes(); },
         [](MemoryTopic& t, bool on) { t.setIsShowingTop5Processes(on); }},
        {MemoryTopic::kShowMemoryBySizeKey, QT_TR_NOOP("Show amounts as sizes instead of percentages"),
         [](const MemoryTopic& t) { return t.isShowingMemoryBySize(); },
         [](MemoryTopic& t, bool on) { t.setIsShowingMemoryBySize(on); }},
        {MemoryTopic::kShowMenuGraphKey, QT_TR_NOOP("Show a history graph in the menu"),
         [](const MemoryTopic& t) { return t.isShowingMenuGraph(); },
         [](MemoryTopic& t, bool on) { t.setIsShowingMenuGraph(on); }},
        {MemoryTopic::kShowSwapsAsBytesKey, QT_TR_NOOP("Show swap activity in bytes instead of pages"),
         [](const MemoryTopic& t) { return t.isShowingSwapsAsBytes(); },
         [](MemoryTopic& t, bool on) { t.setIsShowingSwapsAsBytes(on); }},
    };
    QVBoxLayout& options = optionsLayout();
    for (const Row& row : rows) {
        auto* box = new QCheckBox(tr(row.title), this);
        // The key becomes the object name, so a check box can be found by its key.
        box->setObjectName(QString::fromUtf8(row.key.data(), static_cast<qsizetype>(row.key.size())));
        options.addWidget(box);
        switches_.push_back({row.key, row.get, box});
        // Connected to clicked, not toggled, so setChecked in updateFromTopic writes nothing back.
        connect(box, &QCheckBox::clicked, this, [this, set = row.set](bool checked) { set(memoryTopic_, checked); });
    }

    // The pop-up's index is the style; styles the system does not know yet are disabled.
    terminology_->setObjectName(QStringLiteral("memoryTerminology"));
    terminology_->addItem(tr("Classic (wired, active, inactive, free)"));
    terminology_->addItem(tr("With compressed memory"));
    terminology_->addItem(tr("Current (app memory, wired, compressed, cached)"));
    // Disabling single items needs a QStandardItemModel, the default model of a QComboBox; with
    // any other model every style stays enabled.
    if (auto* model = qobject_cast<QStandardItemModel*>(terminology_->model())) {
        for (int style = 0; style < terminology_->count(); ++style)
            model->item(style)->setEnabled(memoryTopic_.isTerminologyStyleSelectable(style));
    }
    auto* styleRow = new QHBoxLayout;
    auto* styleLabel = new QLabel(tr("Memory categories:"), this);
    styleLabel->setBuddy(terminology_);
    styleRow->addWidget(styleLabel);
    styleRow->addWidget(terminology_);
    styleRow->addStretch(1);
    options.addLayout(styleRow);

    updateFromTopic();
    // The property name is ignored: any change refreshes all switches and the pop-up.
    topic.addPropertyObserver([page = QPointer<MemoryTopicPage>(this)](std::string_view) {
        if (page) page->updateFromTopic();
    });
    connect(terminology_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // currentIndexChanged also fires for keyboard and wheel changes, so the style is checked
        // again before it is stored.
        if (memoryTopic_.isTerminologyStyleSelectable(index))
            memoryTopic_.setMemoryTerminologyStyle(static_cast<std::int8_t>(index));
    });
}

QCheckBox* MemoryTopicPage::checkBoxForKey(std::string_view key) const {
    for (const Switch& entry : switches_)
        if (entry.key == key) return entry.box;
    return nullptr;
}

void MemoryTopicPage::updateFromTopic() {
    for (const Switch& entry : switches_) entry.box->setChecked(entry.get(memoryTopic_));
    // Blocks currentIndexChanged so showing the stored style does not write it back.
    const QSignalBlocker blocker(terminology_);
    terminology_->setCurrentIndex(memoryTopic_.memoryTerminologyStyle());
}

}  // namespace vantrel
