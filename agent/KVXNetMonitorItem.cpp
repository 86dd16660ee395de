/*
 * The network monitor item follows a list of interfaces through interfaces_, which turns each
 * device name into a slot holding its interface instrument and calls followedInterfacesDidChange
 * whenever the list changes. Each tick, readingOf turns every instrument's statistics into
 * per-second rates and totals. The sums feed the strip and summary, and each interface feeds its
 * own graph and row section in a menu rebuilt whenever address line counts change. A
 * configuration-store session reports primary-interface changes, which are debounced and then used
 * to add the internet interface at the front of the list. Hot-plug notifications add or drop
 * interfaces with retries, and an optional WAN address is refreshed by its own timer. Every timer
 * and callback is tied to lifetime_.
 */
#include "agent/KVXNetMonitorItem.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "agent/KVXGraphMenuView.h"
#include "agent/KVXTextPairView.h"
#include "foundation/CDP.h"
#include "foundation/KVXApplicationDelegate.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXStringFormat.h"
#include "instruments/KVXEquipmentMonitor.h"
#include "instruments/KVXNetInterfaceInstrument.h"
#include "instruments/KVXNetworkConfigurationStore.h"
#include "instruments/KVXSources.h"
#include "instruments/KVXWANIPAddress.h"
#include "menubar/KVXColor.h"
#include "menubar/KVXFont.h"
#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXMenu.h"
#include "menubar/KVXMenuBarView.h"
#include "menubar/KVXTextMenuBarCell.h"

namespace vantrel {

namespace {
// The font size of bold title rows in the menu.
constexpr double kStandardFontSize = 14.0;

// Packet counts and rates are shown through this formatter, as whole numbers with a format width
// of 5.
KVXNumberFormatter makeCountFormatter() {
    KVXNumberFormatter formatter(KVXNumberFormatter::Style::Decimal);
    formatter.setFormatWidth(5);
    formatter.setMaximumFractionDigits(0);
    return formatter;
}

// The "ID" of a network interface's hot-plug notification; null for another
// kind of equipment or an ID that is no text.
const std::string* interfaceNameOf(const KVXNotification& notification) {
    const KVXValue* type = KVXFind(notification.userInfo, "Type");
    const KVXValue* identification = KVXFind(notification.userInfo, "ID");
    // The returned pointer points into the notification's userInfo, so callers copy the name
    // before the notification can go away.
    if (!type || !type->isString() || type->stringValue() != "Net") return nullptr;
    if (!identification || !identification->isString()) return nullptr;
    return &identification->stringValue();
}

// AMOUNT over SECONDS, rounded; 0 without elapsed time.
std::uint64_t ratePerSecond(std::uint64_t amount, double seconds) {
    // The negated comparison also rejects NaN and negative intervals, not only zero. Example: 3000
    // bytes over 1.5 s gives 2000.
    if (!(seconds > 0) || amount == 0) return 0;
    const double rate = std::round(static_cast<double>(amount) / seconds);
    // 2^64 is the first value past the uint64_t range. Rates at or above it, including infinity
    // from a tiny interval, saturate, because converting them would be undefined.
    if (!(rate < 18446744073709551616.0)) return UINT64_MAX;
    return static_cast<std::uint64_t>(rate);
}

// Example: UINT64_MAX - 1 plus 5 gives UINT64_MAX instead of wrapping round to 3.
std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

const char* yesNo(bool yes) { return yes ? "yes" : "no"; }
}  // namespace

// The slot factory builds each slot from the shared instrument for the device name. The second
// callback runs on any change to the followed list, so instruments and menu follow it.
KVXNetMonitorItem::KVXNetMonitorItem()
    : interfaces_(
          [](const std::string& name, std::monostate) {
              return FollowedInterfaces::slotWithInstrument(KVXNetInterfaceInstrument::instrumentForDeviceName(name));
          },
          [this](auto...) { followedInterfacesDidChange(); }),
      countFormatter_(makeCountFormatter()),
      runLoop_(KVXServices::current().runLoop),
      equipment_(KVXServices::current().notifications) {
    // Hot-plug notifications are observed before the store is opened, so a device added during
    // start-up is not missed.
    equipment_.observe(KVXEquipmentMonitor::kEquipmentWasAddedNotification,
                       [this](const KVXNotification& notification) { equipmentWasAdded(notification); });
    equipment_.observe(KVXEquipmentMonitor::kEquipmentWasRemovedNotification,
                       [this](const KVXNotification& notification) { equipmentWasRemoved(notification); });
    // Opened last, when every member its callbacks use exists; initWithCellConfiguration refuses
    // to build an item whose store did not open.
    openConfigurationStore();
}

// Notifications and timers are stopped first, so none of them can call into a half-destroyed item.
KVXNetMonitorItem::~KVXNetMonitorItem() {
    equipment_.end();
    if (wanUpdateTimer_) wanUpdateTimer_->invalidate();
    if (networkChangeEventTimer_) networkChangeEventTimer_->invalidate();
    // The announcements end with the session, before the members they use go.
    store_.reset();
}

void KVXNetMonitorItem::openConfigurationStore() {
    const auto& store = KVXSources::current().networkConfiguration;
    // The change callback goes through lifetime_.guard, so it does nothing once the item's
    // lifetime has ended.
    if (store && runLoop_)
        store_ = store->open(runLoop_, lifetime_.guard([this](const std::vector<std::string>& keys) {
            networkConfigurationDidChangeKeys(keys);
        }));
    if (!store_) {
        KVXLog::write(fmt::format("{}: could not open session with system configuration management (dynamic store)!\n",
                                  className()));
        return;
    }
    // Only the global IPv4 key is watched. A failed subscription is logged but not fatal, so the
    // item then never hears of primary-interface changes.
    if (!store_->setNotificationKeys({std::string(KVXNetworkConfigurationStore::kGlobalIPv4Key)}))
        KVXLog::write(fmt::format(
            "{}: WARNING: could not setup notification with dynamic System Configuration management!\n", className()));
    // The internet interface is read once now; after this, only settled change events update it.
    internetDeviceName_ = deviceNameOfInternetInterface();
    dynamicallyAddedDevice_.reset();
    networkChangeEventTimer_.reset();
    // The first check is delayed by kFirstInternetCheckDelay, so it runs once the settings have
    // set the followed list.
    runLoop_->performAfterDelay(kFirstInternetCheckDelay, lifetime_,
                                [this] { performCheckForDynamicInternetInstrumentation(); });
}

bool KVXNetMonitorItem::initWithCellConfiguration(const KVXArray& configuration) {
    // Without a store session no status item is created, and create() returns null for this kind.
    if (!store_) return false;
    return KVXMonitorItem::initWithCellConfiguration(configuration);
}

KVXNetInterfaceInstrument* KVXNetMonitorItem::interfaceInstrumentAtIndex(std::size_t index) const {
    // Null when the index is past the list or the slot holds no instrument.
    if (index >= interfaces_.size()) return nullptr;
    return interfaces_.slots()[index].instrument.get();
}

void KVXNetMonitorItem::followedInterfacesDidChange() {
    // Each slot's instrument is taken in slot order, which marks the instruments as changed for
    // the scheduler; the menu is then rebuilt so its sections match the new list.
    replaceMonitorInstruments(interfaces_.slotValues(&InterfaceSlot::instrument));
    rebuildMenu();
}

void KVXNetMonitorItem::customizeNewMenuBarCell(KVXMenuBarCell& cell) { customizeThroughputCell(cell, "NET"); }

void KVXNetMonitorItem::handleChangeOfUserDefaultWithKeyValue(const std::string& key, const KVXValue& value) {
    using Item = KVXNetMonitorItem;
    // Each route accepts only values of its setting's kind, through applySetting. Keys no route
    // takes, including the menu-bar configuration, go to the base handler.
    static constexpr std::array<SettingRoute<Item>, 6> kSettings{{
        {&KVXSettingsSchema::kMonitoredNetInterfaces,
         [](Item& item, const KVXValue& value) { item.setMonitoredInterfaces(value.arrayValue()); }},
        {&KVXSettingsSchema::kShowOpposedGraphs,
         [](Item& item, const KVXValue& value) { item.setShowsOpposedGraphs(value.boolValue()); }},
        {&KVXSettingsSchema::kShowLocallyZoomedGraphs,
         [](Item& item, const KVXValue& value) { item.setShowsLocallyZoomedGraphs(value.boolValue()); }},
        {&KVXSettingsSchema::kShowReadingsAsBits,
         [](Item& item, const KVXValue& value) { item.setShowsReadingsAsBits(value.boolValue()); }},
        {&KVXSettingsSchema::kShouldGetWANAddress,
         [](Item& item, const KVXValue& value) { item.setShowsWANAddress(value.boolValue()); }},
        {&KVXSettingsSchema::kWANUpdateInterval,
         [](Item& item, const KVXValue& value) { item.setWANAddressUpdateInterval(value.doubleValue()); }},
    }};
    if (!applySetting(*this, kSettings, key, value)) KVXMonitorItem::handleChangeOfUserDefaultWithKeyValue(key, value);
}

void KVXNetMonitorItem::setMonitoredInterfaces(const KVXArray& names) {
    std::vector<FollowedInterfaces::Entry> entries;
    std::set<std::string> wanted;
    std::size_t skipped = 0;
    // Elements that are not text are counted and reported in one rate-limited line instead of
    // being followed.
    for (const KVXValue& name : names) {
        if (!name.isString()) {
            ++skipped;
            continue;
        }
        entries.push_back({name.stringValue()});
        wanted.insert(name.stringValue());
    }
    interfaces_.setFollowedDevices(entries);
    if (skipped > 0)
        KVXLog::writeLimited(
            "KVXNetMonitorItem: interface list with other elements than names",
            fmt::format("{}: skipped {} element(s) of the interface list that are no names.\n", className(), skipped));
    // The item's own addition was removed with the rest; it comes back first.
    dynamicallyAddedDevice_.reset();
    // The internet interface comes back at the front only when the user's list does not already
    // name it. If the add fails, nothing is recorded as added. Example: list ["en1"] with internet
    // interface en0 gives en0 first, recorded as this item's own addition.
    if (internetDeviceName_ && !wanted.count(*internetDeviceName_) && addInterfaceWithName(*internetDeviceName_, true))
        dynamicallyAddedDevice_ = internetDeviceName_;
}

bool KVXNetMonitorItem::addInterfaceWithName(const std::string& name, bool atFirstPosition) {
    // True only when the device is being followed after the add, which requires an instrument for
    // it.
    return FollowedInterfaces::isFollowing(interfaces_.addDeviceWithIdentification(
        name, {}, atFirstPosition ? FollowedInterfaces::Position::AtFront : FollowedInterfaces::Position::AtEnd));
}

void KVXNetMonitorItem::removeInterfaceWithName(const std::string& name) {
    interfaces_.removeDeviceWithIdentification(name);
}

std::string KVXNetMonitorItem::displayTextForMemoryStatisticsValue(std::uint64_t bytes, bool usingTabStop) const {
    // A bits reading is chosen by the setting, and applies everywhere amounts are shown as text.
    return showsReadingsAsBits_ ? CDP::displayTextAsBitsForMemorySizeUsingTabStopForUnitSeparation(bytes, usingTabStop)
                                : CDP::displayTextForMemorySizeUsingTabStopForUnitSeparation(bytes, usingTabStop);
}

std::string KVXNetMonitorItem::localizedIPv6AddressModeDescriptionForFlags(std::int64_t flags) {
    static constexpr std::pair<std::int64_t, const char*> kWords[] = {
        {0x1, "anycast"},     {0x2, "tentative"}, {0x200, "optimistic"}, {0x4, "duplicated"}, {0x8, "detached"},
        {0x10, "deprecated"}, {0x40, "autoconf"}, {0x80, "temporary"},   {0x100, "dynamic"},  {0x400, "secured"},
    };
    // Each set bit found in the table adds its localized word, in table order, joined by ", ".
    // Example: 0x41 gives "anycast, autoconf". Bits outside the table are ignored, and with no
    // known bit the result is "(standard operation)".
    std::string text;
    for (const auto& [bit, word] : kWords) {
        if (!(flags & bit)) continue;
        if (!text.empty()) text += ", ";
        text += localized(word);
    }
    return text.empty() ? localized("(standard operation)") : text;
}

KVXMenuItem* KVXNetMonitorItem::menuItemPresentingTextPairView(const KVXTextPairView* view) const {
    if (!view) return nullptr;
    // A linear search of the pairs recorded at menu build. The entry is held weakly, so a row
    // whose menu item is gone gives null.
    for (const auto& [row, entry] : menuItemsByTextPair_)
        if (row == view) return entry.lock().get();
    return nullptr;
}

bool KVXNetMonitorItem::updateAddressLineCountsRebuildingMenuIfNeeded(bool rebuild) {
    bool changed = false;
    for (std::size_t i = 0; i < interfaces_.size(); ++i) {
        InterfaceSlot& slot = interfaces_.slotAt(i);
        if (!slot.instrument) continue;
        // IPv4 always has at least one line, so a "-" row can be shown; IPv6 may have none.
        const std::size_t v4 = std::max<std::size_t>(1, slot.instrument->readableIPv4Addresses().size());
        const std::size_t v6 = slot.instrument->readableIPv6Addresses().size();
        if (v4 != slot.lineCountIPv4) slot.lineCountIPv4 = v4, changed = true;
        if (v6 != slot.lineCountIPv6) slot.lineCountIPv6 = v6, changed = true;
    }
    std::uint8_t wan = 0;
    if (showsWANAddress_) {
        // WAN lines: 0 while hidden, 2 when both an IPv4 and an IPv6 address are known, 1
        // otherwise.
        wan = !wanAddress(false).empty() && !wanAddress(true).empty() ? 2 : 1;
    }
    if (wan != lineCountWAN_) lineCountWAN_ = wan, changed = true;
    // The return value tells the caller that the line counts changed; with rebuild true, the menu
    // has then also been rebuilt and refreshed.
    if (rebuild && changed) rebuildMenu();
    return changed;
}

void KVXNetMonitorItem::createMenuItemsInMenu(KVXMenu& menu) {
    // The old rows leave with the removed menu items, so the records are emptied before new rows
    // are made.
    menuItemsByTextPair_.clear();
    menuViewsPerInterface_.clear();
    // Counts are refreshed without rebuilding, because rebuildMenu calls this method and a rebuild
    // here would recurse.
    updateAddressLineCountsRebuildingMenuIfNeeded(false);

    // Every row is recorded with its entry, for the tool tips of IPv6 rows.
    auto row = [&](std::optional<std::string> left, std::optional<std::string> right = std::nullopt) {
        auto view = addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(left, right, &menu);
        // The row's menu item is the one just appended, so the last entry of the item array is
        // paired with the view.
        if (view && !menu.itemArray().empty()) menuItemsByTextPair_.emplace_back(view.get(), menu.itemArray().back());
        return view;
    };
    auto bold = [](const std::shared_ptr<KVXTextPairView>& view) {
        view->setLeftFont(KVXFont::boldSystemFontOfSize(kStandardFontSize));
        view->setLeftColor(KVXColor::systemColor(KVXSystemColor::Text));
    };

    bold(row(localized("Network Interfaces")));
    // A second WAN row is made only for dual stack; the first shows IPv4, or IPv6 when only that
    // is known.
    if (showsWANAddress_) {
        menu.addItem(KVXMenuItem::separatorItem());
        wanTextPairView_ = row(localized(lineCountWAN_ < 2 ? "WAN Address:" : "WAN Addresses (Dual Stack):"));
        wanTextPairView2_.reset();
        if (lineCountWAN_ >= 2) wanTextPairView2_ = row(std::nullopt);
        menu.addItem(KVXMenuItem::separatorItem());
    } else {
        wanTextPairView_.reset();
        wanTextPairView2_.reset();
    }

    // Row order fixes the indices of views.rows: rate rows 0 to 5, totals 6 to 9, which
    // refreshSection's value list follows.
    static constexpr const char* kRateRows[] = {
        "Incoming:", "Outgoing:", "Packets in/s:", "Packets out/s:", "Peak value in:", "Peak value out:"};
    static constexpr const char* kTotalRows[] = {"Received:", "Sent:", "Packets received:", "Packets sent:"};
    for (std::size_t i = 0; i < interfaces_.size(); ++i) {
        const InterfaceSlot& slot = interfaces_.slots()[i];
        const KVXNetInterfaceInstrument* instrument = slot.instrument.get();
        InterfaceMenuViews views;
        const std::string& device = interfaces_.identifications()[i];
        const std::optional<std::string> shownName = instrument ? instrument->localizedName() : std::nullopt;
        // At build time the title always has the form "name (device)", with the device standing in
        // for a missing name; refreshSection shortens it when the two are the same.
        auto title = row(KVXStringFormat::format(localized("%@ (%@)"), {shownName ? *shownName : device, device}));
        bold(title);
        views.title = title;

        const std::vector<std::string> v4 =
            instrument ? instrument->readableIPv4Addresses() : std::vector<std::string>{};
        const std::vector<std::string> v6 =
            instrument ? instrument->readableIPv6Addresses() : std::vector<std::string>{};
        // One row per counted line. Only the first row is labelled, and it shows "-" when there is
        // no address; extra rows start blank.
        for (std::size_t n = 0; n < slot.lineCountIPv4; ++n)
            views.ipv4Rows.push_back(row(n == 0 ? std::optional<std::string>(localized("IPv4:")) : std::nullopt,
                                         n < v4.size() ? v4[n] : (n == 0 ? "-" : "")));
        for (std::size_t n = 0; n < slot.lineCountIPv6; ++n)
            views.ipv6Rows.push_back(row(n == 0 ? std::optional<std::string>(localized("IPv6:")) : std::nullopt,
                                         n < v6.size() ? v6[n] : ""));

        // The menu graph has the same 30-sample, two-series layout as the strip graphs and keeps
        // its own history per interface.
        views.graph = std::make_shared<KVXGraphMenuView>(KVXRect(0, 0, 100, 40));
        views.graph->setWidthSizable(true);
        views.graph->setHorizontalOffsets(20);
        views.graph->setCapacity(30);
        views.graph->setUsesSecondaryGraph(true);
        menu.addItem(KVXMenuItem::itemWithView(views.graph));

        std::size_t r = 0;
        for (const char* label : kRateRows) views.rows[r++] = row(localized(label));
        menu.addItem(KVXMenuItem::separatorItem());
        for (const char* label : kTotalRows) views.rows[r++] = row(localized(label));
        menu.addItem(KVXMenuItem::separatorItem());
        menuViewsPerInterface_.push_back(std::move(views));
    }
    // The base's Preferences item closes the menu, after all interface sections.
    KVXMonitorItem::createMenuItemsInMenu(menu);
}

KVXNetMonitorItem::Reading KVXNetMonitorItem::readingOf(const KVXNetInterfaceInstrument& instrument) {
    Reading reading;
    KVXNetInterfaceStatistics statistics{};
    // Rates are only filled when current statistics exist; totals are read separately, so a
    // reading can have either set without the other.
    if (instrument.getCurrentStatistics(&statistics)) {
        // Timers fire late at times: the amounts are per measured interval.
        const double seconds = instrument.timeIntervalBetweenSamples();
        reading.hasCurrent = true;
        reading.bytesIn = ratePerSecond(statistics.bytesReceived, seconds);
        reading.bytesOut = ratePerSecond(statistics.bytesSent, seconds);
        reading.packetsIn = ratePerSecond(statistics.packetsReceived, seconds);
        reading.packetsOut = ratePerSecond(statistics.packetsSent, seconds);
    }
    // The same statistics buffer is reused, and this call overwrites the current values, which
    // were already copied.
    if (instrument.getAccumulatedStatistics(&statistics)) {
        reading.hasAccumulated = true;
        reading.totalBytesIn = statistics.bytesReceived;
        reading.totalBytesOut = statistics.bytesSent;
        reading.totalPacketsIn = statistics.packetsReceived;
        reading.totalPacketsOut = statistics.packetsSent;
    }
    return reading;
}

void KVXNetMonitorItem::updateInterfaceMenuBarMenuItems(bool menuBar, bool menuItems) {
    const std::size_t count = interfaces_.size();
    std::vector<Reading> readings(count);
    // Slots without an instrument keep a default Reading whose flags are both false.
    for (std::size_t i = 0; i < count; ++i)
        if (const KVXNetInterfaceInstrument* instrument = interfaceInstrumentAtIndex(i))
            readings[i] = readingOf(*instrument);

    // A new sample: peaks, the strip and the menu's graphs. A rebuilt or
    // opened menu only refreshes its rows (menuBar false).
    if (menuBar) {
        // Peaks are only raised from readings with current statistics, and the sums saturate
        // instead of wrapping.
        std::uint64_t sumIn = 0, sumOut = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (!readings[i].hasCurrent) continue;
            InterfaceSlot& slot = interfaces_.slotAt(i);
            slot.inBytesMaximum = std::max(slot.inBytesMaximum, readings[i].bytesIn);
            slot.outBytesMaximum = std::max(slot.outBytesMaximum, readings[i].bytesOut);
            sumIn = saturatingSum(sumIn, readings[i].bytesIn);
            sumOut = saturatingSum(sumOut, readings[i].bytesOut);
        }
        // The summary value is in plus out in compact form, with no level; the tool tip shows each
        // direction.
        setItemSummary(
            "NET", compactAmount(saturatingSum(sumIn, sumOut)), std::nullopt, "Network: %@/s received, %@/s sent",
            {displayTextForMemoryStatisticsValue(sumIn, false), displayTextForMemoryStatisticsValue(sumOut, false)});
        if (menuBarView()) {
            forEachCell({.text =
                             [&](KVXTextMenuBarCell& text) {
                                 // Only two-line text cells show the two directions here; other
                                 // text cells keep their label.
                                 if (text.textStyle() != KVXTextMenuBarCell::TwoLines) return;
                                 text.setTabStopsForLabelMaximumStringNumberMaximumString("W:", " 999.9");
                                 text.setStringValue(KVXStringFormat::format(
                                     localized("\tI:\t%@/s"), {displayTextForMemoryStatisticsValue(sumIn, true)}));
                                 text.setSecondaryStringValue(KVXStringFormat::format(
                                     localized("\tO:\t%@/s"), {displayTextForMemoryStatisticsValue(sumOut, true)}));
                             },
                         .graph =
                             [&](KVXGraphMenuBarCell& graph) {
                                 graph.setShowsOpposedGraphs(showsOpposedGraphs_);
                                 graph.setZoomsLocally(showsLocallyZoomedGraphs_);
                                 // Strip graphs get the summed traffic of all interfaces, inbound
                                 // as the main series and outbound as the second.
                                 graph.addNewValueSecondaryValue(static_cast<double>(sumIn),
                                                                 static_cast<double>(sumOut));
                             }});
            // The view is redrawn once after every cell has its new value.
            menuBarView()->refreshCells();
        }
        // The menu's graphs keep their history whether or not the menu is open.
        for (std::size_t i = 0; i < std::min(count, menuViewsPerInterface_.size()); ++i)
            if (menuViewsPerInterface_[i].graph)
                menuViewsPerInterface_[i].graph->addNewValueSecondaryValue(static_cast<double>(readings[i].bytesIn),
                                                                           static_cast<double>(readings[i].bytesOut));
    }

    // Rows are only written while the menu is open and the caller asked for them.
    if (!menuItems || !isMenuVisible()) return;
    // New or lost addresses: the rebuilt menu refreshes itself.
    if (updateAddressLineCountsRebuildingMenuIfNeeded(true)) return;
    // Grows to the widest row seen across the WAN rows and all sections, then sets the menu's
    // width.
    double neededWidth = 0;
    refreshWANRows(neededWidth);
    for (std::size_t i = 0; i < std::min(count, menuViewsPerInterface_.size()); ++i) {
        // A section is filled only when both rates and totals were read; otherwise it is shown as
        // down.
        if (readings[i].hasCurrent && readings[i].hasAccumulated)
            refreshSection(i, readings[i]);
        else
            clearSection(i);
        const InterfaceMenuViews& views = menuViewsPerInterface_[i];
        neededWidth = widestRow({views.title}, neededWidth);
        neededWidth = widestRow(views.ipv4Rows, neededWidth);
        neededWidth = widestRow(views.ipv6Rows, neededWidth);
        neededWidth = widestRow(views.rows, neededWidth);
    }
    adjustMenuWidthForNeededWidth(neededWidth);
}

void KVXNetMonitorItem::refreshWANRows(double& neededWidth) {
    // With WAN display off, the rows are not there and the width is left unchanged.
    if (!showsWANAddress_) return;
    const std::string v4 = wanAddress(false);
    const std::string v6 = wanAddress(true);
    auto second = wanTextPairView2_.lock();
    if (second) second->setRightStringValue(v6);
    auto first = wanTextPairView_.lock();
    // The first row prefers IPv4, then IPv6, then "-"; the second row, present only for dual
    // stack, always shows IPv6.
    if (first) first->setRightStringValue(!v4.empty() ? v4 : !v6.empty() ? v6 : "-");
    neededWidth = widestRow({wanTextPairView_, wanTextPairView2_}, neededWidth);
}

void KVXNetMonitorItem::refreshSection(std::size_t index, const Reading& reading) {
    // Only reached when hasCurrent was set, which readingOf does only for an instrument present at
    // this index, so the pointer is not null here.
    const KVXNetInterfaceInstrument& instrument = *interfaceInstrumentAtIndex(index);
    InterfaceMenuViews& views = menuViewsPerInterface_[index];
    const std::string& device = interfaces_.identifications()[index];

    if (auto title = views.title.lock()) {
        const std::optional<std::string> shownName = instrument.localizedName();
        // The device name stands alone when there is no localized name or it is the same; the
        // internet mark is added only to the current internet interface.
        std::string text = !shownName || *shownName == device
                               ? device
                               : KVXStringFormat::format(localized("%@ (%@)"), {*shownName, device});
        if (internetDeviceName_ && *internetDeviceName_ == device)
            text += KVXStringFormat::format(localized(" %C Internet"), {"\u2194"});
        title->setLeftStringValue(std::move(text));
    }

    const std::vector<std::string> v4 = instrument.readableIPv4Addresses();
    for (std::size_t n = 0; n < views.ipv4Rows.size(); ++n)
        if (auto view = views.ipv4Rows[n].lock()) view->setRightStringValue(n < v4.size() ? v4[n] : n == 0 ? "-" : "");

    const std::vector<std::string> v6 = instrument.readableIPv6Addresses();
    const auto flags = instrument.correspondingIPv6AddressFlags();
    // IPv6 rows and their tool tips are only written when there is exactly one flag value per
    // address; otherwise the rows keep their earlier text.
    if (!v6.empty() && v6.size() == flags.size()) {
        for (std::size_t n = 0; n < views.ipv6Rows.size() && n < v6.size(); ++n) {
            auto view = views.ipv6Rows[n].lock();
            if (!view) continue;
            view->setRightStringValue(v6[n]);
            if (KVXMenuItem* entry = menuItemPresentingTextPairView(view.get()))
                entry->setToolTip(KVXStringFormat::format(
                    localized("%@: %@"), {v6[n], localizedIPv6AddressModeDescriptionForFlags(flags[n])}));
        }
    }

    // The graph settings are applied here, so they take effect in the menu graphs the next time
    // the menu is refreshed while open.
    if (views.graph) {
        views.graph->setShowsOpposedGraphs(showsOpposedGraphs_);
        views.graph->setZoomsLocally(showsLocallyZoomedGraphs_);
    }
    const std::string rateFormat = localized("%@/s");
    auto perSecond = [&](std::uint64_t bytes) {
        return KVXStringFormat::format(rateFormat, {displayTextForMemoryStatisticsValue(bytes, false)});
    };
    auto counted = [&](std::uint64_t value) { return countFormatter_.stringFromNumber(static_cast<double>(value)); };
    // The order must match kRateRows followed by kTotalRows; peaks come from the slot, not from
    // this reading.
    const std::string values[kValueRowCount] = {
        perSecond(reading.bytesIn),
        perSecond(reading.bytesOut),
        counted(reading.packetsIn),
        counted(reading.packetsOut),
        perSecond(interfaces_.slots()[index].inBytesMaximum),
        perSecond(interfaces_.slots()[index].outBytesMaximum),
        CDP::displayTextForMemorySize(reading.totalBytesIn),
        CDP::displayTextForMemorySize(reading.totalBytesOut),
        counted(reading.totalPacketsIn),
        counted(reading.totalPacketsOut),
    };
    for (std::size_t r = 0; r < kValueRowCount; ++r)
        if (auto view = views.rows[r].lock()) view->setRightStringValue(values[r]);
}

void KVXNetMonitorItem::clearSection(std::size_t index) {
    InterfaceMenuViews& views = menuViewsPerInterface_[index];
    // The title becomes "device - down", and every value row, including the address rows, is
    // blanked; the graph keeps its history.
    if (auto title = views.title.lock())
        title->setLeftStringValue(
            KVXStringFormat::format(localized("%@ - down"), {interfaces_.identifications()[index]}));
    for (const auto* rows : {&views.ipv4Rows, &views.ipv6Rows})
        for (const auto& row : *rows)
            if (auto view = row.lock()) view->setRightStringValue("");
    for (const auto& row : views.rows)
        if (auto view = row.lock()) view->setRightStringValue("");
}

// Configuration changes.

std::optional<std::string> KVXNetMonitorItem::deviceNameOfInternetInterface() const {
    // Null when the store is closed, the global IPv4 value is not a dictionary, or its primary
    // interface entry is missing or not text.
    if (!store_) return std::nullopt;
    const KVXValue value = store_->copyValue(KVXNetworkConfigurationStore::kGlobalIPv4Key);
    if (!value.isDictionary()) return std::nullopt;
    const KVXValue* primary = KVXFind(value.dictionaryValue(), KVXNetworkConfigurationStore::kPrimaryInterfaceKey);
    if (!primary || !primary->isString()) return std::nullopt;
    return primary->stringValue();
}

void KVXNetMonitorItem::networkConfigurationDidChangeKeys(const std::vector<std::string>& keys) {
    std::string list;
    // Changed keys are excerpted before they are joined into the diagnostic line.
    for (const std::string& key : keys) list += (list.empty() ? "" : ", ") + KVXLog::excerpt(key);
    writeDiagnostic(fmt::format("{}: system is registering a network address change: ({})\n", className(), list));
    if (!runLoop_) return;
    // Each change restarts the settling timer, so only the last change of a burst runs the
    // handler, kSettlingDelay after it; a restart is logged each time.
    const bool pending = networkChangeEventTimer_ != nullptr;
    // A burst of changes is handled once, when it has been quiet for a while.
    if (pending) networkChangeEventTimer_->invalidate();
    networkChangeEventTimer_ =
        runLoop_->scheduledTimer(kSettlingDelay, false, 0, lifetime_, [this] { handleNetworkConfigurationChange(); });
    if (pending) KVXLog::write("Frequent network configuration changes detected. Waiting for system to settle.\n");
}

void KVXNetMonitorItem::handleNetworkConfigurationChange() {
    writeDiagnostic("Processing network configuration change.\n");
    const std::optional<std::string> name = deviceNameOfInternetInterface();
    // A primary interface without an instrument gets one fresh sample of all interfaces before it
    // is treated as not ready.
    if (name && !name->empty() && !KVXNetInterfaceInstrument::instrumentForDeviceName(*name)) {
        KVXNetInterfaceInstrument::collectNewSampleForAllActiveInterfaces();
        if (!KVXNetInterfaceInstrument::instrumentForDeviceName(*name)) {
            const std::string shown = KVXLog::excerpt(*name);
            writeDiagnostic(
                fmt::format(">>> System is not ready yet to collect networt statistics for interface '{}'.\n", shown));
            // Retries come every two seconds for as long as it takes: the
            // system log hears of them once per change.
            if (!notReadyLogged_)
                KVXLog::write(
                    fmt::format("System is not ready yet to collect network statistics for interface "
                                "'{}'. Assuming still pending configuration change. Waiting for system "
                                "to settle.\n",
                                shown));
            notReadyLogged_ = true;
            if (networkChangeEventTimer_) networkChangeEventTimer_->invalidate();
            // The handler is re-armed after kNotReadyRetryDelay and returns without taking the new
            // name, so the previous internet interface stays in use meanwhile.
            networkChangeEventTimer_ = runLoop_->scheduledTimer(kNotReadyRetryDelay, false, 0, lifetime_,
                                                                [this] { handleNetworkConfigurationChange(); });
            return;
        }
    }
    // No primary interface at all counts as losing every interface and is logged as a warning; the
    // empty state still goes on below.
    if (!name) {
        writeDiagnostic(">>> System reports a loss of all network interfaces.\n");
        KVXLog::write("WARNING: System reports to have lost all network interfaces.\n");
    }
    // The new name is taken before the waiting and dynamic checks, which both read it.
    internetDeviceName_ = name;
    retryInterfacesWaitingForAddress();
    performCheckForDynamicInternetInstrumentation();
    // The WAN address is refreshed after kWANRefreshDelay, so the new route can be used first.
    runLoop_->performAfterDelay(kWANRefreshDelay, lifetime_, [this] { updateWANAddress(); });
    if (networkChangeEventTimer_) networkChangeEventTimer_->invalidate();
    networkChangeEventTimer_.reset();
    // Reset so that the next not-ready state of a later change is logged again.
    notReadyLogged_ = false;
}

void KVXNetMonitorItem::performCheckForDynamicInternetInstrumentation() {
    // This item's own addition is dropped once it is no longer the internet interface.
    if (dynamicallyAddedDevice_ && dynamicallyAddedDevice_ != internetDeviceName_) {
        const std::string added = *dynamicallyAddedDevice_;
        dynamicallyAddedDevice_.reset();
        removeInterfaceWithName(added);
    }
    if (!internetDeviceName_ || internetDeviceName_->empty()) return;
    // No work when the internet interface is already this item's addition or is followed for the
    // user.
    if (dynamicallyAddedDevice_ == internetDeviceName_ || interfaces_.isFollowed(*internetDeviceName_)) return;
    const std::string name = *internetDeviceName_;
    // Read before the add, because the add may change whether the name counts as offline.
    const bool wanted = interfaces_.isOffline(name);
    if (addInterfaceWithName(name, true))
        dynamicallyAddedDevice_ = name;
    else if (!wanted)
        // Not the user's choice: plugging it in later must not make it one.
        interfaces_.removeDeviceWithIdentification(name);
}

// Public addresses.

void KVXNetMonitorItem::setShowsWANAddress(bool shows) {
    // Unchanged settings do nothing. Turning the display on makes a fresh address object, and
    // turning it off drops it; the menu is rebuilt to add or remove the WAN rows.
    if (shows == showsWANAddress_) return;
    showsWANAddress_ = shows;
    wanIPAddress_.reset();
    if (shows) wanIPAddress_ = std::make_unique<KVXWANIPAddress>();
    rebuildMenu();
}

double KVXNetMonitorItem::wanUpdateInterval() const {
    // 0 when no timer is running, which is also how a disabled periodic update reads back.
    return wanUpdateTimer_ && wanUpdateTimer_->isValid() ? wanUpdateTimer_->timeInterval() : 0;
}

std::string KVXNetMonitorItem::wanAddress(bool ipv6) const {
    if (!wanIPAddress_) return {};
    // Empty when WAN display is off or the address is not known yet.
    return (ipv6 ? wanIPAddress_->addressStringIPv6() : wanIPAddress_->addressStringIPv4()).value_or("");
}

void KVXNetMonitorItem::setWANAddressUpdateInterval(double requested) {
    // Raised to the shortest period the reflectors are asked at (with a log
    // line); negative: ignored.
    const double seconds = KVXWANIPAddress::permittedUpdateInterval(requested);
    if (seconds < 0) return;
    // The old timer is always stopped first; 0 leaves no periodic update, and any other permitted
    // value starts a repeating timer.
    if (wanUpdateTimer_) wanUpdateTimer_->invalidate();
    wanUpdateTimer_.reset();
    if (seconds == 0) return;
    wanUpdateTimer_ = runLoop_->scheduledTimer(seconds, true, 0, lifetime_, [this] { updateWANAddress(); });
}

void KVXNetMonitorItem::updateWANAddress() {
    // Does nothing while WAN display is off, which covers timers still scheduled after it was
    // switched off.
    if (wanIPAddress_) wanIPAddress_->update();
}

// Hot-plugged interfaces.

void KVXNetMonitorItem::equipmentWasAdded(const KVXNotification& notification) {
    const std::string* found = interfaceNameOf(notification);
    // Notifications for other kinds of equipment, or without a text ID, are ignored.
    if (!found) return;
    const std::string name = *found;
    const std::string shown = KVXLog::excerpt(name);
    writeDiagnostic(fmt::format("{}: equipment with ID '{}' was added.\n", className(), shown));
    // Only names already in the offline set of followed interfaces are taken up; other hot-plugged
    // interfaces are not followed.
    if (!interfaces_.isOffline(name)) {
        writeDiagnostic(
            fmt::format(">>> ignored because '{}' was not in the set of monitored offline objects.\n", shown));
        return;
    }
    // The table may predate the interface; it is read again unless it is fresh.
    KVXNetInterfaceInstrument::collectNewSampleForAllActiveInterfaces();
    const bool ok = FollowedInterfaces::isFollowing(interfaces_.deviceWasPluggedIn(name));
    writeDiagnostic(fmt::format(">>> now monitoring '{}', instrumentation successful: {}\n", shown, yesNo(ok)));
    // A failed first attempt starts the retry chain with no earlier retries.
    if (!ok) scheduleRetry(name, 0);
}

void KVXNetMonitorItem::scheduleRetry(const std::string& name, std::int64_t earlierRetries) {
    if (!runLoop_) return;
    // The name is copied into the callback, and the lifetime_ guard drops it if the item is gone.
    runLoop_->performAfterDelay(kHotPlugRetryDelay, lifetime_,
                                [this, name, earlierRetries] { retryToAddChangingInterface(name, earlierRetries); });
}

void KVXNetMonitorItem::retryToAddChangingInterface(const std::string& name, std::int64_t earlierRetries) {
    const std::string shown = KVXLog::excerpt(name);
    // The plug-in itself counts as attempt 1, so retries are logged from 2: earlierRetries 0 logs
    // attempt 2. After kHotPlugRetries retries, the name waits for an address change.
    if (earlierRetries < kHotPlugRetries) {
        // Nothing else may read the table meanwhile (the item may follow no
        // interface at all): read it for the attempt.
        KVXNetInterfaceInstrument::collectNewSampleForAllActiveInterfaces();
        // Retries add at the end of the list, unlike the internet interface, which goes to the
        // front.
        const bool ok = addInterfaceWithName(name, false);
        writeDiagnostic(fmt::format(">>> attempt {} to instrument interface '{}', instrumentation successful: {}\n",
                                    earlierRetries + 2, shown, yesNo(ok)));
        if (!ok) scheduleRetry(name, earlierRetries + 1);
        return;
    }
    const std::string line = fmt::format(
        "Could not successfully instrument added network interface '{}' for monitoring. The interface may have been "
        "removed before the OS could configure it.\n",
        shown);
    KVXLog::write(line);
    writeDiagnostic(line);
    // It may simply have no address yet: the next address change the kernel
    // reports tries it again, however late.
    waitingForAddress_.insert(name);
    writeDiagnostic(fmt::format(">>> '{}' is tried again at the next address change.\n", shown));
}

void KVXNetMonitorItem::retryInterfacesWaitingForAddress() {
    // No fresh sample is taken when nothing is waiting.
    if (waitingForAddress_.empty()) return;
    KVXNetInterfaceInstrument::collectNewSampleForAllActiveInterfaces();
    for (auto it = waitingForAddress_.begin(); it != waitingForAddress_.end();) {
        // An entry leaves the waiting set once its name is no longer offline or the add succeeds;
        // the rest wait for the next change.
        if (!interfaces_.isOffline(*it) || addInterfaceWithName(*it, false)) {
            writeDiagnostic(fmt::format(">>> now monitoring '{}' after an address change.\n", KVXLog::excerpt(*it)));
            it = waitingForAddress_.erase(it);
        } else {
            ++it;
        }
    }
}

void KVXNetMonitorItem::equipmentWasRemoved(const KVXNotification& notification) {
    const std::string* found = interfaceNameOf(notification);
    if (!found) return;
    const std::string name = *found;
    const std::string shown = KVXLog::excerpt(name);
    writeDiagnostic(fmt::format("{}: equipment with ID '{}' was removed.\n", className(), shown));
    // A removed device stops waiting for an address whether or not it was followed.
    waitingForAddress_.erase(name);
    // deviceWasUnplugged reports false for a name not followed, and then nothing else changes.
    if (!interfaces_.deviceWasUnplugged(name)) {
        writeDiagnostic(fmt::format(">>> ignored because '{}' was not in the set of monitored objects.\n", shown));
        return;
    }
    writeDiagnostic(fmt::format(">>> no longer monitoring '{}'.\n", shown));
}

}  // namespace vantrel
