/*
 * Shows disk usage for a list of followed paths, each measured by a file system instrument of its
 * own. volumes_ builds an instrument for every entry through the first lambda and calls
 * followedPathsDidChange whenever the list changes; that hands the instruments to the base item
 * and rebuilds the menu. Workspace mount and unmount notices set the matching instrument's offline
 * flag. updateInterfaceMenuBarMenuItems reads each volume's Space once per pass, sums them for the
 * summary and the strip, and fills the menu sections that createMenuItemsInMenu laid out in the
 * same index order.
 */
#include "agent/KVXVolumeMonitorItem.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "agent/KVXLevelIndicatorMenuView.h"
#include "agent/KVXTextPairView.h"
#include "foundation/CDP.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXPlatformFeatures.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXStringFormat.h"
#include "foundation/KVXWorkspace.h"
#include "instruments/KVXFileSystemInstrument.h"
#include "menubar/KVXColor.h"
#include "menubar/KVXFont.h"
#include "menubar/KVXMenu.h"
#include "menubar/KVXMenuBarView.h"
#include "menubar/KVXNumericMenuBarCell.h"
#include "menubar/KVXTextMenuBarCell.h"

namespace vantrel {

namespace {
// Point size of the bold title row and of each volume's name row.
constexpr double kStandardFontSize = 14.0;
// Volumes of exabytes side by side stop at the largest figure rather than
// wrapping around to a small one.
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// The mount point a notice names; null when it names none.
const std::string* devicePathOf(const KVXNotification& notification) {
    // The returned pointer refers into the notice's own userInfo, so it is valid only while the
    // notice is.
    const KVXValue* path = KVXFind(notification.userInfo, kWorkspaceDevicePathKey);
    if (!path || !path->isString()) return nullptr;
    return &path->stringValue();
}
}  // namespace

// The factory ignores its second argument and always yields an instrument, so every entry gets
// one, even a repeated path.
KVXVolumeMonitorItem::KVXVolumeMonitorItem()
    : volumes_(
          [](const std::string& path, std::monostate) {
              auto instrument = std::make_shared<KVXFileSystemInstrument>();
              instrument->setFileSystemPath(path);
              return std::optional(std::move(instrument));
          },
          [this](auto...) { followedPathsDidChange(); }, FollowedPaths::Repeats::Followed),
      workspace_(KVXServices::current().workspaceNotifications) {
    // workspace_ is declared after volumes_, so it is built after it and destroyed before it; no
    // notice can reach volumes_ once volumes_ is gone.
    workspace_.observe(kWorkspaceDidMountNotification,
                       [this](const KVXNotification& notification) { fileSystemDidMount(notification); });
    workspace_.observe(kWorkspaceDidUnmountNotification,
                       [this](const KVXNotification& notification) { fileSystemDidUnmount(notification); });
}

KVXVolumeMonitorItem::~KVXVolumeMonitorItem() = default;

// Slots are indexed like the followed list, so an index valid for size() is valid here.
KVXFileSystemInstrument* KVXVolumeMonitorItem::fileSystemInstrumentAtIndex(std::size_t index) const {
    if (index >= volumes_.size()) return nullptr;
    return volumes_.slots()[index].get();
}

void KVXVolumeMonitorItem::followedPathsDidChange() {
    // The instruments are replaced first, so the rebuilt menu gets one section per entry of the
    // new list.
    replaceMonitorInstruments(volumes_.slots());
    rebuildMenu();
}

void KVXVolumeMonitorItem::customizeNewMenuBarCell(KVXMenuBarCell& cell) {
    // Only text cells are set up: two-line cells get a fixed width sized for a wide sample string,
    // and single-line cells show the label.
    visitCell(cell, {.text = [](KVXTextMenuBarCell& text) {
                  if (text.textStyle() == KVXTextMenuBarCell::TwoLines)
                      text.setFixedWidthBasedOnMaximumString("W: 999.9 WW");
                  else
                      text.setStringValue("VOL");
              }});
}

void KVXVolumeMonitorItem::handleChangeOfUserDefaultWithKeyValue(const std::string& key, const KVXValue& value) {
    using Item = KVXVolumeMonitorItem;
    // Keys matched by this table are handled here; applySetting returning false passes the key to
    // the base item.
    static constexpr std::array<SettingRoute<Item>, 2> kSettings{{
        {&KVXSettingsSchema::kMonitoredPaths,
         [](Item& item, const KVXValue& value) { item.setMonitoredPaths(value.arrayValue()); }},
        // Read as a signed byte.
        {&KVXSettingsSchema::kFreeDefinitionMode,
         [](Item& item, const KVXValue& value) {
             // Example: a stored 255 becomes -1, which setFreeDefinitionMode logs and replaces
             // with FreeSpace; a stored 2 stays 2.
             item.setFreeDefinitionMode(static_cast<std::int8_t>(value.integerValue()));
         }},
    }};
    if (!applySetting(*this, kSettings, key, value)) KVXMonitorItem::handleChangeOfUserDefaultWithKeyValue(key, value);
}

// Entries that are not strings are skipped; the others keep their order.
void KVXVolumeMonitorItem::setMonitoredPaths(const KVXArray& paths) {
    std::vector<FollowedPaths::Entry> entries;
    for (const KVXValue& path : paths)
        if (path.isString()) entries.push_back({path.stringValue()});
    volumes_.setFollowedDevices(entries);
}

void KVXVolumeMonitorItem::addMonitoredPath(const std::string& path) { volumes_.addDeviceWithIdentification(path); }

void KVXVolumeMonitorItem::removeMonitoredPath(const std::string& path) {
    volumes_.removeDeviceWithIdentification(path);
}

void KVXVolumeMonitorItem::fileSystemDidMount(const KVXNotification& notification) {
    // A mount at a path that is not followed finds no slot and changes nothing.
    if (const std::string* path = devicePathOf(notification)) updateOfflineStatusForMonitoredPath(false, *path);
}

void KVXVolumeMonitorItem::fileSystemDidUnmount(const KVXNotification& notification) {
    if (const std::string* path = devicePathOf(notification)) updateOfflineStatusForMonitoredPath(true, *path);
}

void KVXVolumeMonitorItem::updateOfflineStatusForMonitoredPath(bool offline, const std::string& path) {
    if (std::shared_ptr<KVXFileSystemInstrument>* instrument = volumes_.slotOf(path))
        (*instrument)->setIsOffline(offline);
}

void KVXVolumeMonitorItem::setFreeDefinitionMode(int mode) {
    // Out-of-range modes are logged through writeLimited and then treated as FreeSpace.
    if (mode < FreeSpace || mode > FreeSpaceForImportantUse) {
        // Such a mode would count nothing as free and show every volume full.
        KVXLog::writeLimited("KVXVolumeMonitorItem: free definition mode",
                             KVXStringFormat::format("%@: free definition mode %@ is unknown; using free space.\n",
                                                     {std::string(className()), std::to_string(mode)}));
        mode = FreeSpace;
    }
    // An unchanged mode returns here, so there is no menu rebuild.
    if (mode == freeDefinitionMode_) return;
    // Without platform support, FreeSpace is stored whatever mode was asked for.
    freeDefinitionMode_ = KVXPlatformFeatures::supportsFreeSpaceModes() ? mode : FreeSpace;
    rebuildMenu();
}

std::uint64_t KVXVolumeMonitorItem::freeSpaceFromFileSystemInstrumentForMode(const KVXFileSystemInstrument& instrument,
                                                                             int mode) {
    switch (mode) {
        case FreeSpace:
            return instrument.freeSpace();
        case FreeSpaceForOpportunisticUse:
            return instrument.freeSpaceForOpportunisticUse();
        case FreeSpaceForImportantUse:
            return instrument.freeSpaceForImportantUse();
        default:
            // The setter keeps the stored mode between 0 and 2, but this static method accepts any
            // int.
            return 0;
    }
}

// Example: used 60 and free 40 give 40 / 100 = 0.4.
double KVXVolumeMonitorItem::Space::freeShare() const {
    const double counted = static_cast<double>(used) + static_cast<double>(free);
    // If both figures are 0, the result is 0 instead of a division by zero.
    return counted == 0 ? 0.0 : static_cast<double>(free) / counted;
}

KVXVolumeMonitorItem::Space KVXVolumeMonitorItem::spaceOfVolumeAtIndex(std::size_t index) const {
    const KVXFileSystemInstrument* instrument = fileSystemInstrumentAtIndex(index);
    // An index outside the list gives an all-zero Space.
    if (!instrument) return {};
    // Example: a total of 100 and a mode figure of 120 give free 100; both free and used are
    // clamped to the total.
    const std::uint64_t total = instrument->totalSpace();
    return {std::min(freeSpaceFromFileSystemInstrumentForMode(*instrument, freeDefinitionMode_), total), total,
            std::min(instrument->usedSpace(), total)};
}

void KVXVolumeMonitorItem::createMenuItemsInMenu(KVXMenu& menu) {
    // Cleared before rebuilding, so section i always belongs to followed entry i.
    menuViewsPerVolume_.clear();
    auto title =
        addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(localized("Disk Volumes"), std::nullopt, &menu);
    title->setFont(KVXFont::boldSystemFontOfSize(kStandardFontSize));
    title->setLeftColor(KVXColor::systemColor(KVXSystemColor::Text));
    // Only weak pointers are kept: the menu owns the views, and a discarded menu leaves them
    // expired.
    titleView_ = title;

    // Every followed entry gets a section, including offline ones, so the indices stay aligned
    // with volumes_.
    for (std::size_t i = 0; i < volumes_.size(); ++i) {
        VolumeMenuViews views;
        // The name is known once the menu opens.
        auto name = addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(std::nullopt, std::nullopt, &menu);
        name->setFont(KVXFont::boldSystemFontOfSize(kStandardFontSize));
        views.name = name;
        views.used = addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(localized("Used:"), std::nullopt, &menu);
        views.free = addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(localized("Free:"), std::nullopt, &menu);
        auto level = std::make_shared<KVXLevelIndicatorMenuView>();
        views.level = level;
        menu.addItem(KVXMenuItem::itemWithView(std::move(level)));
        menu.addItem(KVXMenuItem::separatorItem());
        menuViewsPerVolume_.push_back(std::move(views));
    }
    // The base item's own items come after the volume sections.
    KVXMonitorItem::createMenuItemsInMenu(menu);
}

void KVXVolumeMonitorItem::updateInterfaceMenuBarMenuItems(bool menuBar, bool menuItems) {
    const std::size_t volumes = volumes_.size();
    // Computed once and reused by the menu part below, so the strip and the menu show the same
    // reading.
    std::vector<Space> spaces(volumes);
    std::uint64_t sumFree = 0, sumUsed = 0;
    // The share is summed in floating point: sums that stop at the largest
    // figure would skew it.
    double usedBytes = 0, countedBytes = 0;
    for (std::size_t i = 0; i < volumes; ++i) {
        spaces[i] = spaceOfVolumeAtIndex(i);
        // Saturating sums feed only the displayed amounts, never the share.
        sumFree = saturatingAdd(sumFree, spaces[i].free);
        sumUsed = saturatingAdd(sumUsed, spaces[i].used);
        usedBytes += static_cast<double>(spaces[i].used);
        countedBytes += static_cast<double>(spaces[i].used) + static_cast<double>(spaces[i].free);
    }
    // Example: volumes with used 30 and free 70, and with used 50 and free 50, give 80 / 200 =
    // 0.4.
    const double share = countedBytes == 0 ? 0.0 : usedBytes / countedBytes;
    setItemSummary("VOL", compactPercentage(share), share, "Volumes: %@ used, %@ free",
                   {CDP::displayTextForMemorySize(sumUsed), CDP::displayTextForMemorySize(sumFree)});

    // The strip is updated only when asked for and when a view exists.
    if (menuBar && menuBarView()) {
        // Graph cells stay empty: this item keeps no history.
        forEachCell({.text =
                         [&](KVXTextMenuBarCell& text) {
                             // Two-line text cells show the summed used and free amounts.
                             showAmountsInTwoLineCell(text, "\tU:\t%@", sumUsed, "\tF:\t%@", sumFree);
                         },
                     .numeric = [&](KVXNumericMenuBarCell& numeric) { numeric.setDoubleValue(share); }});
        menuBarView()->refreshCells();
    }

    // Menu rows are filled only while the menu is visible.
    if (!menuItems || !isMenuVisible()) return;
    // The bold title is wider than short rows (an offline volume's name).
    double neededWidth = widestRow({titleView_});
    // The smaller of the two counts keeps the loop inside both vectors if the list changed without
    // a new menu.
    const std::size_t sections = std::min(volumes, menuViewsPerVolume_.size());
    for (std::size_t i = 0; i < sections; ++i) {
        const KVXFileSystemInstrument* instrument = fileSystemInstrumentAtIndex(i);
        if (!instrument) continue;
        const bool offline = instrument->isOffline();
        const VolumeMenuViews& views = menuViewsPerVolume_[i];
        // lock returns null for a view whose menu was discarded; that row is then skipped.
        if (auto name = views.name.lock()) name->setLeftStringValueStrikeThrough(instrument->displayName(), offline);
        if (auto used = views.used.lock())
            used->setRightStringValueStrikeThrough(CDP::displayTextForMemorySize(spaces[i].used), offline);
        if (auto free = views.free.lock())
            free->setRightStringValueStrikeThrough(CDP::displayTextForMemorySize(spaces[i].free), offline);
        // The free share, the complement of the used share; no reading at
        // all for a volume that is not there, so that its bar neither looks
        // full nor raises the alarm of a full volume.
        if (auto level = views.level.lock())
            level->setDoubleValue(offline ? std::numeric_limits<double>::quiet_NaN() : spaces[i].freeShare());
        // widestRow receives the running maximum and returns the larger of it and these rows.
        neededWidth = widestRow({views.name, views.used, views.free}, neededWidth);
    }
    // The menu width is set once, from the widest row found.
    adjustMenuWidthForNeededWidth(neededWidth);
}

}  // namespace vantrel
