/*
 * Holds an ordered list of row dictionaries, each identified by the text under the identification
 * key, and reports changes to registered observers. Each mutation calls tell with the same Change
 * before and after altering rows_. Replacements and moves are reported as Reset; flag writes are
 * reported as Changed with their key. Reads tolerate indexes out of range, except row, which
 * throws.
 */
#include "configuration/KVXDeviceRowList.h"

#include <algorithm>
#include <stdexcept>

#include "configuration/KVXRowMove.h"

namespace vantrel {

KVXDeviceRowList::KVXDeviceRowList(std::string identificationKey, std::string dragType)
    : identificationKey_(std::move(identificationKey)), dragType_(std::move(dragType)) {}

const KVXDictionary& KVXDeviceRowList::row(std::size_t index) const {
    if (index >= rows_.size()) throw std::logic_error("KVXDeviceRowList: row index beyond the end");
    return rows_[index];
}

std::string KVXDeviceRowList::textAt(std::size_t index, std::string_view key) const {
    if (index >= rows_.size()) return {};
    const KVXValue* value = KVXFind(rows_[index], key);
    return value && value->isString() ? value->stringValue() : std::string();
}

bool KVXDeviceRowList::flagAt(std::size_t index, std::string_view key) const {
    if (index >= rows_.size()) return false;
    const KVXValue* value = KVXFind(rows_[index], key);
    return value && value->isBool() && value->boolValue();
}

std::optional<std::size_t> KVXDeviceRowList::indexOfIdentification(std::string_view identification) const {
    // An empty identification never matches; otherwise the first row whose key holds exactly that
    // text wins.
    if (identification.empty()) return std::nullopt;
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        const KVXValue* value = KVXFind(rows_[index], identificationKey_);
        if (value && value->isString() && value->stringValue() == identification) return index;
    }
    return std::nullopt;
}

bool KVXDeviceRowList::anyRowHasFlag(std::string_view key) const {
    for (std::size_t index = 0; index < rows_.size(); ++index)
        if (flagAt(index, key)) return true;
    return false;
}

void KVXDeviceRowList::resetRows(std::vector<KVXDictionary> rows) {
    const Change change{ChangeKind::Reset, 0, 0, {}};
    tell(change, false);
    rows_ = std::move(rows);
    tell(change, true);
}

void KVXDeviceRowList::appendRow(KVXDictionary row) {
    const Change change{ChangeKind::Inserted, rows_.size(), 1, {}};
    tell(change, false);
    rows_.push_back(std::move(row));
    tell(change, true);
}

bool KVXDeviceRowList::setFlagAt(std::size_t index, std::string_view key, bool value) {
    // A missing key counts as different, so writing false to a row without the flag still stores
    // it and notifies. An equal stored value returns false without notice.
    if (index >= rows_.size() || (KVXFind(rows_[index], key) && flagAt(index, key) == value)) return false;
    const Change change{ChangeKind::Changed, index, 1, std::string(key)};
    tell(change, false);
    rows_[index].insert_or_assign(std::string(key), KVXValue(value));
    tell(change, true);
    return true;
}

bool KVXDeviceRowList::setFlagForAllRows(std::string_view key, bool value) {
    bool anyDiffers = false;
    for (std::size_t index = 0; index < rows_.size(); ++index)
        if (!KVXFind(rows_[index], key) || flagAt(index, key) != value) anyDiffers = true;
    // An empty list, or one where every row already holds the value, returns false without
    // notifying.
    if (!anyDiffers) return false;
    const Change change{ChangeKind::Changed, 0, rows_.size(), std::string(key)};
    tell(change, false);
    for (auto& row : rows_) row.insert_or_assign(std::string(key), KVXValue(value));
    tell(change, true);
    return true;
}

bool KVXDeviceRowList::moveRowsToRow(const std::vector<std::size_t>& indexes, std::size_t row) {
    // rowsMovedToRow decides whether the move is valid; without a result the rows stay as they are
    // and no observer is told.
    std::optional<std::vector<KVXDictionary>> moved = rowsMovedToRow(rows_, indexes, row);
    if (!moved) return false;

    const Change change{ChangeKind::Reset, 0, 0, {}};
    tell(change, false);
    rows_ = std::move(*moved);
    tell(change, true);
    return true;
}

KVXDeviceRowList::Token KVXDeviceRowList::addObserver(Observer observer) {
    // Tokens come from an incremented counter, and removeObserver uses them to find the observer
    // again.
    const Token token = ++lastToken_;
    observers_.emplace(token, std::move(observer));
    return token;
}

void KVXDeviceRowList::removeObserver(Token token) { observers_.erase(token); }

void KVXDeviceRowList::tell(const Change& change, bool after) {
    // Observers may remove themselves (or others) while being called.
    std::vector<Token> tokens;
    tokens.reserve(observers_.size());
    // Because the tokens are snapshotted first, observers added during these calls are not told of
    // this change.
    for (const auto& [token, observer] : observers_) tokens.push_back(token);
    for (Token token : tokens) {
        const auto found = observers_.find(token);
        if (found == observers_.end()) continue;
        // The observer is copied before the call, so removing it from the map mid-call does not
        // destroy the function being run.
        Observer observer = found->second;
        observer(change, after);
    }
}

}  // namespace vantrel
