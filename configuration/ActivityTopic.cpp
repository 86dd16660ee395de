/*
 * Keeps the activity topic's two device tables, disk lights and network lights, and ties them to
 * the stored settings and to the hardware present. init reads the up/down marker setting, rebuilds
 * both row lists from the stored lights merged with the disks and interfaces found now, then
 * observes equipment added and removed notifications to change a row's online status. Each
 * selection gets a callback to updateUserDefaults, which writes the selected rows with their
 * three-state flag back under the MonitoredDisks and MonitoredNetInterfaces keys. pageContent
 * exposes both tables side by side, with drop handlers routed through acceptDrop, and a switch for
 * the up/down markers.
 */
#include "configuration/ActivityTopic.h"

#include <set>

#include "foundation/KVXHostUserDefaults.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXDiskInstrument.h"
#include "instruments/KVXEquipmentMonitor.h"
#include "instruments/KVXNetActivityInstrument.h"

namespace vantrel {

namespace {

constexpr std::string_view kDiskType = "Disk";
constexpr std::string_view kNetType = "Net";

// One element of a stored lights array, reduced to the two fields the rows need.
struct StoredLight {
    std::string identification;
    bool threeState = false;
};

// The stored lights in order: elements without a text "Identification" are
// skipped, a "TriState" that is no boolean reads false.
std::vector<StoredLight> storedLights(const std::optional<KVXValue>& stored) {
    std::vector<StoredLight> lights;
    if (!stored || !stored->isArray()) return lights;
    for (const KVXValue& element : stored->arrayValue()) {
        const KVXValue* identification = element.find(ActivityTopic::kIdentificationKey);
        // An empty identification is skipped like a missing one, so no row is ever built for an
        // empty name.
        if (!identification || !identification->isString() || identification->stringValue().empty()) continue;
        const KVXValue* threeState = element.find(ActivityTopic::kTriStateKey);
        // A value that is present but not a boolean counts as false; for example, an element whose
        // TriState holds the text "yes" gives threeState false.
        lights.push_back(
            {identification->stringValue(), threeState && threeState->isBool() && threeState->boolValue()});
    }
    return lights;
}

// The row is taken by value and returned changed, and insert_or_assign overwrites any three-state
// flag the row already had.
KVXDictionary withThreeState(KVXDictionary row, bool threeState) {
    row.insert_or_assign(std::string(KVXDeviceRowList::kIs3StateKey), KVXValue(threeState));
    return row;
}

// Only selected rows are stored, in row order, each as a dictionary with Identification and
// TriState, so unselecting a light removes it from the stored array.
KVXArray storedArray(const KVXDeviceSelection& selection) {
    KVXArray lights;
    const KVXDeviceRowList& rows = selection.rows();
    for (std::size_t index = 0; index < rows.size(); ++index)
        if (rows.flagAt(index, KVXDeviceRowList::kIsSelectedKey))
            lights.emplace_back(
                KVXDictionary{{std::string(ActivityTopic::kIdentificationKey), KVXValue(rows.identificationAt(index))},
                              {std::string(ActivityTopic::kTriStateKey),
                               KVXValue(rows.flagAt(index, KVXDeviceRowList::kIs3StateKey))}});
    return lights;
}

// Null instruments and empty identifications are skipped; duplicate identifications are not
// removed here.
std::vector<std::string> presentDisks() {
    std::vector<std::string> identifications;
    for (const auto& instrument : KVXDiskInstrument::diskInstrumentsForAllDevices())
        if (instrument && !instrument->diskIdentification().empty())
            identifications.push_back(instrument->diskIdentification());
    return identifications;
}

std::vector<std::string> presentInterfaces() {
    std::vector<std::string> names;
    for (const auto& instrument : KVXNetActivityInstrument::netActivityInstrumentsForAllHardwareInterfaces())
        if (instrument && !instrument->deviceIdentification().empty())
            names.push_back(instrument->deviceIdentification());
    return names;
}

}  // namespace

// Both selections capture this and call updateUserDefaults, so each stored array is rewritten
// whenever either list reports a change.
ActivityTopic::ActivityTopic()
    : MonitorPreviewTopic(std::string(kClassName)),
      disks_(std::string(KVXDeviceRowList::kDiskIdentificationKey), std::string(kDragType),
             [this] { updateUserDefaults(); }),
      interfaces_(std::string(KVXDeviceRowList::kDeviceNameKey), std::string(kDragType),
                  [this] { updateUserDefaults(); }),
      equipmentObservation_(KVXServices::current().notifications) {}

// Ending the observation here keeps the equipment handlers, which capture this, from running after
// the topic is gone.
ActivityTopic::~ActivityTopic() { equipmentObservation_.end(); }

void ActivityTopic::init(KVXTopicPageLoader* pageLoader) {
    MonitorPreviewTopic::init(pageLoader);
    // A missing key reads false, and setUsesUpDownNetworkMarkers also writes the value back to the
    // host defaults.
    const auto markers = storedValueForKey(kUseUpDownNetworkIconsKey);
    setUsesUpDownNetworkMarkers(markers && markers->boolValue());

    // The rows are built before the equipment notifications are observed, so an online status
    // update always finds the lists already filled.
    recreateObjectDescriptions();

    equipmentObservation_.observe(KVXEquipmentMonitor::kEquipmentWasAddedNotification,
                                  [this](const KVXNotification& n) { updateOnlineStatusOfHardwareEquipment(true, n); });
    equipmentObservation_.observe(
        KVXEquipmentMonitor::kEquipmentWasRemovedNotification,
        [this](const KVXNotification& n) { updateOnlineStatusOfHardwareEquipment(false, n); });
}

void ActivityTopic::recreateObjectDescriptions() {
    recreateDiskDescriptions();
    recreateInterfaceDescriptions();
}

// Stored lights become selected rows whose online flag says whether the disk is present now, and
// each present disk is also offered as an online, unselected row. For example, with sda and sdb
// stored and sda and sdc present, stored rows are sda online and sdb offline, and found rows are
// sda and sdc.
void ActivityTopic::recreateDiskDescriptions() {
    const std::vector<std::string> present = presentDisks();
    const std::set<std::string, std::less<>> presentSet(present.begin(), present.end());
    const std::string_view key = KVXDeviceRowList::kDiskIdentificationKey;
    std::vector<KVXDictionary> stored, found;
    for (const StoredLight& light : storedLights(storedValueForKey(kMonitoredDisksKey)))
        stored.push_back(withThreeState(
            KVXDeviceSelection::makeRow(key, light.identification, presentSet.contains(light.identification), true),
            light.threeState));
    for (const std::string& identification : present)
        found.push_back(withThreeState(KVXDeviceSelection::makeRow(key, identification, true, false), false));
    disks_.rebuild(stored, found);
}

// Returns nothing when no instrument answers to the name or when it has no display name, so such
// an interface is dropped from both the stored and the found rows.
std::optional<KVXDictionary> ActivityTopic::interfaceRow(std::string_view deviceName, bool online, bool selected,
                                                         bool threeState) const {
    if (!KVXNetActivityInstrument::netActivityInstrumentForIdentification(deviceName)) return std::nullopt;
    const std::string displayName =
        KVXEquipmentMonitor::localizedDisplayNameForNetInterfaceBSDName(deviceName).value_or("");
    if (displayName.empty()) return std::nullopt;
    KVXDictionary row = withThreeState(
        KVXDeviceSelection::makeRow(KVXDeviceRowList::kDeviceNameKey, deviceName, online, selected), threeState);
    row.insert_or_assign(std::string(KVXDeviceRowList::kDisplayNameKey), KVXValue(displayName));
    return row;
}

// Same merge as for disks, except that every row must pass interfaceRow and so carries a display
// name.
void ActivityTopic::recreateInterfaceDescriptions() {
    const std::vector<std::string> present = presentInterfaces();
    const std::set<std::string, std::less<>> presentSet(present.begin(), present.end());
    std::vector<KVXDictionary> stored, found;
    for (const StoredLight& light : storedLights(storedValueForKey(kMonitoredNetInterfacesKey)))
        if (auto row =
                interfaceRow(light.identification, presentSet.contains(light.identification), true, light.threeState))
            stored.push_back(std::move(*row));
    for (const std::string& name : present)
        if (auto row = interfaceRow(name, true, false, false)) found.push_back(std::move(*row));
    interfaces_.rebuild(stored, found);
}

// Both keys are written on every change, whichever list changed.
void ActivityTopic::updateUserDefaults() {
    setStoredValueForKey(KVXValue(storedArray(disks_)), kMonitoredDisksKey);
    setStoredValueForKey(KVXValue(storedArray(interfaces_)), kMonitoredNetInterfacesKey);
}

// Notifications without recognisable equipment, or of a type other than Disk or Net, are ignored.
// Each factory builds an online, unselected row for the identification; the network one may build
// none when interfaceRow refuses the name.
void ActivityTopic::updateOnlineStatusOfHardwareEquipment(bool online, const KVXNotification& notification) {
    const auto equipment = KVXDeviceSelection::equipmentOfNotification(notification);
    if (!equipment) return;
    const std::string& identification = equipment->identification;
    if (equipment->type == kDiskType)
        disks_.updateOnlineStatus(online, identification, [&] {
            return std::optional<KVXDictionary>(withThreeState(
                KVXDeviceSelection::makeRow(KVXDeviceRowList::kDiskIdentificationKey, identification, true, false),
                false));
        });
    else if (equipment->type == kNetType)
        interfaces_.updateOnlineStatus(online, identification,
                                       [&] { return interfaceRow(identification, true, false, false); });
}

// The list is matched by address to find the selection that owns it; a list belonging to neither
// is refused.
bool ActivityTopic::acceptDrop(const KVXDeviceRowList& list, const std::vector<std::size_t>& indexes, std::size_t row) {
    if (&list == &disks_.rows()) return disks_.acceptDrop(indexes, row);
    if (&list == &interfaces_.rows()) return interfaces_.acceptDrop(indexes, row);
    return false;
}

// The new value is stored under the topic's key before observers are told, so an observer that
// reads the defaults sees it.
void ActivityTopic::setUsesUpDownNetworkMarkers(bool markers) {
    usesUpDownNetworkMarkers_ = markers;
    KVXHostUserDefaults::setBoolForKey(markers, topicUserDefaultsKeyForKey(kUseUpDownNetworkIconsKey));
    didChangeProperty(kUsesUpDownNetworkMarkersProperty);
}

// The default set selects every present disk and every interface with a display name, none of them
// three-state, offers nothing besides, and stores the result at once.
void ActivityTopic::setupInitialDefaultSetOfMonitoredItems() {
    std::vector<KVXDictionary> disks, interfaces;
    for (const std::string& identification : presentDisks())
        disks.push_back(withThreeState(
            KVXDeviceSelection::makeRow(KVXDeviceRowList::kDiskIdentificationKey, identification, true, true), false));
    for (const std::string& name : presentInterfaces())
        if (auto row = interfaceRow(name, true, true, false)) interfaces.push_back(std::move(*row));
    disks_.rebuild(disks, {});
    interfaces_.rebuild(interfaces, {});
    updateUserDefaults();
}

KVXPageContent ActivityTopic::pageContent() {
    KVXDeviceRowList& disks = diskDescriptions();
    KVXDeviceRowList& interfaces = interfaceDescriptions();
    // Builds one moveRows handler per list; each captures its list by reference, so the handler
    // must not outlive the topic.
    const auto drop = [this](KVXDeviceRowList& list) {
        return [this, &list](const std::vector<std::size_t>& rows, std::size_t position) {
            return acceptDrop(list, rows, position);
        };
    };
    KVXPageContent content;
    content.sections = {
        // Side by side, so the page keeps its height.
        KVXPageGroup{
            .arrangement = KVXPageGroup::Arrangement::SideBySide,
            .elements =
                {
                    KVXPageDeviceTable{
                        .objectName = "disks",
                        .title = "Disk lights:",
                        .rows = &disks,
                        .columns = KVXPageDeviceTable::Columns::ActivityDisks,
                        .key = topicUserDefaultsKeyForKey(kMonitoredDisksKey),
                        .setSelected = [this](std::size_t row, bool on) { setEnabledDiskMonitoringAtIndex(on, row); },
                        .setThreeState = [this](std::size_t row, bool on) { setDisk3StateAtIndex(on, row); },
                        .moveRows = drop(disks),
                        .select = [this](int tag) { selectDisks(tag); },
                    },
                    KVXPageDeviceTable{
                        .objectName = "interfaces",
                        .title = "Network lights:",
                        .rows = &interfaces,
                        .columns = KVXPageDeviceTable::Columns::ActivityInterfaces,
                        .key = topicUserDefaultsKeyForKey(kMonitoredNetInterfacesKey),
                        .setSelected = [this](std::size_t row,
                                              bool on) { setEnabledInterfaceMonitoringAtIndex(on, row); },
                        .setThreeState = [this](std::size_t row, bool on) { setInterface3StateAtIndex(on, row); },
                        .moveRows = drop(interfaces),
                        .select = [this](int tag) { selectInterfaces(tag); },
                    },
                }},
        KVXPageGroup{.arrangement = KVXPageGroup::Arrangement::CompactForm,
                     .elements = {KVXPageSwitch{
                         .objectName = "upDownNetworkIcons",
                         .title = "Use up/down network icons",
                         .key = topicUserDefaultsKeyForKey(kUseUpDownNetworkIconsKey),
                         .get = [this] { return usesUpDownNetworkMarkers(); },
                         .set = [this](bool markers) { setUsesUpDownNetworkMarkers(markers); },
                     }}},
    };
    return content;
}

}  // namespace vantrel
