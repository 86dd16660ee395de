/*
 * Builds the processor page on top of the monitor page's layout and keeps its controls and the
 * ProcessorTopic in step in both directions. The constructor creates the widgets and appends them
 * to optionsLayout(). It fills them once through updateFromTopic, then registers a topic observer
 * that refills them when the display mode, the top-processes flag or the processor list changes.
 * User edits go the other way, through signal connections straight to the topic's setters.
 * updateFromTopic blocks the pop-up's and the table's signals so that refilling them is not
 * reported as an edit.
 */
#include "platform/qt/configuration/ProcessorTopicPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include "configuration/ProcessorTopic.h"

namespace vantrel {

ProcessorTopicPage::ProcessorTopicPage(ProcessorTopic& topic, QWidget* parent)
    : MonitorTopicPage(topic, parent),
      processorTopic_(topic),
      displayMode_(new QComboBox(this)),
      topProcesses_(new QCheckBox(tr("Show the most active processes in the menu"), this)),
      table_(new QTableWidget(0, 1, this)),
      selectAll_(new QPushButton(tr("Select All"), this)),
      selectNone_(new QPushButton(tr("Select None"), this)),
      smtNotice_(new QLabel(this)) {
    displayMode_->setObjectName(QStringLiteral("menuBarDisplayMode"));
    topProcesses_->setObjectName(QStringLiteral("showTopProcesses"));
    table_->setObjectName(QStringLiteral("processorTable"));
    selectAll_->setObjectName(QStringLiteral("selectAllProcessors"));
    selectNone_->setObjectName(QStringLiteral("selectNoneProcessors"));
    smtNotice_->setObjectName(QStringLiteral("smtNotice"));

    // The pop-up's index is the display mode.
    displayMode_->addItem(tr("One strip for all processors"));
    // The order of these items matters: updateFromTopic selects index 1 for OneStripPerProcessor
    // and index 0 for every other mode.
    displayMode_->addItem(tr("One strip per processor"));
    table_->setHorizontalHeaderLabels({tr("History graph in the menu")});
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    // The table neither selects rows nor edits text, so a row changes only through its check box,
    // whose item flags updateFromTopic sets.
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setMaximumHeight(180);
    smtNotice_->setWordWrap(true);

    auto* modeRow = new QHBoxLayout;
    auto* modeLabel = new QLabel(tr("Panel display:"), this);
    modeLabel->setBuddy(displayMode_);
    modeRow->addWidget(modeLabel);
    modeRow->addWidget(displayMode_);
    modeRow->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(selectAll_);
    buttons->addWidget(selectNone_);
    buttons->addStretch(1);

    QVBoxLayout& options = optionsLayout();
    options.addLayout(modeRow);
    options.addWidget(topProcesses_);
    options.addWidget(table_);
    options.addLayout(buttons);
    options.addWidget(smtNotice_);

    // The first fill happens before the connections below exist, so it cannot call any of the
    // topic's setters.
    updateFromTopic();
    // The QPointer turns a report that arrives after the page is destroyed into a no-op.
    // Properties other than these three are ignored.
    topic.addPropertyObserver([page = QPointer<ProcessorTopicPage>(this)](std::string_view property) {
        if (page && (property == ProcessorTopic::kMenuBarDisplayModeProperty ||
                     property == ProcessorTopic::kIsShowingTop5ProcessesProperty ||
                     property == ProcessorTopic::kProcessorOptionDescriptionsProperty))
            page->updateFromTopic();
    });
    // A QComboBox reports -1 when it has no current item, and that is not passed on. Any other
    // index goes to the topic unchanged as the mode.
    connect(displayMode_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) processorTopic_.setMenuBarDisplayMode(static_cast<std::uint64_t>(index));
    });
    // clicked fires only on a user's click, never on setChecked, so this switch needs no signal
    // blocker in updateFromTopic.
    connect(topProcesses_, &QCheckBox::clicked, this,
            [this](bool checked) { processorTopic_.setIsShowingTop5Processes(checked); });
    // A row number is the processor's index in the topic's descriptions. For example, ticking row
    // 2 enables monitoring for index 2, and unticking it disables it.
    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!item || item->row() < 0) return;
        processorTopic_.setEnabledProcessorMonitoringAtIndex(item->checkState() == Qt::Checked,
                                                             static_cast<std::uint64_t>(item->row()));
    });
    // The buttons' tags: 0 selects all, 1 none.
    connect(selectAll_, &QPushButton::clicked, this, [this] { processorTopic_.selectProcessors(0); });
    connect(selectNone_, &QPushButton::clicked, this, [this] { processorTopic_.selectProcessors(1); });
}

void ProcessorTopicPage::updateFromTopic() {
    // Showing the topic's values writes nothing back.
    const QSignalBlocker modeBlocker(displayMode_);
    const QSignalBlocker tableBlocker(table_);
    displayMode_->setCurrentIndex(processorTopic_.menuBarDisplayMode() == ProcessorTopic::OneStripPerProcessor ? 1 : 0);
    topProcesses_->setChecked(processorTopic_.isShowingTop5Processes());
    const auto& rows = processorTopic_.processorOptionDescriptions();
    // Shrinking removes the extra rows together with their items. New rows start without items,
    // which the loop creates.
    table_->setRowCount(static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Items are kept: this runs also while the table reports a click on one.
        QTableWidgetItem* item = table_->item(static_cast<int>(i), 0);
        if (!item) {
            // Without ItemIsEditable the item's text cannot be changed; ItemIsUserCheckable lets
            // the user toggle its box, and each toggle reaches the itemChanged connection.
            item = new QTableWidgetItem;
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            table_->setItem(static_cast<int>(i), 0, item);
        }
        item->setText(QString::fromStdString(rows[i].displayName));
        item->setCheckState(rows[i].isSelected ? Qt::Checked : Qt::Unchecked);
    }
    // The notice is hidden whenever the topic has no message, so an empty label takes no room on
    // the page.
    smtNotice_->setText(QString::fromStdString(processorTopic_.smtNoticeMessage()));
    smtNotice_->setVisible(!processorTopic_.smtNoticeMessage().empty());
}

}  // namespace vantrel
