#pragma once

// A user-notification delegate that records what it hears and answers the
// presentation question as told (nullopt: it does not answer).

#include <optional>
#include <string>
#include <vector>

#include "foundation/KVXUserNotificationCenter.h"

namespace vantrel::test {

class RecordingNotificationDelegate : public KVXUserNotificationCenterDelegate {
public:
    explicit RecordingNotificationDelegate(std::optional<bool> answer = std::nullopt) : answer(answer) {}
    void userNotificationCenterDidDeliverNotification(KVXUserNotificationCenter&,
                                                      const KVXUserNotification& n) override {
        delivered.push_back(n.identifier);
    }
    void userNotificationCenterDidActivateNotification(KVXUserNotificationCenter&,
                                                       const KVXUserNotification& n) override {
        activated.push_back(n.identifier);
        activatedActions.push_back(n.activatedActionIdentifier);
    }
    std::optional<bool> userNotificationCenterShouldPresentNotification(KVXUserNotificationCenter&,
                                                                        const KVXUserNotification& n) override {
        asked.push_back(n.identifier);
        return answer;
    }

    std::optional<bool> answer;
    std::vector<std::string> asked, delivered, activated;
    // The action chosen in each activation ("" for a click on the notification).
    std::vector<std::string> activatedActions;
};

}  // namespace vantrel::test
