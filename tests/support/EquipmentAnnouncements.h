#pragma once

// The hot-plug monitor's announcements as a test hears them: "added" or
// "removed", the equipment type and its ID, in the order they were posted.

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KVXNotificationCenter.h"
#include "instruments/KVXEquipmentMonitor.h"

namespace vantrel::test {

struct Announcement {
    std::string name;  // "added" or "removed"
    std::string type;
    std::string id;
    bool operator==(const Announcement&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Announcement& a) {
    return out << a.name << " " << a.type << " '" << a.id << "'";
}

// Records both notifications posted on `center` into `heard` (a missing or
// non-text "Type" or "ID" as "(missing)"), those whose ID `keep` accepts;
// every announcement without `keep`.
inline void recordEquipmentAnnouncements(KVXNotificationCenter& center, std::vector<Announcement>& heard,
                                         std::function<bool(const std::string& id)> keep = nullptr) {
    for (std::string_view name :
         {KVXEquipmentMonitor::kEquipmentWasAddedNotification, KVXEquipmentMonitor::kEquipmentWasRemovedNotification})
        center.addObserver(name, nullptr, [&heard, keep](const KVXNotification& notification) {
            const auto text = [&](const char* key) {
                const auto it = notification.userInfo.find(key);
                return it != notification.userInfo.end() && it->second.isString() ? it->second.stringValue()
                                                                                  : std::string("(missing)");
            };
            const std::string id = text("ID");
            if (keep && !keep(id)) return;
            heard.push_back(
                {notification.name == KVXEquipmentMonitor::kEquipmentWasAddedNotification ? "added" : "removed",
                 text("Type"), id});
        });
}

}  // namespace vantrel::test
