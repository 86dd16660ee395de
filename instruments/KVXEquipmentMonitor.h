#pragma once

// Follows the disks (block-storage drivers) and network interfaces of the
// hardware registry and announces inside the process, on the notification
// centre of KVXServices without a sender object:
//   "KVXEquipmentWasAddedNotification"   {"ID": ID, "Type": "Disk" | "Net"}
//   "KVXEquipmentWasRemovedNotification" {"ID": the ID it was added with, "Type"}
// A disk's ID is its disk identification (KVXPhysicalDisk), an interface's its
// device name ("BSD Name"). Equipment present at construction is announced
// before the constructor returns, so only listeners that exist by then hear
// of it. Equipment without an ID is never announced nor followed.
//
// While the monitor lives it listens to the platform's hot-plug hints
// (KVXSources::hotPlugEvents) and has the registry read the hinted kind
// again; the registry's notifications then arrive on the run loop.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "instruments/KVXHotPlugEventSource.h"
#include "instruments/KVXIORegistry.h"

namespace vantrel {

class KVXNotificationCenter;
class KVXIORegistryEntry;

class KVXEquipmentMonitor {
public:
    static constexpr std::string_view kEquipmentWasAddedNotification = "KVXEquipmentWasAddedNotification";
    static constexpr std::string_view kEquipmentWasRemovedNotification = "KVXEquipmentWasRemovedNotification";

    enum EquipmentKind : int {
        disk = 0,
        netInterface = 1,
    };

    // The monitor over `registry` (the current one when null), delivering on
    // the run loop and posting on the notification centre of KVXServices.
    explicit KVXEquipmentMonitor(std::shared_ptr<KVXIORegistry> registry = {});
    // Gives back every registration and destroys the notification port.
    ~KVXEquipmentMonitor();
    KVXEquipmentMonitor(const KVXEquipmentMonitor&) = delete;
    KVXEquipmentMonitor& operator=(const KVXEquipmentMonitor&) = delete;

    // A shared monitor, created on the first call and kept until the process
    // ends.
    static KVXEquipmentMonitor& equipmentMonitor();

    // The user-visible name of the interface with that device name: "Wi-Fi",
    // "Mobile Broadband", "Bluetooth PAN", "USB Ethernet" or "Ethernet",
    // localized; none for an empty name or an interface without a device of
    // its own (KVXSources::netInterfaceKinds).
    static std::optional<std::string> localizedDisplayNameForNetInterfaceBSDName(std::string_view bsdName);

    KVXIORegistryNotificationPort& notificationPort() const { return *notificationPort_; }
    std::uint32_t blockStorageNotification() const { return blockStorageNotification_; }
    std::uint32_t netInterfaceNotification() const { return netInterfaceNotification_; }
    // Devices announced and not yet removed.
    std::size_t followedDeviceCount() const { return removalRecords_.size(); }

private:
    struct RemovalRecord {
        std::string identification;
        EquipmentKind kind;
        std::uint32_t interest = 0;
    };

    void servicesMatched(EquipmentKind kind, std::uint32_t registration);
    void serviceInterest(const std::shared_ptr<RemovalRecord>& record, std::uint32_t messageType);
    void post(std::string_view name, const RemovalRecord& record);
    static std::optional<std::string> identificationOf(EquipmentKind kind, const KVXIORegistryEntry& service);

    std::shared_ptr<KVXIORegistry> registry_;
    std::shared_ptr<KVXNotificationCenter> notifications_;
    std::unique_ptr<KVXIORegistryNotificationPort> notificationPort_;
    std::uint32_t blockStorageNotification_ = 0;
    std::uint32_t netInterfaceNotification_ = 0;
    std::map<std::uint32_t, std::shared_ptr<RemovalRecord>> removalRecords_;  // by interest registration
    std::unique_ptr<KVXHotPlugEventSource::Listening> hotPlugListening_;
};

}  // namespace vantrel
