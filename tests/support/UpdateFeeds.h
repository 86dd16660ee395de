#pragma once

// Update information for the tests of the software update check: a valid
// feed to start from, and the surroundings a manager needs (a bundle with a
// running version, an operating-system version, a recording notification
// centre).

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/KVXBundle.h"
#include "foundation/KVXOSReleaseSource.h"
#include "foundation/KVXProcessInfo.h"
#include "foundation/KVXPropertyList.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXUserNotificationCenter.h"
#include "foundation/KVXValue.h"
#include "tests/support/TempDir.h"

namespace vantrel::test {

// 2026-12-01 00:00 UTC.
inline constexpr double kFeedReleaseDate = 817776000.0;

// A feed that passes every check: version 3.0, build 812, for systems from
// code 0x1000 on, with an English and a German page.
inline KVXDictionary validUpdateInfo(std::string version = "3.0", std::string minimumOS = "1000") {
    return KVXDictionary{
        {"KVXBuildNumber", "812"},
        {"KVXMinimumOSVersion", std::move(minimumOS)},
        {"KVXProductCode", 42},
        {"KVXProductName", "Vantrel"},
        {"KVXProductURLs", KVXDictionary{{"de", "https://www.veltrax.demo/de/vantrel.html"},
                                         {"en", "https://www.veltrax.demo/en/vantrel.html"}}},
        {"KVXReleaseDate", KVXDate{kFeedReleaseDate}},
        {"KVXVersionNumber", std::move(version)},
    };
}

inline std::string feedText(const KVXDictionary& info) { return *KVXPropertyList::toXML(KVXValue(info)); }

// The operating system's version text, settable by the test.
class SettableOSRelease : public KVXOSReleaseSource {
public:
    std::optional<KVXOSReleaseFields> read() override { return KVXOSReleaseFields{"Debian GNU/Linux", version, ""}; }
    std::string version = "12";  // code 0x1200
};

// Presents what its delegate lets it, one notification per identifier, and
// records deliveries and removals; the test activates shown notifications.
class RecordingUserNotificationCenter : public KVXUserNotificationCenter {
public:
    bool deliverNotification(const KVXUserNotification& notification) override {
        KVXUserNotificationCenterDelegate* d = delegate();
        if (!d || !d->userNotificationCenterShouldPresentNotification(*this, notification).value_or(false))
            return false;
        std::erase_if(shown, [&](const KVXUserNotification& n) { return n.identifier == notification.identifier; });
        shown.push_back(notification);
        delivered.push_back(notification);
        return true;
    }
    void removeDeliveredNotificationsWithIdentifier(const std::string& identifier) override {
        removed.push_back(identifier);
        std::erase_if(shown, [&](const KVXUserNotification& n) { return n.identifier == identifier; });
    }
    // Activates a shown notification with the action (empty: clicked).
    void activate(const KVXUserNotification& notification, const std::string& action = {}) {
        KVXUserNotification activated = notification;
        activated.activatedActionIdentifier = action;
        if (KVXUserNotificationCenterDelegate* d = delegate())
            d->userNotificationCenterDidActivateNotification(*this, activated);
    }

    std::vector<KVXUserNotification> shown, delivered;
    std::vector<std::string> removed;
};

// Installs a bundle with the Info.plist strings, the OS release source and
// the notification centre into the services in force.
inline void installUpdateSurroundings(TempDir& dir, const std::string& name,
                                      std::initializer_list<std::pair<std::string_view, std::string_view>> info,
                                      std::shared_ptr<KVXOSReleaseSource> osRelease,
                                      std::shared_ptr<KVXUserNotificationCenter> center) {
    const std::string contents = name + ".app/Contents";
    dir.write(contents + "/Info.plist", stringsTable(info));
    KVXServices s = KVXServices::current();
    s.mainBundle = std::make_shared<KVXBundle>(dir.path() + "/" + contents, std::vector<std::string>{"en"});
    s.osRelease = std::move(osRelease);
    if (center) s.userNotifications = std::move(center);
    KVXServices::install(s);
    KVXProcessInfo::updateVersionInfo();
}

}  // namespace vantrel::test
