#pragma once

#include <optional>
#include <string>

namespace vantrel {

struct KVXUserNotification {
    std::string identifier;
    std::string title;
    std::string informativeText;
    std::string actionButtonTitle;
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
    // Shows the notification (when the delegate lets it); false if it could not be shown.
    virtual bool deliverNotification(const KVXUserNotification& notification) = 0;

private:
    KVXUserNotificationCenterDelegate* delegate_ = nullptr;
};

}  // namespace vantrel
