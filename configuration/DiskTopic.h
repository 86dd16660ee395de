#pragma once

// The disk item's topic: which disks the agent follows and in which order,
// and how their throughput graphs are drawn. Disks plugged in or removed
// while the page is open turn their rows present or absent at once.

#include <cstddef>
#include <string_view>
#include <vector>

#include "foundation/KVXSettingsSchema.h"
#include "foundation/KVXTopicCatalogue.h"
#include "configuration/KVXDeviceSelection.h"
#include "configuration/ThroughputGraphTopic.h"
#include "foundation/KVXNotificationObservation.h"

namespace vantrel {

class DiskTopic : public ThroughputGraphTopic {
public:
    static constexpr std::string_view kClassName = KVXTopicCatalogue::kDiskTopic;
    static constexpr std::string_view kMonitoredDisksKey = KVXSettingsSchema::kMonitoredDisks.suffix;
    static constexpr std::string_view kDragType = "DiskIndexSet";

    DiskTopic();
    ~DiskTopic() override;

    // Reads the graph options (writing them back), builds the disk list and
    // follows the hot-plug announcements.
    void init(KVXTopicPageLoader* pageLoader) override;

    KVXDeviceRowList& diskDescriptions() { return disks_.rows(); }

    // Stored disks first, selected, in the stored order, present or not; then
    // the disks attached now that were not stored, unselected.
    void recreateDiskDescriptions();
    void setEnabledDiskMonitoringAtIndex(bool enabled, std::size_t index) { disks_.setSelectedAt(index, enabled); }
    // Every row at once, written once.
    void enableMonitoringOfAllDisks(bool enabled) { disks_.setAllSelected(enabled); }
    // Tag 0 selects every disk, any other tag none.
    void selectDisks(int tag) { disks_.selectWithTag(tag); }
    // Writes "MonitoredDisks": the selected rows' identifications in table order.
    void updateDiskDefaults();
    void updateOnlineStatusOfDiskWithIdentification(bool online, std::string_view identification);
    // A row drop on the disk table; refused for another list or indexes out of range.
    bool acceptDrop(const KVXDeviceRowList& list, const std::vector<std::size_t>& indexes, std::size_t row);

    // First start: every disk attached now, in the order the system lists
    // them, selected and written once.
    void setupInitialDefaultSetOfMonitoredItems() override;

    // The device table, then the display options.
    KVXPageContent pageContent() override;

private:
    void equipmentChanged(const KVXNotification& notification, bool added);

    KVXDeviceSelection disks_;
    KVXNotificationObservation equipmentObservation_;
};

}  // namespace vantrel
