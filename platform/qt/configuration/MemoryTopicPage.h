#pragma once

// The memory page: the monitor page's strips, then the memory item's
// switches and the terminology pop-up, whose styles newer than the running
// system's are disabled.

#include <string_view>
#include <vector>

#include "platform/qt/configuration/MonitorTopicPage.h"

class QComboBox;

namespace vantrel {

class MemoryTopic;

class MemoryTopicPage : public MonitorTopicPage {
    Q_OBJECT

public:
    explicit MemoryTopicPage(MemoryTopic& topic, QWidget* parent = nullptr);

    // By local key: "HandleInactiveAsFree", "ShowTopProcesses",
    // "ShowMemoryBySize", "ShowMenuGraph", "ShowSwapsAsBytes".
    QCheckBox* checkBoxForKey(std::string_view key) const;
    QComboBox& terminologyStylePopUp() const { return *terminology_; }

private:
    void updateFromTopic();

    MemoryTopic& memoryTopic_;
    struct Switch {
        std::string_view key;
        bool (*get)(const MemoryTopic&);
        QCheckBox* box;
    };
    std::vector<Switch> switches_;
    QComboBox* terminology_;
};

}  // namespace vantrel
