#pragma once

// The volume item: the share of space used over the followed volumes
// (numbers) and their used and free amounts (two-line texts) in the strip; a
// menu with a section per volume: its name, used and free space and a
// capacity bar of the free share. Used space and its share are counted as df
// counts them: used / (used + free). A volume that is unmounted keeps its
// section, struck through with an empty bar, and is measured again when it
// is mounted.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "agent/KVXFollowedDevices.h"
#include "agent/KVXMonitorItem.h"
#include "foundation/KVXNotificationCenter.h"
#include "foundation/KVXNotificationObservation.h"

namespace vantrel {

class KVXFileSystemInstrument;
class KVXLevelIndicatorMenuView;
class KVXTextPairView;

class KVXVolumeMonitorItem : public KVXMonitorItem {
public:
    // Which figure of a volume counts as free.
    enum FreeDefinitionMode : int {
        FreeSpace = 0,
        FreeSpaceForOpportunisticUse = 1,
        FreeSpaceForImportantUse = 2,
    };

    // The rows of one volume's menu section.
    struct VolumeMenuViews {
        std::weak_ptr<KVXTextPairView> name;
        std::weak_ptr<KVXTextPairView> used;
        std::weak_ptr<KVXTextPairView> free;
        std::weak_ptr<KVXLevelIndicatorMenuView> level;
    };

    KVXVolumeMonitorItem();
    ~KVXVolumeMonitorItem() override;

    std::string_view className() const override { return "KVXVolumeMonitorItem"; }

    void customizeNewMenuBarCell(KVXMenuBarCell& cell) override;
    void updateInterfaceMenuBarMenuItems(bool menuBar, bool menuItems) override;
    void handleChangeOfUserDefaultWithKeyValue(const std::string& key, const KVXValue& value) override;
    void createMenuItemsInMenu(KVXMenu& menu) override;

    // Follows the volume holding the path with an instrument of its own, at
    // the end of the list. Ignored when empty; the same path may come twice.
    void addMonitoredPath(const std::string& path);
    // Stops following the first entry of the path; nothing when not followed.
    void removeMonitoredPath(const std::string& path);
    // Follows exactly the paths of the list (texts only), in its order.
    void setMonitoredPaths(const KVXArray& paths);

    // Mount and unmount notices of the workspace: "NSDevicePath" names the
    // mount point.
    void fileSystemDidMount(const KVXNotification& notification);
    void fileSystemDidUnmount(const KVXNotification& notification);
    // Marks the first followed entry of the path offline or back online.
    void updateOfflineStatusForMonitoredPath(bool offline, const std::string& path);

    int freeDefinitionMode() const { return freeDefinitionMode_; }
    // A mode outside 0 to 2, or one the system cannot measure, stores 0 (the
    // former with a log line). Rebuilds the menu when the mode changes.
    void setFreeDefinitionMode(int mode);

    const std::vector<std::string>& monitoredPaths() const { return volumes_.identifications(); }
    const std::vector<VolumeMenuViews>& menuViewsPerVolume() const { return menuViewsPerVolume_; }
    // The instrument of the followed entry at `index`, null outside the list.
    KVXFileSystemInstrument* fileSystemInstrumentAtIndex(std::size_t index) const;

    // The figure the mode counts as free; 0 for a mode outside 0 to 2.
    static std::uint64_t freeSpaceFromFileSystemInstrumentForMode(const KVXFileSystemInstrument& instrument, int mode);

    // A volume's figures as this item shows them: free is what the mode
    // counts as free, used what df counts as used (the blocks kept for the
    // superuser are not in use, whatever the mode); neither exceeds the total.
    struct Space {
        std::uint64_t free = 0;
        std::uint64_t total = 0;
        std::uint64_t used = 0;
        // free / (used + free): the complement of the used share as df gives
        // it, what the capacity bar shows; 0 when both are 0.
        double freeShare() const;
    };
    Space spaceOfVolumeAtIndex(std::size_t index) const;

private:
    using FollowedPaths = KVXFollowedDevices<std::shared_ptr<KVXFileSystemInstrument>>;
    // A path joined or left the list: new instruments, a new menu.
    void followedPathsDidChange();

    int freeDefinitionMode_ = FreeSpace;
    // Every entry of the list has an instrument of its own, which marks
    // itself offline while its volume is unmounted: the entry stays.
    FollowedPaths volumes_;
    std::vector<VolumeMenuViews> menuViewsPerVolume_;
    std::weak_ptr<KVXTextPairView> titleView_;
    // The workspace's centre, where mounts and unmounts are announced.
    KVXNotificationObservation workspace_;
};

}  // namespace vantrel
