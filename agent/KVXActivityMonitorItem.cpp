/*
 * Shows one activity light per followed disk and per followed network interface, and lays out the
 * menu-bar strip itself instead of using stored cell codes. Two followed-device groups hold each
 * device's instrument and display style. Any join or leave replaces the item's instruments, disks
 * first and then interfaces, and rebuilds the strip and menu. Hot-plug notifications and settings
 * changes feed the groups, and a settings change holds an interlock so the layout is rebuilt only
 * once, after the setting is applied. Each tick reads the instruments in that same order and
 * updates the light at the matching strip position, which is shifted by the "HD" and "NET" labels.
 */
#include "agent/KVXActivityMonitorItem.h"

#include <algorithm>
#include <fmt/format.h>

#include "agent/KVXMonitorItemController.h"
#include "agent/KVXTextPairView.h"
#include "foundation/KVXApplicationDelegate.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXStringFormat.h"
#include "instruments/KVXDiskActivityInstrument.h"
#include "instruments/KVXEquipmentMonitor.h"
#include "instruments/KVXNetActivityInstrument.h"
#include "menubar/KVXColor.h"
#include "menubar/KVXFont.h"
#include "menubar/KVXMenu.h"
#include "menubar/KVXMenuBarView.h"
#include "menubar/KVXStateMenuBarCell.h"
#include "menubar/KVXTextMenuBarCell.h"

namespace vantrel {

namespace {
constexpr double kStandardFontSize = 14.0;

// A text of the notification's user information; empty when missing or no text.
std::string textOf(const KVXNotification& notification, std::string_view key) {
    const KVXValue* value = KVXFind(notification.userInfo, key);
    return value && value->isString() ? value->stringValue() : std::string();
}

// A vertical text cell: the group's label.
std::unique_ptr<KVXTextMenuBarCell> groupLabel(std::string_view text) {
    auto cell = std::make_unique<KVXTextMenuBarCell>();
    cell->setTextStyle(KVXTextMenuBarCell::Vertical);
    cell->setStringValue(std::string(text));
    return cell;
}
}  // namespace

// The group callbacks capture this, so every device change in either group goes through
// followedDevicesDidChange. The two observations route hot-plug notices to equipmentChanged.
KVXActivityMonitorItem::KVXActivityMonitorItem()
    : suppressSerials_(agentSuppressesDiskSerialsInMenus()),
      followedDisks_(
          [](const std::string& identification, std::int64_t) {
              // The style argument is not used here; the group keeps it as the device's payload,
              // which payloads() returns.
              return Group::slotWithInstrument(
                  KVXDiskActivityInstrument::diskActivityInstrumentForIdentification(identification));
          },
          [this](auto...) { followedDevicesDidChange(); }),
      followedInterfaces_(
          [](const std::string& name, std::int64_t) {
              return Group::slotWithInstrument(KVXNetActivityInstrument::netActivityInstrumentForIdentification(name));
          },
          [this](auto...) { followedDevicesDidChange(); }),
      equipment_(KVXServices::current().notifications) {
    equipment_.observe(KVXEquipmentMonitor::kEquipmentWasAddedNotification,
                       [this](const KVXNotification& notification) { equipmentWasAdded(notification); });
    equipment_.observe(KVXEquipmentMonitor::kEquipmentWasRemovedNotification,
                       [this](const KVXNotification& notification) { equipmentWasRemoved(notification); });
}

KVXActivityMonitorItem::~KVXActivityMonitorItem() = default;

bool KVXActivityMonitorItem::initWithCellConfiguration(const KVXArray& configuration) {
    if (!configuration.empty())
        KVXLog::write(fmt::format(
            "{}: this monitor item uses autoconfiguration for menu-bar cells. Ignoring configuration codes.\n",
            className()));
    // Whatever was passed in, the base is initialized with a single fixed text-cell code. That
    // gives the item one cell until autoconfigureMenu lays the strip out.
    return KVXMonitorItem::initWithCellConfiguration(KVXArray{"KVXTextMenuBarCell:N"});
}

std::size_t KVXActivityMonitorItem::cellIndexOfInterface(std::size_t index) const {
    const std::size_t disks = followedDisks_.size();
    // With disks, the strip is "HD", the disk lights, then "NET", so interface lights start at
    // disks + 2. For example, with 2 disks, HD is at 0, the lights are at 1–2, NET is at 3 and
    // interface 0 is at 4. Without disks, NET is at 0 and interface 0 is at 1.
    return (disks > 0 ? disks + 2 : 1) + index;
}

void KVXActivityMonitorItem::followedDevicesDidChange() {
    // The order matters: updateInterfaceMenuBarMenuItems treats instruments below the disk count
    // as disk lights and the rest as interface lights.
    replaceMonitorInstruments(followedDisks_.slots(), followedInterfaces_.slots());
    autoconfigureMenu();
}

void KVXActivityMonitorItem::handleChangeOfUserDefaultWithKeyValue(const std::string& key, const KVXValue& value) {
    using Item = KVXActivityMonitorItem;
    static constexpr std::array<SettingRoute<Item>, 3> kSettings{{
        {&KVXSettingsSchema::kMonitoredDisks,
         [](Item& item, const KVXValue& value) { item.replaceGroup(item.disks(), value.arrayValue()); }},
        {&KVXSettingsSchema::kMonitoredNetInterfaces,
         [](Item& item, const KVXValue& value) { item.replaceGroup(item.interfaces(), value.arrayValue()); }},
        {&KVXSettingsSchema::kUseUpDownNetworkIcons,
         [](Item& item, const KVXValue& value) { item.setUsesUpDownNetworkMarkers(value.boolValue()); }},
    }};
    // The changes of one setting make one new strip and menu.
    cellUpdateInterlock_ = true;
    // applySetting returns false for keys not in the table, which the base item handles. While the
    // interlock is set, each device change made by replaceGroup skips its own layout. The single
    // autoconfigureMenu that follows also makes a new up/down-marker setting visible, since its
    // setter only stores the flag.
    if (!applySetting(*this, kSettings, key, value)) KVXMonitorItem::handleChangeOfUserDefaultWithKeyValue(key, value);
    cellUpdateInterlock_ = false;
    autoconfigureMenu();
}

void KVXActivityMonitorItem::replaceGroup(Group& group, const KVXArray& entries) {
    std::vector<Group::Entry> wanted;
    for (const KVXValue& entry : entries) {
        // Entries that are not dictionaries, or that lack a non-empty string "Identification", are
        // skipped silently.
        if (!entry.isDictionary()) continue;
        const KVXValue* identification = entry.find("Identification");
        if (!identification || !identification->isString() || identification->stringValue().empty()) continue;
        const KVXValue* triState = entry.find("TriState");
        // Only a numeric TriState that is true picks signal colours. For example,
        // {"Identification": "en0", "TriState": 1} gives style 1, while a missing or string
        // TriState gives monochrome.
        const bool signalColors = triState && triState->isNumber() && triState->boolValue();
        wanted.push_back({identification->stringValue(), signalColors ? kSignalColorStyle : kMonochromeStyle});
    }
    // One light per device, however often the stored list names it.
    group.setFollowedDevices(wanted);
}

void KVXActivityMonitorItem::addDiskWithIdentification(const std::string& identification, std::int64_t displayStyle) {
    followedDisks_.addDeviceWithIdentification(identification, displayStyle);
}

void KVXActivityMonitorItem::removeDiskWithIdentification(const std::string& identification) {
    followedDisks_.removeDeviceWithIdentification(identification);
}

void KVXActivityMonitorItem::addInterfaceWithName(const std::string& name, std::int64_t displayStyle) {
    followedInterfaces_.addDeviceWithIdentification(name, displayStyle);
}

void KVXActivityMonitorItem::removeInterfaceWithName(const std::string& name) {
    followedInterfaces_.removeDeviceWithIdentification(name);
}

void KVXActivityMonitorItem::equipmentWasAdded(const KVXNotification& notification) {
    equipmentChanged(notification, true);
}

void KVXActivityMonitorItem::equipmentWasRemoved(const KVXNotification& notification) {
    equipmentChanged(notification, false);
}

void KVXActivityMonitorItem::equipmentChanged(const KVXNotification& notification, bool added) {
    // A missing ID or Type reads as an empty string. The notice is logged even then, and is then
    // dropped by the type check.
    const std::string identification = textOf(notification, "ID");
    writeDiagnostic(
        fmt::format("{}: equipment with ID '{}' was {}.\n", className(), identification, added ? "added" : "removed"));
    const std::string type = textOf(notification, "Type");
    if (type != "Disk" && type != "Net") return;
    Group& group = type == "Disk" ? followedDisks_ : followedInterfaces_;
    // Back at the end of its group, with the style it had.
    if (added)
        group.deviceWasPluggedIn(identification);
    else
        group.deviceWasUnplugged(identification);
}

void KVXActivityMonitorItem::autoconfigureMenu() {
    if (cellUpdateInterlock_) return;
    KVXMenuBarView* view = menuBarView();
    if (view) {
        // The count is read once and index 0 is removed that many times, which empties the strip
        // whatever its cell kinds.
        for (std::size_t n = view->countOfMenuBarCells(); n > 0; --n) view->removeMenuBarCellAtIndex(0);
        if (!followedDisks_.empty()) {
            view->addMenuBarCell(groupLabel("HD"));
            // Each disk light takes its stored style. The position of each light matches
            // cellIndexOfDisk.
            for (std::int64_t style : followedDisks_.payloads()) {
                auto light = std::make_unique<KVXStateMenuBarCell>();
                light->setDisplayStyle(static_cast<int>(style));
                view->addMenuBarCell(std::move(light));
            }
        }
        if (!followedInterfaces_.empty()) {
            view->addMenuBarCell(groupLabel("NET"));
            for (std::int64_t style : followedInterfaces_.payloads()) {
                auto light = std::make_unique<KVXStateMenuBarCell>();
                light->setDisplayStyle(static_cast<int>(style));
                // Only interface lights get the up/down style; disk lights keep the plain one.
                light->setUsesUpDownStyle(usesUpDownNetworkMarkers_);
                view->addMenuBarCell(std::move(light));
            }
        }
        // Nothing followed: the empty text cell the item starts with, so that
        // the item keeps a place in the panel.
        if (view->countOfMenuBarCells() == 0) view->addMenuBarCell(std::make_unique<KVXTextMenuBarCell>());
        // The strip is redrawn only when there is a view, but the menu is rebuilt in every case.
        view->refreshCells();
    }
    rebuildMenu();
}

void KVXActivityMonitorItem::updateInterfaceMenuBarMenuItems(bool menuBar, bool) {
    KVXMenuBarView* view = menuBarView();
    if (!menuBar || !view) return;
    const auto& instruments = monitorInstruments();
    const std::size_t disks = followedDisks_.size();
    // Taking the smaller count keeps i inside the instrument list when the list and the followed
    // devices differ in size.
    const std::size_t lights = std::min(instruments.size(), disks + followedInterfaces_.size());
    // The strip is drawn again only when a light changed: at four samples a
    // second most ticks change nothing.
    bool changed = false;
    // The tool tip names each light as the menu does ("HD 1", "NET 1") with
    // what it shows.
    std::string states;
    std::size_t busy = 0;
    for (std::size_t i = 0; i < lights; ++i) {
        const auto* instrument = dynamic_cast<const KVXActivityInstrument*>(instruments[i].get());
        // Instruments that are not activity instruments get no tool-tip entry and leave their
        // light untouched.
        if (!instrument) continue;
        const int state = static_cast<int>(instrument->currentActivity());
        if (!states.empty()) states += ", ";
        states += i < disks ? fmt::format("HD {}", i + 1) : fmt::format("NET {}", i - disks + 1);
        states += ' ';
        states += localized(activityWord(i < disks, state));
        // busy counts lights that are reading or receiving and writing or sending, but not asleep
        // or idle ones.
        if (state == KVXActivityInstrument::Receiving || state == KVXActivityInstrument::Sending) ++busy;
        const std::size_t cellIndex = i < disks ? cellIndexOfDisk(i) : cellIndexOfInterface(i - disks);
        // A light whose position lies beyond the current strip is still reported in the tool tip
        // but is not set.
        if (cellIndex >= view->countOfMenuBarCells()) continue;
        auto* light = dynamic_cast<KVXStateMenuBarCell*>(view->menuBarCellAtIndex(cellIndex));
        if (!light) continue;
        if (light->activityState() == state) continue;
        light->setActivityState(state);
        changed = true;
    }
    // The summary is busy over lights. For example, with one of three lights active it reads
    // "1/3". The tool tip fills "Activity: %@" with the joined states, or with "nothing followed"
    // when no instrument was read.
    setItemSummary("ACT", fmt::format("{}/{}", busy, lights), std::nullopt, "Activity: %@",
                   {states.empty() ? localized("nothing followed") : states});
    if (changed) view->refreshCells();
}

std::string_view KVXActivityMonitorItem::activityWord(bool disk, int state) {
    switch (state) {
        case KVXActivityInstrument::Receiving:
            return disk ? "reading" : "receiving";
        case KVXActivityInstrument::Sending:
            return disk ? "writing" : "sending";
        case KVXActivityInstrument::Asleep:
            return "asleep";
        // Any state other than the three named ones, including idle, reads as "idle".
        default:
            return "idle";
    }
}

std::function<void()> KVXActivityMonitorItem::showAboutPanelAction() {
    // The controller is looked up when the entry is chosen, not when the menu is built; nothing
    // happens if there is none.
    return [] {
        if (auto* controller = KVXMonitorItemController::current()) controller->showAboutPanel();
    };
}

std::function<void()> KVXActivityMonitorItem::showDiagnosticsWindowAction() {
    return [] {
        if (auto* controller = KVXMonitorItemController::current()) controller->showDiagnosticsWindow();
    };
}

void KVXActivityMonitorItem::createMenuItemsInMenu(KVXMenu& menu) {
    auto title =
        addTextPairViewWithLeftStringRightStringToEmptyItemInMenu(localized("System Activity"), std::nullopt, &menu);
    title->setLeftFont(KVXFont::boldSystemFontOfSize(kStandardFontSize));
    title->setLeftColor(KVXColor::systemColor(KVXSystemColor::Text));

    if (!followedDisks_.empty()) {
        menu.addItem(KVXMenuItem::separatorItem());
        std::size_t number = 0;
        for (const std::string& identification : followedDisks_.identifications())
            menu.addItem(KVXMenuItem::itemWithTitle(
                fmt::format("HD {}: {}", ++number,
                            suppressSerials_ ? equipmentIdentificationWithoutSerialNumberSuffixFor(identification)
                                             : identification)));
    }
    if (!followedInterfaces_.empty()) {
        menu.addItem(KVXMenuItem::separatorItem());
        // The localized format is filled with the interface's number as text and its name, for
        // example "NET 2: Interface 'eth0'".
        const std::string format = localized("NET %llu: Interface '%@'");
        std::size_t number = 0;
        for (const std::string& name : followedInterfaces_.identifications())
            menu.addItem(KVXMenuItem::itemWithTitle(KVXStringFormat::format(format, {std::to_string(++number), name})));
    }
    menu.addItem(KVXMenuItem::separatorItem());
    menu.addItem(KVXMenuItem::itemWithTitle(localized("About the menu bar App..."), showAboutPanelAction()));
    auto diagnostics = KVXMenuItem::itemWithTitle(localized("Show Diagnostics Window"), showDiagnosticsWindowAction());
    // The diagnostics entry replaces the about entry while the Option key is held.
    diagnostics->setAlternate(true, KVXMenuItem::Option);
    menu.addItem(diagnostics);
    // The base item's own entries come last, after the about and diagnostics entries.
    KVXMonitorItem::createMenuItemsInMenu(menu);
}

}  // namespace vantrel
