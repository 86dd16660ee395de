#pragma once

// The sensor page: the monitor page's strips, then the fan graph switches
// and how many fans the machine reports.

#include "platform/qt/configuration/MonitorTopicPage.h"

class QLabel;

namespace vantrel {

class SensorTopic;

class SensorTopicPage : public MonitorTopicPage {
    Q_OBJECT

public:
    explicit SensorTopicPage(SensorTopic& topic, QWidget* parent = nullptr);

    QCheckBox& fanGraphsCheckBox() const { return *fanGraphs_; }
    QCheckBox& fixedRangeCheckBox() const { return *fixedRange_; }
    QLabel& fanMessage() const { return *fanMessage_; }

private:
    void updateFromTopic();

    SensorTopic& sensorTopic_;
    QCheckBox* fanGraphs_;
    QCheckBox* fixedRange_;
    QLabel* fanMessage_;
};

}  // namespace vantrel
