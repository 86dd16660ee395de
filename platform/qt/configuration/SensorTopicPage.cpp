/*
 * Adds the two fan graph switches and the fan message to the monitor page's options, and keeps
 * them in step with the SensorTopic. Any change the topic reports refills all three, whatever the
 * property. A click on either switch goes straight to the matching setter on the topic.
 */
#include "platform/qt/configuration/SensorTopicPage.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "configuration/SensorTopic.h"

namespace vantrel {

SensorTopicPage::SensorTopicPage(SensorTopic& topic, QWidget* parent)
    : MonitorTopicPage(topic, parent),
      sensorTopic_(topic),
      fanGraphs_(new QCheckBox(tr("Show a history graph of each fan's speed in the menu"), this)),
      fixedRange_(new QCheckBox(tr("Scale fan graphs from zero to the fan's highest speed"), this)),
      fanMessage_(new QLabel(this)) {
    fanGraphs_->setObjectName(QStringLiteral("showFanSpeedGraphs"));
    fixedRange_->setObjectName(QStringLiteral("useFixRangeFanGraphs"));
    fanMessage_->setObjectName(QStringLiteral("fanEquipmentMessage"));
    fanMessage_->setWordWrap(true);

    QVBoxLayout& options = optionsLayout();
    options.addWidget(fanGraphs_);
    options.addWidget(fixedRange_);
    options.addWidget(fanMessage_);

    updateFromTopic();
    // The QPointer turns a report that arrives after the page is destroyed into a no-op.
    topic.addPropertyObserver([page = QPointer<SensorTopicPage>(this)](std::string_view) {
        if (page) page->updateFromTopic();
    });
    // clicked fires only for a user's click, never for setChecked, so updateFromTopic writes
    // nothing back even without a signal blocker.
    connect(fanGraphs_, &QCheckBox::clicked, this,
            [this](bool checked) { sensorTopic_.setIsShowingFanSpeedGraphs(checked); });
    connect(fixedRange_, &QCheckBox::clicked, this,
            [this](bool checked) { sensorTopic_.setHasFixRangeFanSpeedGraphs(checked); });
}

void SensorTopicPage::updateFromTopic() {
    fanGraphs_->setChecked(sensorTopic_.isShowingFanSpeedGraphs());
    fixedRange_->setChecked(sensorTopic_.hasFixRangeFanSpeedGraphs());
    // The fan count is known once the topic has read it.
    fanMessage_->setText(QString::fromStdString(sensorTopic_.fanEquipmentMessage()));
}

}  // namespace vantrel
