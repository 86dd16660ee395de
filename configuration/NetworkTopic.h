#pragma once

// The network item's topic: which interfaces the agent follows and in which
// order, and how their throughput is shown. Interfaces without a name of
// their own kind (loopback, virtual links, bridges) are listed only when the
// user chose them before.

#include <cstddef>
#include <string_view>
#include <vector>

#include "foundation/KVXSettingsSchema.h"
#include "foundation/KVXTopicCatalogue.h"
#include "configuration/KVXDeviceSelection.h"
#include "configuration/ThroughputGraphTopic.h"
#include "foundation/KVXNotificationObservation.h"

namespace vantrel {

class NetworkTopic : public ThroughputGraphTopic {
public:
    static constexpr std::string_view kClassName = KVXTopicCatalogue::kNetworkTopic;
    static constexpr std::string_view kMonitoredNetInterfacesKey = KVXSettingsSchema::kMonitoredNetInterfaces.suffix;
    static constexpr std::string_view kShowReadingsAsBitsKey = KVXSettingsSchema::kShowReadingsAsBits.suffix;
    static constexpr std::string_view kDragType = "InterfaceIndexSet";
    static constexpr std::string_view kShowsReadingsAsBitsProperty = "showsReadingsAsBits";
    // The name of a stored interface that has none now ("%@": its device name).
    static constexpr std::string_view kFallbackDisplayNameFormat = "Network interface %@";

    NetworkTopic();
    ~NetworkTopic() override;

    // Reads the display options (writing them back), samples the interfaces,
    // builds the list and follows the hot-plug announcements.
    void init(KVXTopicPageLoader* pageLoader) override;

    KVXDeviceRowList& interfaceDescriptions() { return interfaces_.rows(); }

    // Stored interfaces first, selected, in the stored order, present or not;
    // then the active interfaces not stored that have a display name, unselected.
    void recreateInterfaceDescriptions();
    void setEnabledInterfaceMonitoringAtIndex(bool enabled, std::size_t index) {
        interfaces_.setSelectedAt(index, enabled);
    }
    void enableMonitoringOfAllInterfaces(bool enabled) { interfaces_.setAllSelected(enabled); }
    void selectInterfaces(int tag) { interfaces_.selectWithTag(tag); }
    // Writes "MonitoredNetInterfaces": the selected rows' device names in table order.
    void updateUserDefaults();
    void updateOnlineStatusOfNetInterfaceWithName(bool online, std::string_view deviceName);
    bool acceptDrop(const KVXDeviceRowList& list, const std::vector<std::size_t>& indexes, std::size_t row);

    bool showsReadingsAsBits() const { return showsReadingsAsBits_; }
    void setShowsReadingsAsBits(bool bits);

    // First start: every interface offered now, selected and written once.
    void setupInitialDefaultSetOfMonitoredItems() override;

    // The device table, then the display options.
    KVXPageContent pageContent() override;

private:
    void equipmentChanged(const KVXNotification& notification, bool added);

    bool showsReadingsAsBits_ = false;
    KVXDeviceSelection interfaces_;
    KVXNotificationObservation equipmentObservation_;
};

}  // namespace vantrel
