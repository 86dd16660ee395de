/*
 * Turns hardware-registry matching and interest notifications into added and removed notifications
 * posted on the notification centre of KVXServices. The constructor registers for block-storage
 * drivers and network interfaces and drains each registration at once. servicesMatched turns each
 * matched service with an identification into a RemovalRecord, arms an interest notification on it
 * and posts the addition; serviceInterest, on termination, drops the record and its registration
 * and posts the removal with the same identification. removalRecords_ owns the records, keyed by
 * interest registration, while callbacks hold them only weakly.
 */
#include "instruments/KVXEquipmentMonitor.h"

#include <stdexcept>

#include "foundation/KVXBundle.h"
#include "foundation/KVXNotificationCenter.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXIORegistryEntry.h"
#include "instruments/KVXNetInterfaceKindSource.h"
#include "instruments/KVXPhysicalDisk.h"
#include "instruments/KVXSources.h"

namespace vantrel {

namespace {
// The registry classes matched for disks and for network interfaces.
constexpr std::string_view kBlockStorageDriverClass = "IOBlockStorageDriver";
constexpr std::string_view kNetworkInterfaceClass = "IONetworkInterface";

std::string_view typeName(KVXEquipmentMonitor::EquipmentKind kind) {
    // Any kind other than netInterface is reported as "Disk".
    return kind == KVXEquipmentMonitor::netInterface ? "Net" : "Disk";
}

// The English names, which are also the localization keys.
std::optional<std::string_view> displayName(KVXNetInterfaceKind kind) {
    switch (kind) {
        case KVXNetInterfaceKind::none:
            return std::nullopt;
        case KVXNetInterfaceKind::ethernet:
            return "Ethernet";
        case KVXNetInterfaceKind::wiFi:
            return "Wi-Fi";
        case KVXNetInterfaceKind::mobileBroadband:
            return "Mobile Broadband";
        case KVXNetInterfaceKind::bluetoothPAN:
            return "Bluetooth PAN";
        case KVXNetInterfaceKind::usbEthernet:
            return "USB Ethernet";
    }
    // Reached only for a value outside the listed enumerators, which, like none, gets no display
    // name.
    return std::nullopt;
}
}  // namespace

// A null registry is replaced by the current one before the check, so the throw comes only when no
// registry exists or the notification centre or run loop is missing.
KVXEquipmentMonitor::KVXEquipmentMonitor(std::shared_ptr<KVXIORegistry> registry)
    : registry_(registry ? std::move(registry) : KVXIORegistry::current()),
      notifications_(KVXServices::current().notifications) {
    const auto& runLoop = KVXServices::current().runLoop;
    if (!registry_ || !notifications_ || !runLoop) throw std::logic_error("services missing");
    notificationPort_ = std::make_unique<KVXIORegistryNotificationPort>(registry_, runLoop);

    // Hints first, so that nothing that happens while the registrations are
    // made goes unnoticed. A rescan's notifications arrive on the run loop.
    if (const auto& hints = KVXSources::current().hotPlugEvents)
        hotPlugListening_ =
            hints->listen(runLoop, [registry = std::weak_ptr<KVXIORegistry>(registry_)](std::string_view kind) {
                // The listener holds the registry weakly, so a hint arriving after the registry is
                // gone does nothing.
                if (auto alive = registry.lock()) alive->rescan(kind);
            });

    // Each registration is drained at once: everything attached now is
    // announced before construction returns, and the registration is armed.
    blockStorageNotification_ = notificationPort_->addMatchingNotification(
        kBlockStorageDriverClass, [this](std::uint32_t registration) { servicesMatched(disk, registration); });
    // A registration of 0 is not drained; the destructor still passes it to removeNotification.
    if (blockStorageNotification_ != 0) servicesMatched(disk, blockStorageNotification_);
    netInterfaceNotification_ = notificationPort_->addMatchingNotification(
        kNetworkInterfaceClass, [this](std::uint32_t registration) { servicesMatched(netInterface, registration); });
    if (netInterfaceNotification_ != 0) servicesMatched(netInterface, netInterfaceNotification_);
}

// Hint listening stops first so no rescan starts during teardown, then every per-device interest
// registration and the two matching registrations are removed before the port itself is destroyed.
KVXEquipmentMonitor::~KVXEquipmentMonitor() {
    hotPlugListening_.reset();
    for (const auto& [interest, record] : removalRecords_) notificationPort_->removeNotification(interest);
    removalRecords_.clear();
    notificationPort_->removeNotification(blockStorageNotification_);
    notificationPort_->removeNotification(netInterfaceNotification_);
    notificationPort_.reset();
}

KVXEquipmentMonitor& KVXEquipmentMonitor::equipmentMonitor() {
    static auto* monitor = new KVXEquipmentMonitor();  // kept until the process ends
    return *monitor;
}

std::optional<std::string> KVXEquipmentMonitor::localizedDisplayNameForNetInterfaceBSDName(std::string_view bsdName) {
    // An empty name, a missing kind source and a kind without a display name all give none.
    if (bsdName.empty()) return std::nullopt;
    const auto& kinds = KVXSources::current().netInterfaceKinds;
    if (!kinds) return std::nullopt;
    const auto name = displayName(kinds->kindOfInterfaceWithBSDName(bsdName));
    if (!name) return std::nullopt;
    return KVXServices::current().mainBundle->localizedString(*name, *name, "");
}

std::optional<std::string> KVXEquipmentMonitor::identificationOf(EquipmentKind kind,
                                                                 const KVXIORegistryEntry& service) {
    // Interfaces are identified by their "BSD Name" string, disks by the identification derived
    // from the block-storage entry.
    if (kind == netInterface) return service.stringValueWithName("BSD Name");
    return KVXPhysicalDisk::diskIdentificationForBlockStorageDeviceEntry(&service);
}

void KVXEquipmentMonitor::servicesMatched(EquipmentKind kind, std::uint32_t registration) {
    // Draining re-arms the registration.
    while (const KVXIORegistryHandle handle = notificationPort_->nextMatch(registration)) {
        // Given back when this goes out of scope.
        const auto service = KVXIORegistryEntry::initAdoptingIOKitHandle(handle, registry_);
        // An entry that cannot be adopted is skipped and the loop goes on with the remaining
        // matches.
        if (!service) continue;
        auto identification = identificationOf(kind, *service);
        if (!identification || identification->empty()) continue;

        // Shared so the map owns the record while the interest callback keeps only a weak
        // reference; once the record is erased, later messages for it are dropped.
        auto record = std::make_shared<RemovalRecord>(RemovalRecord{std::move(*identification), kind});
        record->interest = notificationPort_->addInterestNotification(
            handle, [this, weakRecord = std::weak_ptr<RemovalRecord>(record)](std::uint32_t messageType) {
                if (auto alive = weakRecord.lock()) serviceInterest(alive, messageType);
            });
        // Already gone again: it is neither announced nor followed.
        if (record->interest == 0) continue;
        // Keyed by the interest registration so that serviceInterest and the destructor can find
        // and remove it.
        removalRecords_.emplace(record->interest, record);
        post(kEquipmentWasAddedNotification, *record);
    }
}

void KVXEquipmentMonitor::serviceInterest(const std::shared_ptr<RemovalRecord>& record, std::uint32_t messageType) {
    // Any other message leaves the device followed.
    if (messageType != KVXIORegistryNotificationPort::kServiceIsTerminated) return;
    // Terminated is the last message: the record and its registration go.
    removalRecords_.erase(record->interest);
    notificationPort_->removeNotification(record->interest);
    post(kEquipmentWasRemovedNotification, *record);
}

void KVXEquipmentMonitor::post(std::string_view name, const RemovalRecord& record) {
    KVXDictionary userInfo;
    // The identification is the one stored when the device was added, so the removal carries the
    // same ID.
    userInfo.emplace("ID", KVXValue(record.identification));
    userInfo.emplace("Type", KVXValue(std::string(typeName(record.kind))));
    const auto center = notifications_;  // a listener may end the monitor
    center->postNotification(name, nullptr, userInfo);
}

}  // namespace vantrel
