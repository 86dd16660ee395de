#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// A further button of a notification besides the action button.
struct KVXUserNotificationAction {
    // Reported back in KVXUserNotification::activatedActionIdentifier.
    std::string identifier;
    std::string title;
};

struct KVXUserNotification {
    // Notifications of one identifier replace each other.
    std::string identifier;
    std::string title;
    std::string informativeText;
    std::string actionButtonTitle;
    // A line of text above the informative text; desktops without a subtitle
    // show it as the body's first line.
    std::string subtitle = {};
    std::vector<KVXUserNotificationAction> additionalActions = {};
    // Set on activation: empty when the notification itself was clicked,
    // kActionButtonIdentifier for the action button, or the identifier of
    // one of the additional actions.
    std::string activatedActionIdentifier = {};

    static constexpr const char* kActionButtonIdentifier = "action";
};

class KVXUserNotificationCenter;

// Receives delivery, activation and presentation questions of user
// notifications. Operations a delegate does not answer keep their defaults:
// nothing happens, and presentation is not decided (nullopt).
class KVXUserNotificationCenterDelegate {
public:
    virtual ~KVXUserNotificationCenterDelegate() = default;
    virtual void userNotificationCenterDidDeliverNotification(KVXUserNotificationCenter&, const KVXUserNotification&) {}
    virtual void userNotificationCenterDidActivateNotification(KVXUserNotificationCenter&, const KVXUserNotification&) {
    }
    virtual std::optional<bool> userNotificationCenterShouldPresentNotification(KVXUserNotificationCenter&,
                                                                                const KVXUserNotification&) {
        return std::nullopt;
    }
};

// The desktop's notification service.
class KVXUserNotificationCenter {
public:
    virtual ~KVXUserNotificationCenter() = default;
    // The delegate is not owned.
    void setDelegate(KVXUserNotificationCenterDelegate* delegate) { delegate_ = delegate; }
    KVXUserNotificationCenterDelegate* delegate() const { return delegate_; }
    // Shows the notification (when the delegate lets it), in place of a
    // shown one with the same identifier; false if it could not be shown.
    virtual bool deliverNotification(const KVXUserNotification& notification) = 0;
    // Withdraws every shown notification with the identifier; a centre that
    // cannot withdraw notifications does nothing.
    virtual void removeDeliveredNotificationsWithIdentifier(const std::string& /*identifier*/) {}

private:
    KVXUserNotificationCenterDelegate* delegate_ = nullptr;
};

}  // namespace vantrel
