#pragma once

// The processor page: the monitor page's strips, then one strip for all
// processors or one per processor, the top-processes switch, a table of the
// processors with a check box each for its history graph in the menu, buttons
// that tick all or none, and the notice about shared cores.

#include "platform/qt/configuration/MonitorTopicPage.h"

class QComboBox;
class QLabel;
class QTableWidget;

namespace vantrel {

class ProcessorTopic;

class ProcessorTopicPage : public MonitorTopicPage {
    Q_OBJECT

public:
    explicit ProcessorTopicPage(ProcessorTopic& topic, QWidget* parent = nullptr);

    QComboBox& displayModePopUp() const { return *displayMode_; }
    QCheckBox& topProcessesCheckBox() const { return *topProcesses_; }
    // Column 0: the processor's name, checkable.
    QTableWidget& processorTable() const { return *table_; }
    QPushButton& selectAllButton() const { return *selectAll_; }
    QPushButton& selectNoneButton() const { return *selectNone_; }
    QLabel& smtNotice() const { return *smtNotice_; }

private:
    void updateFromTopic();

    ProcessorTopic& processorTopic_;
    QComboBox* displayMode_;
    QCheckBox* topProcesses_;
    QTableWidget* table_;
    QPushButton* selectAll_;
    QPushButton* selectNone_;
    QLabel* smtNotice_;
};

}  // namespace vantrel
