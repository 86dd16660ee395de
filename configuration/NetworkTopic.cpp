/*
 * Keeps the network topic's list of interfaces and how their throughput is shown. The list is
 * built from the stored selection and the currently active interfaces. Every change to the
 * selection triggers the KVXDeviceSelection callback, which writes the selected device names back
 * at once. Equipment added and removed notifications mark interfaces online or offline. init must
 * run before the page is used: it reads the options, samples the interfaces, builds the list, and
 * only then starts observing. pageContent exposes the table and a bits-per-second switch that are
 * bound to these methods.
 */
#include "configuration/NetworkTopic.h"

#include <set>

#include "foundation/KVXBundle.h"
#include "foundation/KVXHostUserDefaults.h"
#include "foundation/KVXServices.h"
#include "foundation/KVXStringFormat.h"
#include "instruments/KVXEquipmentMonitor.h"
#include "instruments/KVXNetInterfaceInstrument.h"

namespace vantrel {

namespace {

// Only equipment of this type reaches the interface list; equipmentChanged ignores every other
// type.
constexpr std::string_view kNetType = "Net";

// A row carries the device name as its identification and a separate display name; online marks
// whether the interface is present now, and selected marks whether it is monitored.
KVXDictionary interfaceRow(std::string_view deviceName, std::string_view displayName, bool online, bool selected) {
    KVXDictionary row = KVXDeviceSelection::makeRow(KVXDeviceRowList::kDeviceNameKey, deviceName, online, selected);
    row.insert_or_assign(std::string(KVXDeviceRowList::kDisplayNameKey), KVXValue(displayName));
    return row;
}

// The name of the interface's own kind ("Ethernet", "Wi-Fi"); empty for
// loopback, virtual links and bridges.
std::string kindDisplayName(std::string_view deviceName) {
    return KVXEquipmentMonitor::localizedDisplayNameForNetInterfaceBSDName(deviceName).value_or("");
}

// The name a stored interface shows: the instrument's, else the fallback.
std::string storedDisplayName(std::string_view deviceName) {
    // A stored interface whose instrument has no usable name falls back to the format. For
    // example, "en5" shows as "Network interface en5" in the untranslated form.
    if (const auto instrument = KVXNetInterfaceInstrument::instrumentForDeviceName(deviceName)) {
        std::string name = instrument->localizedName().value_or("");
        if (!name.empty()) return name;
    }
    const std::string format(NetworkTopic::kFallbackDisplayNameFormat);
    return KVXStringFormat::format(KVXServices::current().mainBundle->localizedString(format, format, ""),
                                   {deviceName});
}

// The active interfaces in the table's order.
std::vector<std::string> activeDeviceNames() {
    // If no active list is available, the result is empty: every stored row is then offline, and
    // no interface is found.
    return KVXNetInterfaceInstrument::deviceNamesOfActiveInterfaces().value_or(std::vector<std::string>());
}

}  // namespace

// The selection's change callback captures this and persists each selection edit straight away
// through updateUserDefaults.
NetworkTopic::NetworkTopic()
    : ThroughputGraphTopic(std::string(kClassName)),
      interfaces_(std::string(KVXDeviceRowList::kDeviceNameKey), std::string(kDragType),
                  [this] { updateUserDefaults(); }),
      equipmentObservation_(KVXServices::current().notifications) {}

// Observation ends before the members are destroyed, so no hot-plug callback runs against a topic
// being torn down.
NetworkTopic::~NetworkTopic() { equipmentObservation_.end(); }

void NetworkTopic::init(KVXTopicPageLoader* pageLoader) {
    ThroughputGraphTopic::init(pageLoader);
    // setShowsReadingsAsBits also writes the flag it is given back to the host defaults and
    // announces the property.
    readGraphOptions();
    setShowsReadingsAsBits(storedFlag(kShowReadingsAsBitsKey));

    // The sample is taken before the list is built from the active device names.
    KVXNetInterfaceInstrument::collectNewSampleForAllActiveInterfaces();
    recreateInterfaceDescriptions();

    // Observation starts only after the list exists, so every add or remove notification finds
    // rows to update.
    equipmentObservation_.observe(KVXEquipmentMonitor::kEquipmentWasAddedNotification,
                                  [this](const KVXNotification& n) { equipmentChanged(n, true); });
    equipmentObservation_.observe(KVXEquipmentMonitor::kEquipmentWasRemovedNotification,
                                  [this](const KVXNotification& n) { equipmentChanged(n, false); });
}

void NetworkTopic::recreateInterfaceDescriptions() {
    const std::vector<std::string> active = activeDeviceNames();
    // A set of active names for the online check of each stored row. For example, with stored
    // "en0", "bridge0" and active "en0", "en1": en0 is online and bridge0 offline, and en1 is
    // found if it has a kind name. Active names that are already stored also appear in found;
    // rebuild receives both lists.
    const std::set<std::string, std::less<>> activeSet(active.begin(), active.end());
    std::vector<KVXDictionary> stored, found;
    for (const std::string& name : KVXDeviceSelection::storedTexts(storedValueForKey(kMonitoredNetInterfacesKey)))
        if (!name.empty())
            stored.push_back(interfaceRow(name, storedDisplayName(name), activeSet.contains(name), true));
    for (const std::string& name : active) {
        const std::string displayName = kindDisplayName(name);
        if (!displayName.empty()) found.push_back(interfaceRow(name, displayName, true, false));
    }
    interfaces_.rebuild(stored, found);
}

// Runs from the selection's change callback, so the stored list follows each edit, in table order.
void NetworkTopic::updateUserDefaults() {
    setStoredValueForKey(KVXValue(interfaces_.selectedIdentifications()), kMonitoredNetInterfacesKey);
}

void NetworkTopic::updateOnlineStatusOfNetInterfaceWithName(bool online, std::string_view deviceName) {
    // The closure builds a fresh unselected row for the interface; it yields nothing when the
    // interface has no kind name.
    interfaces_.updateOnlineStatus(online, deviceName, [&]() -> std::optional<KVXDictionary> {
        const std::string displayName = kindDisplayName(deviceName);
        if (displayName.empty()) return std::nullopt;
        return interfaceRow(deviceName, displayName, true, false);
    });
}

bool NetworkTopic::acceptDrop(const KVXDeviceRowList& list, const std::vector<std::size_t>& indexes, std::size_t row) {
    // Drops are accepted only into this topic's own table, checked by address, and then only if
    // the selection allows the move.
    return &list == &interfaces_.rows() && interfaces_.acceptDrop(indexes, row);
}

void NetworkTopic::setShowsReadingsAsBits(bool bits) {
    showsReadingsAsBits_ = bits;
    // The host default uses the topic-prefixed key; the property announcement lets the switch
    // re-read the value.
    KVXHostUserDefaults::setBoolForKey(bits, topicUserDefaultsKeyForKey(kShowReadingsAsBitsKey));
    didChangeProperty(kShowsReadingsAsBitsProperty);
}

void NetworkTopic::setupInitialDefaultSetOfMonitoredItems() {
    // The stored list is replaced by every active interface that has a kind name, all selected,
    // and is then written explicitly once.
    std::vector<KVXDictionary> rows;
    for (const std::string& name : activeDeviceNames()) {
        const std::string displayName = kindDisplayName(name);
        if (!displayName.empty()) rows.push_back(interfaceRow(name, displayName, true, true));
    }
    interfaces_.rebuild(rows, {});
    updateUserDefaults();
}

void NetworkTopic::equipmentChanged(const KVXNotification& notification, bool added) {
    const auto equipment = KVXDeviceSelection::equipmentOfNotification(notification);
    // A notification without equipment, or for equipment of another type, changes nothing.
    if (!equipment || equipment->type != kNetType) return;
    updateOnlineStatusOfNetInterfaceWithName(added, equipment->identification);
}

KVXPageContent NetworkTopic::pageContent() {
    // The table keeps a pointer to these rows, and moveRows keeps a reference to them; both refer
    // to the selection owned by this topic.
    KVXDeviceRowList& interfaces = interfaceDescriptions();
    std::vector<KVXPageElement> options = graphChoices();
    // The bits switch follows the graph choices in the same compact group.
    options.emplace_back(KVXPageSwitch{
        .objectName = "readingsAsBits",
        .title = "Show readings as bits per second",
        .key = topicUserDefaultsKeyForKey(kShowReadingsAsBitsKey),
        .get = [this] { return showsReadingsAsBits(); },
        .set = [this](bool bits) { setShowsReadingsAsBits(bits); },
    });
    KVXPageContent content;
    content.sections = {
        KVXPageGroup{
            .arrangement = KVXPageGroup::Arrangement::SideBySide,
            .elements = {KVXPageDeviceTable{
                .objectName = "interfaces",
                .title = "Network interfaces shown, in this order:",
                .rows = &interfaces,
                .columns = KVXPageDeviceTable::Columns::Interfaces,
                .key = topicUserDefaultsKeyForKey(kMonitoredNetInterfacesKey),
                .setSelected = [this](std::size_t row, bool on) { setEnabledInterfaceMonitoringAtIndex(on, row); },
                .moveRows = [this, &interfaces](
                                const std::vector<std::size_t>& rows,
                                std::size_t position) { return acceptDrop(interfaces, rows, position); },
                .select = [this](int tag) { selectInterfaces(tag); },
            }}},
        KVXPageGroup{.arrangement = KVXPageGroup::Arrangement::CompactForm, .elements = std::move(options)},
    };
    return content;
}

}  // namespace vantrel
