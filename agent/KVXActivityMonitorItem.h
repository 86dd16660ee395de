#pragma once

// The activity item: a light per chosen disk and network interface, four
// times a second: idle, reading or receiving, writing or sending, asleep. It
// lays its strip out itself from the chosen devices ("HD" and the disks'
// lights, "NET" and the interfaces' lights) and ignores stored cell codes.
// Its menu lists the devices. Chosen devices that are not attached wait
// offline, with their display style, and come back at the end of their group
// when plugged in.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agent/KVXFollowedDevices.h"
#include "agent/KVXMonitorItem.h"
#include "foundation/KVXNotificationCenter.h"
#include "foundation/KVXNotificationObservation.h"

namespace vantrel {

class KVXActivityInstrument;

class KVXActivityMonitorItem : public KVXMonitorItem {
public:
    static constexpr double kDefaultMonitoringInterval = 0.25;
    // Display styles of the lights, as KVXStateMenuBarCell draws them.
    static constexpr std::int64_t kMonochromeStyle = 0;
    static constexpr std::int64_t kSignalColorStyle = 1;

    KVXActivityMonitorItem();
    ~KVXActivityMonitorItem() override;

    static double defaultMonitoringInterval() { return kDefaultMonitoringInterval; }
    std::string_view className() const override { return "KVXActivityMonitorItem"; }

    // Always makes the item, starting with one empty text cell; stored codes
    // are logged and ignored.
    bool initWithCellConfiguration(const KVXArray& configuration) override;
    void handleChangeOfUserDefaultWithKeyValue(const std::string& key, const KVXValue& value) override;
    void updateInterfaceMenuBarMenuItems(bool menuBar, bool menuItems) override;
    void createMenuItemsInMenu(KVXMenu& menu) override;

    // Follows the disk at the end of the disk group when it is attached,
    // else records it offline with its style. Ignored when empty or already
    // followed.
    void addDiskWithIdentification(const std::string& identification, std::int64_t displayStyle);
    // Stops following the disk, or forgets it offline.
    void removeDiskWithIdentification(const std::string& identification);
    // The same for interfaces, by device name.
    void addInterfaceWithName(const std::string& name, std::int64_t displayStyle);
    void removeInterfaceWithName(const std::string& name);

    // Hot-plug notifications; each is written to the diagnostics log.
    void equipmentWasAdded(const KVXNotification& notification);
    void equipmentWasRemoved(const KVXNotification& notification);

    // Lays the strip out anew from the followed devices ("HD" and a light
    // per disk, then "NET" and a light per interface; one empty text cell
    // when nothing is followed) and rebuilds the menu; nothing while a
    // settings change is being applied.
    void autoconfigureMenu();

    bool usesUpDownNetworkMarkers() const { return usesUpDownNetworkMarkers_; }
    void setUsesUpDownNetworkMarkers(bool uses) { usesUpDownNetworkMarkers_ = uses; }
    bool isMonitoringDisks() const { return !followedDisks_.empty(); }
    bool isMonitoringNetworkInterfaces() const { return !followedInterfaces_.empty(); }
    // Read once at creation from the agent's own preferences.
    bool suppressesSerials() const { return suppressSerials_; }

    const std::vector<std::string>& monitoredDiskIdentifications() const { return followedDisks_.identifications(); }
    const std::map<std::string, std::int64_t>& offlineDiskIdentifications() const { return followedDisks_.offline(); }
    const std::vector<std::int64_t>& diskDisplayStyles() const { return followedDisks_.payloads(); }
    const std::vector<std::string>& monitoredInterfaceNames() const { return followedInterfaces_.identifications(); }
    const std::map<std::string, std::int64_t>& offlineInterfaceNames() const { return followedInterfaces_.offline(); }
    const std::vector<std::int64_t>& netDisplayStyles() const { return followedInterfaces_.payloads(); }

    // The strip position of disk `index`'s light, and of interface `index`'s.
    std::size_t cellIndexOfDisk(std::size_t index) const { return index + 1; }
    std::size_t cellIndexOfInterface(std::size_t index) const;

    // What the about and diagnostics entries do: ask the running agent's
    // controller to show its about window or diagnostics window.
    static std::function<void()> showAboutPanelAction();
    static std::function<void()> showDiagnosticsWindowAction();

private:
    // The localization key of what a light shows: a disk reads and writes,
    // an interface receives and sends.
    static std::string_view activityWord(bool disk, int state);
    // One group of followed devices, disks or interfaces: a light's
    // instrument per device, its display style kept while it is offline.
    using Group = KVXFollowedDevices<std::shared_ptr<KVXActivityInstrument>, std::int64_t>;
    Group& disks() { return followedDisks_; }
    Group& interfaces() { return followedInterfaces_; }

    // Replaces the group's devices by the list of {"Identification",
    // "TriState"} entries; the offline devices of the old list are forgotten.
    void replaceGroup(Group& group, const KVXArray& entries);
    // A device joined or left a group: the disks' instruments, then the
    // interfaces'; a new strip and menu.
    void followedDevicesDidChange();
    void equipmentChanged(const KVXNotification& notification, bool added);

    bool usesUpDownNetworkMarkers_ = false;
    bool cellUpdateInterlock_ = false;
    bool suppressSerials_ = false;
    Group followedDisks_;
    Group followedInterfaces_;
    // The process's notification centre, where the hot-plug notices arrive.
    KVXNotificationObservation equipment_;
};

}  // namespace vantrel
