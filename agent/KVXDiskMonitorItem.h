#pragma once

// The disk item: the combined read and write throughput of the followed
// disks in the strip (two-line texts, graphs); a menu with a section per
// disk: its name, its volumes, a history graph, current and peak rates and
// totals since the system started. Followed disks that are not attached wait
// in an offline set and come back, at the end of the list, when plugged in.

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/KVXFollowedDevices.h"
#include "agent/KVXMonitorItem.h"
#include "foundation/KVXNotificationCenter.h"
#include "foundation/KVXNotificationObservation.h"
#include "foundation/KVXNumberFormatter.h"

namespace vantrel {

class KVXDiskArbitrationSession;
class KVXDiskInstrument;
class KVXGraphMenuView;
class KVXTextPairView;

class KVXDiskMonitorItem : public KVXMonitorItem {
public:
    // Longest volume list shown whole, in characters; longer ones are cut.
    static constexpr std::size_t kMaximumVolumeListLength = 60;

    // The rows of one disk's menu section.
    struct DiskMenuViews {
        std::weak_ptr<KVXTextPairView> title;
        std::weak_ptr<KVXTextPairView> volumes;
        std::shared_ptr<KVXGraphMenuView> graph;
        // "Read Throughput:", "Write Throughput:", "Reads:", "Writes:",
        // "Peak value (read):", "Peak value (write):", then the totals
        // "Read Data:", "Written Data:", "Reads:", "Writes:".
        std::array<std::weak_ptr<KVXTextPairView>, 10> rows;
    };

    // Names volumes from the mount table in force.
    KVXDiskMonitorItem();
    explicit KVXDiskMonitorItem(std::unique_ptr<KVXDiskArbitrationSession> session);
    ~KVXDiskMonitorItem() override;

    std::string_view className() const override { return "KVXDiskMonitorItem"; }

    void customizeNewMenuBarCell(KVXMenuBarCell& cell) override;
    void updateInterfaceMenuBarMenuItems(bool menuBar, bool menuItems) override;
    void handleChangeOfUserDefaultWithKeyValue(const std::string& key, const KVXValue& value) override;
    void createMenuItemsInMenu(KVXMenu& menu) override;

    // Follows the disk: an instrument, a menu section and peaks from 0 when it
    // is attached, else a place in the offline set. Ignored when empty or
    // already followed.
    void addDiskWithIdentification(const std::string& identification);
    // Stops following the disk, or forgets it in the offline set.
    void removeDiskWithIdentification(const std::string& identification);
    // Follows exactly the disks of the list, in its order; the offline set
    // starts anew (only absent disks of the list go there).
    void setMonitoredDisks(const KVXArray& identifications);

    // Hot-plug notifications: a disk of the offline set that is attached
    // again goes to the end of the list; a followed disk that goes away goes
    // offline. Other kinds of equipment are ignored.
    void equipmentWasAdded(const KVXNotification& notification);
    void equipmentWasRemoved(const KVXNotification& notification);

    bool showsOpposedGraphs() const { return showsOpposedGraphs_; }
    void setShowsOpposedGraphs(bool shows) { showsOpposedGraphs_ = shows; }
    bool showsLocallyZoomedGraphs() const { return showsLocallyZoomedGraphs_; }
    void setShowsLocallyZoomedGraphs(bool shows) { showsLocallyZoomedGraphs_ = shows; }
    // Read once at creation from the agent's own preferences.
    bool suppressesSerials() const { return suppressSerials_; }

    const std::vector<std::string>& monitoredDiskIdentifications() const { return disks_.identifications(); }
    std::set<std::string> offlineDiskIdentifications() const { return disks_.offlineIdentifications(); }
    // Peak bytes per second since each disk was added, in list order.
    std::vector<std::uint64_t> readBytesMaxima() const { return disks_.slotValues(&DiskSlot::readBytesMaximum); }
    std::vector<std::uint64_t> writtenBytesMaxima() const { return disks_.slotValues(&DiskSlot::writtenBytesMaximum); }
    const std::vector<DiskMenuViews>& menuViewsPerDisk() const { return menuViewsPerDisk_; }
    // The instrument of the followed disk at `index`, null outside the list.
    KVXDiskInstrument* diskInstrumentAtIndex(std::size_t index) const;

    // AMOUNT over SECONDS, rounded; 0 without elapsed time.
    static std::uint64_t ratePerSecond(std::uint64_t amount, double seconds);
    // The text cut to 58 characters, a blank and an ellipsis when it is longer
    // than kMaximumVolumeListLength characters (code points).
    static std::string shortenedVolumeList(std::string text);

private:
    // What a disk read in its last interval, per second.
    struct Rates {
        std::uint64_t readBytes = 0;
        std::uint64_t writtenBytes = 0;
        std::uint64_t readOperations = 0;
        std::uint64_t writeOperations = 0;
    };
    static Rates ratesOf(const KVXDiskInstrument& disk);

    // A followed disk: its instrument and its peaks since it was added.
    struct DiskSlot {
        std::shared_ptr<KVXDiskInstrument> instrument;
        std::uint64_t readBytesMaximum = 0;
        std::uint64_t writtenBytesMaximum = 0;
    };
    using FollowedDisks = KVXFollowedDevices<DiskSlot>;
    // A disk joined or left the list: new instruments, a new menu.
    void followedDisksDidChange();

    std::unique_ptr<KVXDiskArbitrationSession> diskArbiterSession_;
    bool showsOpposedGraphs_ = false;
    bool showsLocallyZoomedGraphs_ = false;
    bool suppressSerials_ = false;
    FollowedDisks disks_;
    std::vector<DiskMenuViews> menuViewsPerDisk_;
    KVXNumberFormatter countFormatter_;
    // The process's notification centre, where the hot-plug notices arrive.
    KVXNotificationObservation equipment_;
};

}  // namespace vantrel
