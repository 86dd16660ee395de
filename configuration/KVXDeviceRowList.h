#pragma once

// The rows of one device table on a configuration page: a disk, an interface
// or a volume per row, each a dictionary of the keys below, in the order the
// user gave them. Observers hear of every change before and after it happens,
// so that a table model can follow row by row.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KVXValue.h"

namespace vantrel {

class KVXDeviceRowList {
public:
    // Row keys.
    static constexpr std::string_view kIsOnlineKey = "IsOnline";      // the device is present now
    static constexpr std::string_view kIsSelectedKey = "IsSelected";  // the agent follows the device
    static constexpr std::string_view kIs3StateKey = "Is3State";      // activity lights: three states
    static constexpr std::string_view kDiskIdentificationKey = "DiskIdentification";
    static constexpr std::string_view kDeviceNameKey = "DeviceName";    // interface name, such as eth0
    static constexpr std::string_view kDisplayNameKey = "DisplayName";  // interface name shown
    static constexpr std::string_view kMountPathKey = "MountPath";
    static constexpr std::string_view kVolumeNameKey = "VolumeName";
    static constexpr std::string_view kIsAPFSKey = "IsAPFS";

    // What changed. `Changed`: the value of `key` in rows [first, first+count);
    // `Inserted`: rows [first, first+count) are new; `Reset`: every row may
    // have changed, moved, come or gone.
    enum class ChangeKind { Changed, Inserted, Reset };
    struct Change {
        ChangeKind kind = ChangeKind::Reset;
        std::size_t first = 0;
        std::size_t count = 0;
        std::string key;
    };
    // Called with `after` false just before the rows change and with `after`
    // true just after (a table model begins and ends its change with them).
    using Observer = std::function<void(const Change& change, bool after)>;
    using Token = std::uint64_t;

    // A list whose rows are told apart by the text under `identificationKey`;
    // `dragType` names the rows' drag data, so a table accepts only its own.
    KVXDeviceRowList(std::string identificationKey, std::string dragType);
    KVXDeviceRowList(const KVXDeviceRowList&) = delete;
    KVXDeviceRowList& operator=(const KVXDeviceRowList&) = delete;

    const std::string& identificationKey() const { return identificationKey_; }
    const std::string& dragType() const { return dragType_; }

    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const std::vector<KVXDictionary>& rows() const { return rows_; }
    // The row at the index; a programming error beyond the end.
    const KVXDictionary& row(std::size_t index) const;
    // The row's text or flag under the key; empty or false when absent or of another type.
    std::string textAt(std::size_t index, std::string_view key) const;
    bool flagAt(std::size_t index, std::string_view key) const;
    std::string identificationAt(std::size_t index) const { return textAt(index, identificationKey_); }
    // The first row with the identification; none for an empty one or none found.
    std::optional<std::size_t> indexOfIdentification(std::string_view identification) const;
    // Whether any row's flag under the key is true.
    bool anyRowHasFlag(std::string_view key) const;

    // Replaces every row (one reset).
    void resetRows(std::vector<KVXDictionary> rows);
    // Appends a row (one insert).
    void appendRow(KVXDictionary row);
    // Sets the flag of one row; false (and no change told) for an index at or
    // beyond the end or an unchanged value. A table's check boxes set
    // "IsSelected" and "Is3State" here: the topic owning the list writes its
    // setting when told of the change.
    bool setFlagAt(std::size_t index, std::string_view key, bool value);
    // Sets the flag of every row, told as one change; false when no row changed.
    bool setFlagForAllRows(std::string_view key, bool value);
    // Moves the rows at `indexes` to the drop position `row` (0 to size): each
    // taken row leaves a placeholder, the taken rows go in at `row` in their
    // previous order, then the placeholders are dropped. Told as one reset.
    // Refused (false, nothing changed) for no indexes, an index at or beyond
    // the end, or a drop position beyond the end.
    bool moveRowsToRow(const std::vector<std::size_t>& indexes, std::size_t row);

    // The observer is called until removed; it may remove itself while called.
    Token addObserver(Observer observer);
    void removeObserver(Token token);

private:
    void tell(const Change& change, bool after);

    std::string identificationKey_;
    std::string dragType_;
    std::vector<KVXDictionary> rows_;
    std::map<Token, Observer> observers_;
    Token lastToken_ = 0;
};

}  // namespace vantrel
