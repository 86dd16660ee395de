#pragma once

// The network item: the combined incoming and outgoing throughput of the
// followed interfaces in the strip (two-line texts, graphs); a menu with the
// public addresses when asked for and a section per interface: its name, its
// IPv4 and IPv6 addresses (IPv6 flags as tool tips), a history graph, current
// and peak rates, packet rates and totals.
//
// The interface that carries the Internet connection is always shown, first:
// the item reads it from the network configuration store, and when it is not
// one the user chose it is added on its own and removed again when the
// connection moves elsewhere. Configuration changes come in bursts; the item
// acts once the system has been quiet for a few seconds, and waits longer
// while the new interface cannot be sampled yet. Chosen interfaces that do not
// exist wait in an offline set and come back, at the end of the list, when
// plugged in (retried once a second while the system configures them).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/KVXFollowedDevices.h"
#include "agent/KVXMonitorItem.h"
#include "foundation/KVXNotificationCenter.h"
#include "foundation/KVXNotificationObservation.h"
#include "foundation/KVXNumberFormatter.h"
#include "foundation/KVXRunLoop.h"
#include "instruments/KVXNetworkConfigurationStore.h"

namespace vantrel {

class KVXGraphMenuView;
class KVXMenuItem;
class KVXNetInterfaceInstrument;
class KVXTextPairView;
class KVXWANIPAddress;

class KVXNetMonitorItem : public KVXMonitorItem {
public:
    // Seconds: the first look at the Internet interface after creation, the
    // quiet time after the last change of a burst, the wait while the new
    // Internet interface cannot be sampled yet, the public-address refresh
    // after a handled change, and the pause between hot-plug attempts.
    static constexpr double kFirstInternetCheckDelay = 1.0;
    static constexpr double kSettlingDelay = 4.0;
    static constexpr double kNotReadyRetryDelay = 2.0;
    static constexpr double kWANRefreshDelay = 10.0;
    static constexpr double kHotPlugRetryDelay = 1.0;
    // Attempts after the first before a plugged-in interface is given up.
    static constexpr std::int64_t kHotPlugRetries = 14;
    // The rows of a section after its address rows and graph.
    static constexpr std::size_t kValueRowCount = 10;

    // The views of one interface's menu section.
    struct InterfaceMenuViews {
        std::weak_ptr<KVXTextPairView> title;
        std::vector<std::weak_ptr<KVXTextPairView>> ipv4Rows;
        std::vector<std::weak_ptr<KVXTextPairView>> ipv6Rows;
        std::shared_ptr<KVXGraphMenuView> graph;
        // "Incoming:", "Outgoing:", "Packets in/s:", "Packets out/s:", "Peak
        // value in:", "Peak value out:", then the totals "Received:", "Sent:",
        // "Packets received:", "Packets sent:".
        std::array<std::weak_ptr<KVXTextPairView>, kValueRowCount> rows;
    };

    // Opens a session with the network configuration store in force
    // (KVXSources) and looks for the Internet interface a second later.
    KVXNetMonitorItem();
    ~KVXNetMonitorItem() override;

    std::string_view className() const override { return "KVXNetMonitorItem"; }

    // False (no item) when the configuration store could not be opened.
    bool initWithCellConfiguration(const KVXArray& configuration) override;
    void customizeNewMenuBarCell(KVXMenuBarCell& cell) override;
    void updateInterfaceMenuBarMenuItems(bool menuBar, bool menuItems) override;
    void handleChangeOfUserDefaultWithKeyValue(const std::string& key, const KVXValue& value) override;
    void createMenuItemsInMenu(KVXMenu& menu) override;

    // Follows the interface when it exists (at the top or at the end of the
    // list) and gives true; else puts it in the offline set and gives false.
    // An empty name gives false; a followed one true, changing nothing.
    bool addInterfaceWithName(const std::string& name, bool atFirstPosition);
    // Stops following the interface, or forgets it in the offline set.
    void removeInterfaceWithName(const std::string& name);
    // Follows exactly the interfaces of the list, in its order, plus the
    // Internet interface at the top when the list lacks it. The offline set
    // starts anew (only absent interfaces of the list go there). Elements
    // that are not texts are skipped (one log line).
    void setMonitoredInterfaces(const KVXArray& names);

    // Whether counts of address rows (or public-address rows) differ from the
    // built menu; stores the new counts and, when `rebuild`, rebuilds.
    bool updateAddressLineCountsRebuildingMenuIfNeeded(bool rebuild);

    // The Internet interface as the store names it; none without a value.
    std::optional<std::string> deviceNameOfInternetInterface() const;
    // The store reports changed keys: handling waits for a quiet moment.
    void networkConfigurationDidChangeKeys(const std::vector<std::string>& keys);
    // Takes the new Internet interface in, or waits while it cannot be sampled.
    void handleNetworkConfigurationChange();
    // Shows the Internet interface first, and drops one the item added on
    // its own once the connection has moved elsewhere.
    void performCheckForDynamicInternetInstrumentation();

    // Public addresses: looked up only while shown.
    void setShowsWANAddress(bool shows);
    // Seconds between periodic refreshes; 0 stops them, a negative value is
    // ignored, a value below a minute is raised to a minute.
    void setWANAddressUpdateInterval(double seconds);
    void updateWANAddress();

    // Hot-plug notifications for network interfaces ("Type" "Net").
    void equipmentWasAdded(const KVXNotification& notification);
    void equipmentWasRemoved(const KVXNotification& notification);
    // Follows the plugged interfaces that waited for an address and have one now.
    void retryInterfacesWaitingForAddress();
    // One more attempt at an interface plugged in but not sampleable yet;
    // `earlierRetries` attempts were made after the first.
    void retryToAddChangingInterface(const std::string& name, std::int64_t earlierRetries);

    // Rates and peaks in bits instead of bytes when shown as bits.
    std::string displayTextForMemoryStatisticsValue(std::uint64_t bytes, bool usingTabStop) const;
    // The words of the IPv6 address flags, or "(standard operation)".
    static std::string localizedIPv6AddressModeDescriptionForFlags(std::int64_t flags);
    // The menu entry hosting a text-pair row the item made; null otherwise.
    KVXMenuItem* menuItemPresentingTextPairView(const KVXTextPairView* view) const;

    bool showsOpposedGraphs() const { return showsOpposedGraphs_; }
    void setShowsOpposedGraphs(bool shows) { showsOpposedGraphs_ = shows; }
    bool showsLocallyZoomedGraphs() const { return showsLocallyZoomedGraphs_; }
    void setShowsLocallyZoomedGraphs(bool shows) { showsLocallyZoomedGraphs_ = shows; }
    bool showsReadingsAsBits() const { return showsReadingsAsBits_; }
    void setShowsReadingsAsBits(bool shows) { showsReadingsAsBits_ = shows; }
    bool showsWANAddress() const { return showsWANAddress_; }
    std::uint8_t lineCountWAN() const { return lineCountWAN_; }
    KVXWANIPAddress* wanIPAddress() const { return wanIPAddress_.get(); }
    // The periodic refresh's interval; 0 without one.
    double wanUpdateInterval() const;
    bool hasPendingNetworkChange() const { return networkChangeEventTimer_ != nullptr; }

    const std::vector<std::string>& monitoredInterfaceNames() const { return interfaces_.identifications(); }
    std::set<std::string> offlineInterfaceNames() const { return interfaces_.offlineIdentifications(); }
    const std::optional<std::string>& internetDeviceName() const { return internetDeviceName_; }
    const std::optional<std::string>& dynamicallyAddedDevice() const { return dynamicallyAddedDevice_; }
    // Peak bytes per second since each interface was added, in list order.
    std::vector<std::uint64_t> inBytesMaxima() const { return interfaces_.slotValues(&InterfaceSlot::inBytesMaximum); }
    std::vector<std::uint64_t> outBytesMaxima() const {
        return interfaces_.slotValues(&InterfaceSlot::outBytesMaximum);
    }
    // Address rows per interface in the built menu, in list order.
    std::vector<std::size_t> lineCountsIPv4() const { return interfaces_.slotValues(&InterfaceSlot::lineCountIPv4); }
    std::vector<std::size_t> lineCountsIPv6() const { return interfaces_.slotValues(&InterfaceSlot::lineCountIPv6); }
    const std::vector<InterfaceMenuViews>& menuViewsPerInterface() const { return menuViewsPerInterface_; }
    const std::weak_ptr<KVXTextPairView>& wanTextPairView() const { return wanTextPairView_; }
    const std::weak_ptr<KVXTextPairView>& wanTextPairView2() const { return wanTextPairView2_; }
    // The instrument of the followed interface at `index`, null outside the list.
    KVXNetInterfaceInstrument* interfaceInstrumentAtIndex(std::size_t index) const;

private:
    // What an interface did in its last interval, per second, and in total.
    struct Reading {
        bool hasCurrent = false;
        bool hasAccumulated = false;
        std::uint64_t bytesIn = 0, bytesOut = 0, packetsIn = 0, packetsOut = 0;
        std::uint64_t totalBytesIn = 0, totalBytesOut = 0, totalPacketsIn = 0, totalPacketsOut = 0;
    };
    static Reading readingOf(const KVXNetInterfaceInstrument& instrument);

    // A followed interface: its instrument, its peaks since it was added and
    // the counts of its address rows in the built menu.
    struct InterfaceSlot {
        std::shared_ptr<KVXNetInterfaceInstrument> instrument;
        std::uint64_t inBytesMaximum = 0;
        std::uint64_t outBytesMaximum = 0;
        std::size_t lineCountIPv4 = 0;
        std::size_t lineCountIPv6 = 0;
    };
    using FollowedInterfaces = KVXFollowedDevices<InterfaceSlot>;
    // An interface joined or left the list: new instruments, a new menu.
    void followedInterfacesDidChange();

    void openConfigurationStore();
    void refreshWANRows(double& neededWidth);
    // The public address of the family; empty while unknown.
    std::string wanAddress(bool ipv6) const;
    void refreshSection(std::size_t index, const Reading& reading);
    void clearSection(std::size_t index);
    void scheduleRetry(const std::string& name, std::int64_t earlierRetries);

    bool showsOpposedGraphs_ = false;
    bool showsLocallyZoomedGraphs_ = false;
    bool showsReadingsAsBits_ = false;
    bool showsWANAddress_ = false;
    std::uint8_t lineCountWAN_ = 0;
    FollowedInterfaces interfaces_;
    std::vector<InterfaceMenuViews> menuViewsPerInterface_;
    // Rows the item made, by view, with the entry that hosts each.
    std::vector<std::pair<const KVXTextPairView*, std::weak_ptr<KVXMenuItem>>> menuItemsByTextPair_;
    KVXNumberFormatter countFormatter_;

    std::unique_ptr<KVXWANIPAddress> wanIPAddress_;
    std::unique_ptr<KVXTimer> wanUpdateTimer_;
    std::unique_ptr<KVXNetworkConfigurationStore::Session> store_;
    std::optional<std::string> internetDeviceName_;
    std::optional<std::string> dynamicallyAddedDevice_;
    std::unique_ptr<KVXTimer> networkChangeEventTimer_;
    // The not-ready line goes to the system log once per pending change.
    bool notReadyLogged_ = false;
    // Plugged interfaces that could not be followed after every retry (no
    // address yet: a cable plugged in later, slow DHCP, a Wi-Fi password):
    // tried again at each address change the kernel reports.
    std::set<std::string> waitingForAddress_;
    std::weak_ptr<KVXTextPairView> wanTextPairView_;
    std::weak_ptr<KVXTextPairView> wanTextPairView2_;

    std::shared_ptr<KVXRunLoop> runLoop_;
    // The process's notification centre, where the hot-plug notices arrive.
    KVXNotificationObservation equipment_;
    // Ends first: delayed calls that outlive the item do nothing.
    KVXLifetime lifetime_;
};

}  // namespace vantrel
