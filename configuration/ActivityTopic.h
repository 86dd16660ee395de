#pragma once

// The activity item's topic: which disks and interfaces get an activity
// light, in which order, and whether a light shows three states. Both lists
// are written together on every change of either.

#include <cstddef>
#include <string_view>
#include <vector>

#include "foundation/KVXSettingsSchema.h"
#include "foundation/KVXTopicCatalogue.h"
#include "configuration/KVXDeviceSelection.h"
#include "configuration/MonitorPreviewTopic.h"
#include "foundation/KVXNotificationObservation.h"

namespace vantrel {

class ActivityTopic : public MonitorPreviewTopic {
public:
    static constexpr std::string_view kClassName = KVXTopicCatalogue::kActivityTopic;
    static constexpr std::string_view kMonitoredDisksKey = KVXSettingsSchema::kMonitoredDisks.suffix;
    static constexpr std::string_view kMonitoredNetInterfacesKey = KVXSettingsSchema::kMonitoredNetInterfaces.suffix;
    static constexpr std::string_view kUseUpDownNetworkIconsKey = KVXSettingsSchema::kUseUpDownNetworkIcons.suffix;
    // The keys of a stored element.
    static constexpr std::string_view kIdentificationKey = "Identification";
    static constexpr std::string_view kTriStateKey = "TriState";
    // Both tables' rows; a table accepts only its own rows all the same.
    static constexpr std::string_view kDragType = "ActivityIndexSet";
    static constexpr std::string_view kUsesUpDownNetworkMarkersProperty = "usesUpDownNetworkMarkers";

    ActivityTopic();
    ~ActivityTopic() override;

    void init(KVXTopicPageLoader* pageLoader) override;

    KVXDeviceRowList& diskDescriptions() { return disks_.rows(); }
    KVXDeviceRowList& interfaceDescriptions() { return interfaces_.rows(); }

    // Disks, then interfaces.
    void recreateObjectDescriptions();
    // Stored disks first (selected, absent ones kept), then the disks found now.
    void recreateDiskDescriptions();
    // Stored interfaces that have a light and a display name first, then the
    // others found now that have both; stored ones without are dropped.
    void recreateInterfaceDescriptions();

    void setEnabledDiskMonitoringAtIndex(bool enabled, std::size_t index) { disks_.setSelectedAt(index, enabled); }
    void setEnabledInterfaceMonitoringAtIndex(bool enabled, std::size_t index) {
        interfaces_.setSelectedAt(index, enabled);
    }
    void setDisk3StateAtIndex(bool threeState, std::size_t index) { disks_.set3StateAt(index, threeState); }
    void setInterface3StateAtIndex(bool threeState, std::size_t index) { interfaces_.set3StateAt(index, threeState); }
    void enableMonitoringOfAllDisks(bool enabled) { disks_.setAllSelected(enabled); }
    void enableMonitoringOfAllInterfaces(bool enabled) { interfaces_.setAllSelected(enabled); }
    void selectDisks(int tag) { disks_.selectWithTag(tag); }
    void selectInterfaces(int tag) { interfaces_.selectWithTag(tag); }
    // Writes both lists: per selected row {"Identification", "TriState"}, in table order.
    void updateUserDefaults();
    // A hot-plug announcement: "Disk" for the disk list, "Net" for the interfaces.
    void updateOnlineStatusOfHardwareEquipment(bool online, const KVXNotification& notification);
    // A drop on either table; refused for a list not this topic's or indexes out of range.
    bool acceptDrop(const KVXDeviceRowList& list, const std::vector<std::size_t>& indexes, std::size_t row);

    bool usesUpDownNetworkMarkers() const { return usesUpDownNetworkMarkers_; }
    void setUsesUpDownNetworkMarkers(bool markers);

    // First start: every disk, then every interface, selected, written once.
    void setupInitialDefaultSetOfMonitoredItems() override;

    // The device tables side by side, then the display options.
    KVXPageContent pageContent() override;

private:
    std::optional<KVXDictionary> interfaceRow(std::string_view deviceName, bool online, bool selected,
                                              bool threeState) const;

    bool usesUpDownNetworkMarkers_ = false;
    KVXDeviceSelection disks_;
    KVXDeviceSelection interfaces_;
    KVXNotificationObservation equipmentObservation_;
};

}  // namespace vantrel
