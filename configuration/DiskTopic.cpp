/*
 * Keeps the disk topic's list of disk rows in a KVXDeviceSelection and writes its selection to the
 * stored "MonitoredDisks" value. The list is built from the stored identifications plus the disks
 * attached now. Hot-plug notifications then mark single rows present or absent, or add rows. The
 * callback handed to disks_ writes the selected identifications back. init builds the rows and
 * then starts the observation, so it must run before the page is used.
 */
#include "configuration/DiskTopic.h"

#include <set>

#include "foundation/KVXHostUserDefaults.h"
#include "foundation/KVXServices.h"
#include "instruments/KVXDiskInstrument.h"
#include "instruments/KVXEquipmentMonitor.h"

namespace vantrel {

namespace {

// equipmentChanged compares notifications against this exact type name and ignores equipment of
// any other type.
constexpr std::string_view kDiskType = "Disk";

// The identifications of the disks attached now, in the system's order.
std::vector<std::string> presentDiskIdentifications() {
    std::vector<std::string> identifications;
    // Instruments that are null or report an empty identification are skipped, so every entry can
    // serve as a row identification; duplicates are kept as reported.
    for (const auto& instrument : KVXDiskInstrument::diskInstrumentsForAllDevices())
        if (instrument && !instrument->diskIdentification().empty())
            identifications.push_back(instrument->diskIdentification());
    return identifications;
}

}  // namespace

// disks_ identifies rows by the disk identification key and calls updateDiskDefaults as its
// write-back callback; the observation is bound to the current services' notifications but
// observes nothing until init.
DiskTopic::DiskTopic()
    : ThroughputGraphTopic(std::string(kClassName)),
      disks_(std::string(KVXDeviceRowList::kDiskIdentificationKey), std::string(kDragType),
             [this] { updateDiskDefaults(); }),
      equipmentObservation_(KVXServices::current().notifications) {}

// Ending the observation keeps the handlers, which capture this, from running after the topic is
// gone.
DiskTopic::~DiskTopic() { equipmentObservation_.end(); }

void DiskTopic::init(KVXTopicPageLoader* pageLoader) {
    // Base setup comes first, and the disk list is built before the hot-plug handlers are
    // registered, so a notification never meets an unbuilt list.
    ThroughputGraphTopic::init(pageLoader);
    readGraphOptions();

    recreateDiskDescriptions();

    equipmentObservation_.observe(KVXEquipmentMonitor::kEquipmentWasAddedNotification,
                                  [this](const KVXNotification& n) { equipmentChanged(n, true); });
    equipmentObservation_.observe(KVXEquipmentMonitor::kEquipmentWasRemovedNotification,
                                  [this](const KVXNotification& n) { equipmentChanged(n, false); });
}

void DiskTopic::recreateDiskDescriptions() {
    // Stored rows are selected and are present only when their identification is attached now;
    // found rows are all present and unselected. Example: stored [A, B] with [B, C] attached gives
    // stored rows A (absent) and B (present), and found rows B and C. Both lists go to rebuild as
    // they are.
    const std::vector<std::string> present = presentDiskIdentifications();
    const std::set<std::string, std::less<>> presentSet(present.begin(), present.end());
    const std::string_view key = KVXDeviceRowList::kDiskIdentificationKey;
    std::vector<KVXDictionary> stored, found;
    for (const std::string& identification : KVXDeviceSelection::storedTexts(storedValueForKey(kMonitoredDisksKey)))
        stored.push_back(KVXDeviceSelection::makeRow(key, identification, presentSet.contains(identification), true));
    for (const std::string& identification : present)
        found.push_back(KVXDeviceSelection::makeRow(key, identification, true, false));
    disks_.rebuild(stored, found);
}

void DiskTopic::updateDiskDefaults() {
    // Writes the selected identifications as one value; disks_ calls it, and so does the
    // first-start setup.
    setStoredValueForKey(KVXValue(disks_.selectedIdentifications()), kMonitoredDisksKey);
}

void DiskTopic::updateOnlineStatusOfDiskWithIdentification(bool online, std::string_view identification) {
    // The factory builds a present, unselected row for the identification, for the case where the
    // list has none yet; updateOnlineStatus calls it, not this method.
    disks_.updateOnlineStatus(online, identification, [&] {
        return std::optional<KVXDictionary>(
            KVXDeviceSelection::makeRow(KVXDeviceRowList::kDiskIdentificationKey, identification, true, false));
    });
}

bool DiskTopic::acceptDrop(const KVXDeviceRowList& list, const std::vector<std::size_t>& indexes, std::size_t row) {
    // The address check refuses drops on any list but this topic's own; the move itself and its
    // index checks are left to disks_.
    return &list == &disks_.rows() && disks_.acceptDrop(indexes, row);
}

void DiskTopic::setupInitialDefaultSetOfMonitoredItems() {
    // The first start knows no choice of the user yet: the attached disks,
    // all of them followed.
    std::vector<KVXDictionary> rows;
    for (const std::string& identification : presentDiskIdentifications())
        rows.push_back(
            KVXDeviceSelection::makeRow(KVXDeviceRowList::kDiskIdentificationKey, identification, true, true));
    // The first-start list has no found part, and the defaults are written explicitly right after.
    disks_.rebuild(rows, {});
    updateDiskDefaults();
}

void DiskTopic::equipmentChanged(const KVXNotification& notification, bool added) {
    const auto equipment = KVXDeviceSelection::equipmentOfNotification(notification);
    // A notification without a readable equipment, or for equipment of another type, changes
    // nothing.
    if (!equipment || equipment->type != kDiskType) return;
    updateOnlineStatusOfDiskWithIdentification(added, equipment->identification);
}

KVXPageContent DiskTopic::pageContent() {
    // The moveRows handler captures this reference; it names the row list held in disks_, which
    // lives as long as the topic.
    KVXDeviceRowList& disks = diskDescriptions();
    KVXPageContent content;
    content.sections = {
        KVXPageGroup{.arrangement = KVXPageGroup::Arrangement::SideBySide,
                     .elements = {KVXPageDeviceTable{
                         .objectName = "disks",
                         .title = "Disks shown, in this order:",
                         .rows = &disks,
                         .columns = KVXPageDeviceTable::Columns::Disks,
                         .key = topicUserDefaultsKeyForKey(kMonitoredDisksKey),
                         .setSelected = [this](std::size_t row, bool on) { setEnabledDiskMonitoringAtIndex(on, row); },
                         .moveRows = [this, &disks](const std::vector<std::size_t>& rows,
                                                    std::size_t position) { return acceptDrop(disks, rows, position); },
                         .select = [this](int tag) { selectDisks(tag); },
                     }}},
        KVXPageGroup{.arrangement = KVXPageGroup::Arrangement::CompactForm, .elements = graphChoices()},
    };
    return content;
}

}  // namespace vantrel
