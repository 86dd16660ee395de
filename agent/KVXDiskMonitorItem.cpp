/*
 * Follows a user-chosen list of disks through a KVXFollowedDevices of DiskSlot and hands every
 * change back to the item as new instruments and a rebuilt menu. Hot-plug notifications move disks
 * between the list and the offline set. Each update turns every disk's counters into per-second
 * rates and raises its peaks. It then writes the summed read and write rates to the summary and
 * the strip cells, and feeds the menu graphs. Only when the menu is visible does it fill the text
 * rows. createMenuItemsInMenu builds menuViewsPerDisk_ in list order, and the update relies on
 * index i naming the same disk in both.
 */
#include "agent/KVXDiskMonitorItem.h"

#include <cmath>

#include "agent/KVXGraphMenuView.h"
#include "agent/KVXTextPairView.h"
#include "foundation/CDP.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXStringFormat.h"
#include "foundation/KVXUTF8.h"
#include "instruments/KVXDiskInstrument.h"
#include "instruments/KVXIORegistry.h"
#include "instruments/KVXMountTableSession.h"
#include "menubar/KVXColor.h"
#include "menubar/KVXFont.h"
#include "menubar/KVXGraphMenuBarCell.h"
#include "menubar/KVXMenu.h"
#include "menubar/KVXMenuBarView.h"
#include "menubar/KVXTextMenuBarCell.h"

namespace vantrel {

namespace {
constexpr double kStandardFontSize = 14.0;
constexpr std::string_view kAddedNotification = "KVXEquipmentWasAddedNotification";
constexpr std::string_view kRemovedNotification = "KVXEquipmentWasRemovedNotification";

// Operation counts print as whole numbers, padded to a width of 5.
KVXNumberFormatter makeCountFormatter() {
    KVXNumberFormatter formatter(KVXNumberFormatter::Style::Decimal);
    formatter.setFormatWidth(5);
    formatter.setMaximumFractionDigits(0);
    return formatter;
}

// The "ID" of a disk notification; null for another kind of equipment or no text.
const std::string* diskIdentificationOf(const KVXNotification& notification) {
    const KVXValue* type = KVXFind(notification.userInfo, "Type");
    const KVXValue* identification = KVXFind(notification.userInfo, "ID");
    if (!type || !type->isString() || type->stringValue() != "Disk") return nullptr;
    if (!identification || !identification->isString()) return nullptr;
    // The pointer refers into the notification's userInfo, so it is valid only while the
    // notification lives.
    return &identification->stringValue();
}
}  // namespace

KVXDiskMonitorItem::KVXDiskMonitorItem() : KVXDiskMonitorItem(std::make_unique<KVXMountTableSession>()) {}

// The slot maker ignores the empty payload. When the instrument factory gives null, no slot is
// made and the disk waits offline. The listener captures this, and every add or remove triggers
// followedDisksDidChange.
KVXDiskMonitorItem::KVXDiskMonitorItem(std::unique_ptr<KVXDiskArbitrationSession> session)
    : diskArbiterSession_(std::move(session)),
      suppressSerials_(agentSuppressesDiskSerialsInMenus()),
      disks_(
          [](const std::string& identification, std::monostate) {
              return FollowedDisks::slotWithInstrument(
                  KVXDiskInstrument::instrumentForDiskIdentification(identification));
          },
          [this](auto...) { followedDisksDidChange(); }),
      countFormatter_(makeCountFormatter()),
      equipment_(KVXServices::current().notifications) {
    // Observers are registered in the body, after every member they touch has been constructed.
    equipment_.observe(kAddedNotification,
                       [this](const KVXNotification& notification) { equipmentWasAdded(notification); });
    equipment_.observe(kRemovedNotification,
                       [this](const KVXNotification& notification) { equipmentWasRemoved(notification); });
}

KVXDiskMonitorItem::~KVXDiskMonitorItem() = default;

KVXDiskInstrument* KVXDiskMonitorItem::diskInstrumentAtIndex(std::size_t index) const {
    if (index >= disks_.size()) return nullptr;
    return disks_.slots()[index].instrument.get();
}

void KVXDiskMonitorItem::followedDisksDidChange() {
    // The item's instruments are replaced in list order after each add or remove, then the menu is
    // rebuilt to match.
    replaceMonitorInstruments(disks_.slotValues(&DiskSlot::instrument));
    rebuildMenu();
}

std::uint64_t KVXDiskMonitorItem::ratePerSecond(std::uint64_t amount, double seconds) {
    // The negated comparison also rejects a NaN interval. For example, 1000000 bytes over 2.0
    // seconds gives 500000.
    if (!(seconds > 0) || amount == 0) return 0;
    const double rate = std::round(static_cast<double>(amount) / seconds);
    // A tiny interval cannot make a rate beyond the counter's range.
    if (!(rate < 18446744073709551616.0)) return UINT64_MAX;
    // Reached only below 2^64, where the cast to uint64 is defined.
    return static_cast<std::uint64_t>(rate);
}

KVXDiskMonitorItem::Rates KVXDiskMonitorItem::ratesOf(const KVXDiskInstrument& disk) {
    // A single sampling interval per disk divides all four counters.
    const double seconds = disk.timeIntervalBetweenSamples();
    return {ratePerSecond(disk.currentReadBytes(), seconds), ratePerSecond(disk.currentWrittenBytes(), seconds),
            ratePerSecond(disk.currentReadOperations(), seconds),
            ratePerSecond(disk.currentWriteOperations(), seconds)};
}

std::string KVXDiskMonitorItem::shortenedVolumeList(std::string text) {
    // Length is counted in code points, so a multibyte name is never cut inside a character. A
    // 61-character list becomes its first 58 characters plus " …", 60 in all.
    if (countCharacters(text) <= kMaximumVolumeListLength) return text;
    std::vector<std::string> characters = splitIntoCharacters(text);
    characters.resize(kMaximumVolumeListLength - 2);
    std::string cut;
    for (const std::string& character : characters) cut += character;
    return cut + " \u2026";
}

void KVXDiskMonitorItem::customizeNewMenuBarCell(KVXMenuBarCell& cell) { customizeThroughputCell(cell, "HD"); }

void KVXDiskMonitorItem::handleChangeOfUserDefaultWithKeyValue(const std::string& key, const KVXValue& value) {
    using Item = KVXDiskMonitorItem;
    // This is a static table from setting key to setter. When applySetting finds no route for the
    // key, the base item handles the key instead.
    static constexpr std::array<SettingRoute<Item>, 3> kSettings{{
        {&KVXSettingsSchema::kMonitoredDisks,
         [](Item& item, const KVXValue& value) { item.setMonitoredDisks(value.arrayValue()); }},
        {&KVXSettingsSchema::kShowOpposedGraphs,
         [](Item& item, const KVXValue& value) { item.setShowsOpposedGraphs(value.boolValue()); }},
        {&KVXSettingsSchema::kShowLocallyZoomedGraphs,
         [](Item& item, const KVXValue& value) { item.setShowsLocallyZoomedGraphs(value.boolValue()); }},
    }};
    if (!applySetting(*this, kSettings, key, value)) KVXMonitorItem::handleChangeOfUserDefaultWithKeyValue(key, value);
}

void KVXDiskMonitorItem::setMonitoredDisks(const KVXArray& identifications) {
    // Non-string entries are skipped without notice.
    std::vector<FollowedDisks::Entry> entries;
    for (const KVXValue& identification : identifications)
        if (identification.isString()) entries.push_back({identification.stringValue()});
    // Every disk is removed and added again with a fresh slot, so the peaks of all followed disks
    // restart at 0.
    disks_.setFollowedDevices(entries);
}

void KVXDiskMonitorItem::addDiskWithIdentification(const std::string& identification) {
    disks_.addDeviceWithIdentification(identification);
}

void KVXDiskMonitorItem::removeDiskWithIdentification(const std::string& identification) {
    disks_.removeDeviceWithIdentification(identification);
}

void KVXDiskMonitorItem::equipmentWasAdded(const KVXNotification& notification) {
    // Only disks waiting in the offline set are re-added, at the end of the list. Other disks and
    // other equipment change nothing.
    if (const std::string* identification = diskIdentificationOf(notification))
        disks_.deviceWasPluggedIn(*identification);
}

void KVXDiskMonitorItem::equipmentWasRemoved(const KVXNotification& notification) {
    if (const std::string* identification = diskIdentificationOf(notification))
        disks_.deviceWasUnplugged(*identification);
}

void KVXDiskMonitorItem::createMenuItemsInMenu(KVXMenu& menu) {
    // The views are cleared first, so entry i always belongs to followed disk i.
    menuViewsPerDisk_.clear();
    auto title =
        addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(localized("Storage Disks"), std::nullopt, &menu);
    title->setLeftFont(KVXFont::boldSystemFontOfSize(kStandardFontSize));
    title->setLeftColor(KVXColor::systemColor(KVXSystemColor::Text));

    static constexpr const char* kRateRows[] = {
        "Read Throughput:", "Write Throughput:", "Reads:", "Writes:", "Peak value (read):", "Peak value (write):"};
    static constexpr const char* kTotalRows[] = {"Read Data:", "Written Data:", "Reads:", "Writes:"};
    for (const std::string& identification : disks_.identifications()) {
        DiskMenuViews views;
        auto name = addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(
            suppressSerials_ ? equipmentIdentificationWithoutSerialNumberSuffixFor(identification) : identification,
            std::nullopt, &menu);
        name->setLeftColor(KVXColor::systemColor(KVXSystemColor::Text));
        name->setLeftFont(KVXFont::boldSystemFontOfSize(kStandardFontSize));
        views.title = name;
        // This placeholder stays until the first update made while the menu is visible.
        views.volumes = addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(localized("Loading volume names..."),
                                                                                  std::nullopt, &menu);

        // The graph is held strongly, unlike the weak text rows, so the update can keep feeding
        // its history while the menu is closed.
        views.graph = std::make_shared<KVXGraphMenuView>(KVXRect(0, 0, 100, 40));
        views.graph->setWidthSizable(true);
        views.graph->setHorizontalOffsets(20);
        views.graph->setCapacity(30);
        views.graph->setUsesSecondaryGraph(true);
        menu.addItem(KVXMenuItem::itemWithView(views.graph));

        // The row index runs on across both loops. The six rate rows fill 0 to 5 and the four
        // totals fill 6 to 9, the same order as the values array in the update.
        std::size_t row = 0;
        for (const char* label : kRateRows)
            views.rows[row++] =
                addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(localized(label), std::nullopt, &menu);
        menu.addItem(KVXMenuItem::separatorItem());
        for (const char* label : kTotalRows)
            views.rows[row++] =
                addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(localized(label), std::nullopt, &menu);
        menu.addItem(KVXMenuItem::separatorItem());
        menuViewsPerDisk_.push_back(std::move(views));
    }
    // The base item's entries follow the disk sections.
    KVXMonitorItem::createMenuItemsInMenu(menu);
}

void KVXDiskMonitorItem::updateInterfaceMenuBarMenuItems(bool menuBar, bool menuItems) {
    const std::size_t disks = disks_.size();
    std::vector<Rates> rates(disks);
    std::uint64_t sumRead = 0, sumWritten = 0;
    for (std::size_t i = 0; i < disks; ++i) {
        const KVXDiskInstrument* disk = diskInstrumentAtIndex(i);
        // A disk without an instrument keeps zero rates, and its peaks are left alone.
        if (!disk) continue;
        rates[i] = ratesOf(*disk);
        DiskSlot& slot = disks_.slotAt(i);
        // Peaks rise on every update, whether or not the menu is open.
        slot.readBytesMaximum = std::max(slot.readBytesMaximum, rates[i].readBytes);
        slot.writtenBytesMaximum = std::max(slot.writtenBytesMaximum, rates[i].writtenBytes);
        sumRead += rates[i].readBytes;
        sumWritten += rates[i].writtenBytes;
    }
    // The written amount is capped at the room left above sumRead, so the total saturates instead
    // of wrapping. With sumRead at UINT64_MAX − 10 and sumWritten at 50, only 10 is added.
    setItemSummary("DISK", compactAmount(sumRead + std::min(sumWritten, UINT64_MAX - sumRead)), std::nullopt,
                   "Disk: %@/s read, %@/s written",
                   {CDP::displayTextForMemorySize(sumRead), CDP::displayTextForMemorySize(sumWritten)});

    // Strip cells are touched only when asked for and when a menu bar view exists.
    if (menuBar && menuBarView()) {
        forEachCell({.text =
                         [&](KVXTextMenuBarCell& text) {
                             showAmountsInTwoLineCell(text, "\tR:\t%@/s", sumRead, "\tW:\t%@/s", sumWritten);
                         },
                     .graph =
                         [&](KVXGraphMenuBarCell& graph) {
                             graph.setShowsOpposedGraphs(showsOpposedGraphs_);
                             graph.setZoomsLocally(showsLocallyZoomedGraphs_);
                             graph.addNewValueSecondaryValue(static_cast<double>(sumRead),
                                                             static_cast<double>(sumWritten));
                         }});
        // The view redraws once, after every cell has its new value.
        menuBarView()->refreshCells();
    }

    // The menu's graphs keep their history whether or not the menu is open.
    const std::size_t sections = std::min(disks, menuViewsPerDisk_.size());
    // Taking the smaller count keeps indexes in range when the menu was built for a different
    // number of disks than are followed now.
    for (std::size_t i = 0; i < sections; ++i)
        if (menuViewsPerDisk_[i].graph)
            menuViewsPerDisk_[i].graph->addNewValueSecondaryValue(static_cast<double>(rates[i].readBytes),
                                                                  static_cast<double>(rates[i].writtenBytes));

    // Everything below fills text rows, so it runs only for an open menu.
    if (!menuItems || !isMenuVisible()) return;
    const std::string rateFormat = localized("%@/s");
    auto perSecond = [&](const std::string& text) { return KVXStringFormat::format(rateFormat, {text}); };
    auto count = [&](std::uint64_t value) { return countFormatter_.stringFromNumber(static_cast<double>(value)); };
    // Which partitions are mounted is read when the registry is rebuilt:
    // rebuild it so that the volume rows follow mounts made since.
    if (sections > 0) KVXIORegistry::current()->rescan(KVXIORegistry::kBlockKind);
    double neededWidth = 0;
    for (std::size_t i = 0; i < sections; ++i) {
        KVXDiskInstrument* disk = diskInstrumentAtIndex(i);
        if (!disk) continue;
        DiskMenuViews& views = menuViewsPerDisk_[i];
        // Views that have expired with a closed menu are skipped.
        if (auto volumes = views.volumes.lock())
            volumes->setLeftStringValue(
                shortenedVolumeList(disk->volumeNameListUsingArbiterSession(diskArbiterSession_.get())));
        if (views.graph) {
            views.graph->setShowsOpposedGraphs(showsOpposedGraphs_);
            views.graph->setZoomsLocally(showsLocallyZoomedGraphs_);
        }
        // The order matches the rows: six rates with "/s", then four totals without it. The two
        // operation totals use the count formatter.
        const std::string values[] = {
            perSecond(CDP::displayTextForMemorySize(rates[i].readBytes)),
            perSecond(CDP::displayTextForMemorySize(rates[i].writtenBytes)),
            perSecond(count(rates[i].readOperations)),
            perSecond(count(rates[i].writeOperations)),
            perSecond(CDP::displayTextForMemorySize(disks_.slots()[i].readBytesMaximum)),
            perSecond(CDP::displayTextForMemorySize(disks_.slots()[i].writtenBytesMaximum)),
            CDP::displayTextForMemorySize(disk->accumulatedReadBytes()),
            CDP::displayTextForMemorySize(disk->accumulatedWrittenBytes()),
            count(disk->accumulatedReadOperations()),
            count(disk->accumulatedWriteOperations()),
        };
        for (std::size_t row = 0; row < views.rows.size(); ++row)
            if (auto view = views.rows[row].lock()) view->setRightStringValue(values[row]);
        // The widest row is carried across all disk sections, so the final width fits the widest
        // one.
        neededWidth = widestRow({views.title, views.volumes}, widestRow(views.rows, neededWidth));
    }
    // The menu width is adjusted once, after all sections are measured.
    adjustMenuWidthForNeededWidth(neededWidth);
}

}  // namespace vantrel
