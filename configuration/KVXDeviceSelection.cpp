/*
 * Keeps one device table's rows and turns the user's changes to them into calls of the owner's
 * writer. The constructor observes the row list and writes after each finished change of the
 * selection or three-state flag. Moves write directly through acceptDrop. changeWritingOnce raises
 * a hold count around a batch, so observer-driven writes are skipped and one write follows.
 * rebuild, updateOnlineStatus and the static helpers build or read rows and stored values without
 * writing.
 */
#include "configuration/KVXDeviceSelection.h"

#include <set>

namespace vantrel {

KVXDeviceSelection::KVXDeviceSelection(std::string identificationKey, std::string dragType, Writer writer)
    : rows_(std::move(identificationKey), std::move(dragType)), writer_(std::move(writer)) {
    observation_ = rows_.addObserver([this](const KVXDeviceRowList::Change& change, bool after) {
        // Only the after-call of a Changed notice counts. The before-call comes while the old
        // value still stands, and the Inserted or Reset notices from appendRow, rebuild and moves
        // write nothing here.
        if (!after || change.kind != KVXDeviceRowList::ChangeKind::Changed) return;
        // IsOnline changes pass through unwritten, so a device plugging in or out never rewrites
        // the setting.
        if (change.key == KVXDeviceRowList::kIsSelectedKey || change.key == KVXDeviceRowList::kIs3StateKey) write();
    });
}

KVXDeviceSelection::~KVXDeviceSelection() { rows_.removeObserver(observation_); }

void KVXDeviceSelection::rebuild(const std::vector<KVXDictionary>& storedRows,
                                 const std::vector<KVXDictionary>& presentRows) {
    std::vector<KVXDictionary> rows;
    rows.reserve(storedRows.size() + presentRows.size());
    // The first row seen under an identification wins, so a stored row beats a present row of the
    // same device. Example: stored [A, B] and present [B, C] give the rows A, B (both stored), C.
    std::set<std::string, std::less<>> seen;
    for (const auto* group : {&storedRows, &presentRows})
        for (const KVXDictionary& row : *group) {
            const KVXValue* identification = KVXFind(row, rows_.identificationKey());
            // A row whose identification is missing, not text or empty is dropped, since
            // indexOfIdentification could never find it.
            if (!identification || !identification->isString() || identification->stringValue().empty()) continue;
            if (!seen.insert(identification->stringValue()).second) continue;
            rows.push_back(row);
        }
    // One reset, which the observer ignores, so rebuilding never writes.
    rows_.resetRows(std::move(rows));
}

void KVXDeviceSelection::setSelectedAt(std::size_t index, bool selected) {
    // An index past the end or an unchanged value makes setFlagAt tell nothing, so no write
    // follows.
    rows_.setFlagAt(index, KVXDeviceRowList::kIsSelectedKey, selected);
}

void KVXDeviceSelection::setAllSelected(bool selected) {
    // Every row changes in one step, told once: one write, also when no row
    // changed, so the setting always ends as the table shows it.
    changeWritingOnce([&] { rows_.setFlagForAllRows(KVXDeviceRowList::kIsSelectedKey, selected); });
}

void KVXDeviceSelection::set3StateAt(std::size_t index, bool threeState) {
    rows_.setFlagAt(index, KVXDeviceRowList::kIs3StateKey, threeState);
}

void KVXDeviceSelection::updateOnlineStatus(bool online, std::string_view identification, const RowMaker& makeRow) {
    // An empty identification is ignored: it would match no row, and a row made for it could never
    // be found again.
    if (identification.empty()) return;
    if (const auto index = rows_.indexOfIdentification(identification)) {
        rows_.setFlagAt(*index, KVXDeviceRowList::kIsOnlineKey, online);
        return;
    }
    // Only a device coming online gets a new row. The made row is appended only when its
    // identification equals the device's, so a later status change finds it instead of appending a
    // duplicate.
    if (!online || !makeRow) return;
    std::optional<KVXDictionary> row = makeRow();
    if (!row) return;
    const KVXValue* made = KVXFind(*row, rows_.identificationKey());
    if (!made || !made->isString() || made->stringValue() != identification) return;
    rows_.appendRow(std::move(*row));
}

bool KVXDeviceSelection::acceptDrop(const std::vector<std::size_t>& indexes, std::size_t row) {
    // A move is told as a Reset, which the observer ignores, so the write is made here.
    if (!rows_.moveRowsToRow(indexes, row)) return false;
    write();
    return true;
}

void KVXDeviceSelection::changeWritingOnce(const std::function<void()>& change) {
    // heldWrites_ is a count: in nested calls the inner write runs while the count is still at
    // least 1 and is skipped, so only the outermost call reaches the writer.
    ++heldWrites_;
    change();
    --heldWrites_;
    write();
}

std::vector<const KVXDictionary*> KVXDeviceSelection::selectedRows() const {
    std::vector<const KVXDictionary*> selected;
    for (std::size_t index = 0; index < rows_.size(); ++index)
        if (rows_.flagAt(index, KVXDeviceRowList::kIsSelectedKey)) selected.push_back(&rows_.row(index));
    return selected;
}

KVXArray KVXDeviceSelection::selectedIdentifications() const {
    KVXArray identifications;
    for (std::size_t index = 0; index < rows_.size(); ++index)
        if (rows_.flagAt(index, KVXDeviceRowList::kIsSelectedKey))
            identifications.emplace_back(rows_.identificationAt(index));
    return identifications;
}

KVXDictionary KVXDeviceSelection::makeRow(std::string_view identificationKey, std::string_view identification,
                                          bool online, bool selected) {
    // Is3State stays absent, which flagAt reads as false.
    return {{std::string(identificationKey), KVXValue(identification)},
            {std::string(KVXDeviceRowList::kIsOnlineKey), KVXValue(online)},
            {std::string(KVXDeviceRowList::kIsSelectedKey), KVXValue(selected)}};
}

std::vector<std::string> KVXDeviceSelection::storedTexts(const std::optional<KVXValue>& stored) {
    std::vector<std::string> texts;
    // A missing value and a value that is no array both give an empty list.
    if (!stored || !stored->isArray()) return texts;
    for (const KVXValue& element : stored->arrayValue())
        if (element.isString()) texts.push_back(element.stringValue());
    return texts;
}

std::optional<KVXDeviceSelection::Equipment> KVXDeviceSelection::equipmentOfNotification(
    const KVXNotification& notification) {
    const KVXValue* type = KVXFind(notification.userInfo, "Type");
    const KVXValue* identification = KVXFind(notification.userInfo, "ID");
    if (!type || !type->isString() || type->stringValue().empty() || !identification || !identification->isString() ||
        identification->stringValue().empty())
        return std::nullopt;
    return Equipment{type->stringValue(), identification->stringValue()};
}

void KVXDeviceSelection::write() {
    // Skipped while a batch holds writes, and when no writer was given.
    if (heldWrites_ == 0 && writer_) writer_();
}

}  // namespace vantrel
