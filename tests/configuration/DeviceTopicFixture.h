#pragma once

// What the device-selection topic tests share: a settings store that counts
// its writes per key, the rows of a list as short texts, and the hot-plug and
// mount announcements as the running system posts them.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "configuration/KVXDeviceRowList.h"
#include "foundation/KVXNotificationCenter.h"
#include "foundation/KVXPreferencesStore.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXWorkspace.h"
#include "instruments/KVXEquipmentMonitor.h"
#include "instruments/KVXNetInterfaceKindSource.h"
#include "tests/support/TestServices.h"

namespace vantrel::test {

class CountingPreferencesStore : public KVXMemoryPreferencesStore {
public:
    bool setValue(std::string_view domain, KVXPreferencesScope scope, std::string_view key,
                  const std::optional<KVXValue>& value) override {
        ++writes[std::string(key)];
        return KVXMemoryPreferencesStore::setValue(domain, scope, key, value);
    }
    std::map<std::string, int> writes;
};

// Interface kinds by device name: eth0 and eth1 Ethernet, wlan0 Wi-Fi, every
// other interface none (no display name of its kind).
class FixedNetInterfaceKinds : public KVXNetInterfaceKindSource {
public:
    KVXNetInterfaceKind kindOfInterfaceWithBSDName(std::string_view name) override {
        const auto it = kinds.find(std::string(name));
        return it == kinds.end() ? KVXNetInterfaceKind::none : it->second;
    }
    std::map<std::string, KVXNetInterfaceKind> kinds{{"eth0", KVXNetInterfaceKind::ethernet},
                                                     {"eth1", KVXNetInterfaceKind::ethernet},
                                                     {"wlan0", KVXNetInterfaceKind::wiFi}};
};

// Test services whose settings store counts writes.
class DeviceTopicServices {
public:
    DeviceTopicServices() {
        services.preferences = store;
        services.install("com.veltrax.demo.vantrel");
    }

    // The stored value of a full key ("DiskTopic-MonitoredDisks"); null when absent.
    std::optional<KVXValue> stored(const std::string& key) const {
        const KVXDictionary domain = store->copyDomain("com.veltrax.demo.vantrel", KVXPreferencesScope::CurrentHost);
        const KVXValue* value = KVXFind(domain, key);
        return value ? std::optional<KVXValue>(*value) : std::nullopt;
    }
    void set(const std::string& key, const KVXValue& value) {
        store->setValue("com.veltrax.demo.vantrel", KVXPreferencesScope::CurrentHost, key, value);
        store->writes.clear();
    }
    // The texts of a stored list (elements that are no text as empty texts).
    std::vector<std::string> storedTexts(const std::string& key) const {
        std::vector<std::string> texts;
        if (const auto value = stored(key))
            for (const KVXValue& element : value->arrayValue()) texts.push_back(element.stringValue());
        return texts;
    }
    int writes(const std::string& key) const {
        const auto found = store->writes.find(key);
        return found == store->writes.end() ? 0 : found->second;
    }

    std::shared_ptr<CountingPreferencesStore> store = std::make_shared<CountingPreferencesStore>();
    TestServices services;
};

// The rows as "ID +*": + present (- absent), * selected (space not), and for
// rows that have one, 3 when three-state.
inline std::vector<std::string> rowTexts(const KVXDeviceRowList& list) {
    std::vector<std::string> texts;
    for (std::size_t index = 0; index < list.size(); ++index) {
        std::string text = list.identificationAt(index) + " ";
        text += list.flagAt(index, KVXDeviceRowList::kIsOnlineKey) ? '+' : '-';
        text += list.flagAt(index, KVXDeviceRowList::kIsSelectedKey) ? '*' : ' ';
        if (KVXFind(list.row(index), KVXDeviceRowList::kIs3StateKey))
            text += list.flagAt(index, KVXDeviceRowList::kIs3StateKey) ? '3' : '2';
        texts.push_back(text);
    }
    return texts;
}

// Posts a hot-plug announcement as the equipment monitor does.
inline void announceEquipment(bool added, const KVXDictionary& userInfo) {
    KVXServices::current().notifications->postNotification(added
                                                               ? KVXEquipmentMonitor::kEquipmentWasAddedNotification
                                                               : KVXEquipmentMonitor::kEquipmentWasRemovedNotification,
                                                           nullptr, userInfo);
}
inline void announceEquipment(bool added, const std::string& type, const std::string& id) {
    announceEquipment(added, KVXDictionary{{"Type", KVXValue(type)}, {"ID", KVXValue(id)}});
}

// Posts a mount or unmount as the mount watcher does.
inline void announceMount(bool mounted, const KVXDictionary& userInfo) {
    KVXServices::current().workspaceNotifications->postNotification(
        mounted ? kWorkspaceDidMountNotification : kWorkspaceDidUnmountNotification, nullptr, userInfo);
}

}  // namespace vantrel::test
