#pragma once

// A configuration window that shows nothing and records every call: the
// topic list, selections, shown pages, the wait sheet, the privacy window
// and alerts. Modal alerts take their answers from a script; sheet alerts
// stay open until the test answers them.

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "configuration/KVXConfigurationWindow.h"

namespace vantrel::test {

class FakeConfigurationWindow : public KVXConfigurationWindow {
public:
    void setConfigurationTopics(const ConfigurationTopic::TopicList& list) override {
        topics = &list;
        ++topicListSetCount;
    }
    void selectTopicAtIndexPath(const IndexPath& path) override {
        selectedPaths.push_back(path);
        selected = topicAtIndexPath(path);
    }
    ConfigurationTopic* selectedTopic() const override { return selected; }
    void showPageOfTopic(ConfigurationTopic* topic) override { shownPages.push_back(topic); }

    void makeKeyAndOrderFront() override { ++orderFrontCount; }
    void activateIgnoringOtherApps() override { ++activationCount; }

    void setPrivacyText(const std::string& html) override { privacyText = html; }
    void showPrivacyWindow() override { ++privacyWindowShowCount; }

    void beginLoginServiceWaitSheet() override {
        ++waitSheetBeginCount;
        waitSheetShown = true;
    }
    void endLoginServiceWaitSheet() override {
        ++waitSheetEndCount;
        waitSheetShown = false;
    }

    // The next scripted answer (then `defaultModalAnswer` once the script
    // is used up); a scripted suppression state is stored where one is asked.
    int runModalAlert(const KVXAlert& alert, bool* suppression) override {
        modalAlerts.push_back(alert);
        modalAlertsOfferedSuppression.push_back(suppression != nullptr);
        if (suppression && suppressionAnswer) *suppression = *suppressionAnswer;
        if (modalAnswers.empty()) return defaultModalAnswer;
        const int answer = modalAnswers.front();
        modalAnswers.pop_front();
        return answer;
    }
    void beginSheetAlert(const KVXAlert& alert, std::function<void(int button)> completion) override {
        sheetAlerts.push_back(alert);
        openSheetCompletions.push_back(std::move(completion));
    }

    // Closes the oldest open sheet alert with the button; false when none is open.
    bool answerSheetAlert(int button) {
        if (openSheetCompletions.empty()) return false;
        auto completion = std::move(openSheetCompletions.front());
        openSheetCompletions.pop_front();
        if (completion) completion(button);
        return true;
    }

    // The topic at the path in the list last given; null for an invalid path.
    ConfigurationTopic* topicAtIndexPath(const IndexPath& path) const {
        const ConfigurationTopic::TopicList* level = topics;
        ConfigurationTopic* found = nullptr;
        for (std::size_t index : path) {
            if (!level || index >= level->size()) return nullptr;
            found = (*level)[index].get();
            level = &found->children();
        }
        return found;
    }

    const ConfigurationTopic::TopicList* topics = nullptr;
    int topicListSetCount = 0;
    std::vector<IndexPath> selectedPaths;
    ConfigurationTopic* selected = nullptr;
    std::vector<ConfigurationTopic*> shownPages;
    int orderFrontCount = 0;
    int activationCount = 0;
    std::string privacyText;
    int privacyWindowShowCount = 0;
    int waitSheetBeginCount = 0;
    int waitSheetEndCount = 0;
    bool waitSheetShown = false;

    std::deque<int> modalAnswers;
    int defaultModalAnswer = 0;
    std::optional<bool> suppressionAnswer;
    std::vector<KVXAlert> modalAlerts;
    std::vector<bool> modalAlertsOfferedSuppression;

    std::vector<KVXAlert> sheetAlerts;
    std::deque<std::function<void(int button)>> openSheetCompletions;
};

}  // namespace vantrel::test
