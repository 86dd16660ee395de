#pragma once

// The behaviour every device table of the configuration pages shares: the
// rows of stored devices first (selected, in the user's order), then the
// devices found now; a change of a row's selection or three-state flag has
// the owning topic write its setting, once per user action.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "configuration/KVXDeviceRowList.h"
#include "foundation/KVXNotificationCenter.h"
#include "foundation/KVXValue.h"

namespace vantrel {

class KVXDeviceSelection {
public:
    using Writer = std::function<void()>;
    using RowMaker = std::function<std::optional<KVXDictionary>()>;

    // `writer` writes the owner's setting; it is called after every change of
    // "IsSelected" or "Is3State" and after every accepted move.
    KVXDeviceSelection(std::string identificationKey, std::string dragType, Writer writer);
    ~KVXDeviceSelection();
    KVXDeviceSelection(const KVXDeviceSelection&) = delete;
    KVXDeviceSelection& operator=(const KVXDeviceSelection&) = delete;

    KVXDeviceRowList& rows() { return rows_; }
    const KVXDeviceRowList& rows() const { return rows_; }

    // Replaces the rows with the stored rows, then the present rows not stored;
    // a row without identification, or whose identification an earlier row
    // has, is left out. The rows come complete with their flags.
    void rebuild(const std::vector<KVXDictionary>& storedRows, const std::vector<KVXDictionary>& presentRows);

    // Selects or deselects one row (an index beyond the end is ignored), or
    // every row with a single write.
    void setSelectedAt(std::size_t index, bool selected);
    void setAllSelected(bool selected);
    // The page's select buttons: tag 0 selects every row, any other tag none.
    void selectWithTag(int tag) { setAllSelected(tag == 0); }
    void set3StateAt(std::size_t index, bool threeState);

    // A device came or went: its row turns present or absent. A device added
    // without row gets the row `makeRow` gives (when it gives one), appended;
    // a device removed without row, or an empty identification, changes nothing.
    void updateOnlineStatus(bool online, std::string_view identification, const RowMaker& makeRow);

    // Moves rows as the table's drop asks, then writes; false (nothing
    // changed) when the indexes or the drop position are out of range.
    bool acceptDrop(const std::vector<std::size_t>& indexes, std::size_t row);

    // Runs `change` with writing held back, then writes once.
    void changeWritingOnce(const std::function<void()>& change);

    // A row of the identification under `identificationKey` with the two flags.
    static KVXDictionary makeRow(std::string_view identificationKey, std::string_view identification, bool online,
                                 bool selected);
    // The texts of a stored list in order; elements that are no text are
    // skipped, a value that is no list is empty.
    static std::vector<std::string> storedTexts(const std::optional<KVXValue>& stored);

    // The "Type" and "ID" texts of a hot-plug announcement; none when either
    // is missing, empty or no text.
    struct Equipment {
        std::string type;
        std::string identification;
    };
    static std::optional<Equipment> equipmentOfNotification(const KVXNotification& notification);

    // The selected rows in table order.
    std::vector<const KVXDictionary*> selectedRows() const;
    // The identifications of the selected rows in table order, as a settings array.
    KVXArray selectedIdentifications() const;

private:
    void write();

    KVXDeviceRowList rows_;
    Writer writer_;
    KVXDeviceRowList::Token observation_ = 0;
    int heldWrites_ = 0;
};

}  // namespace vantrel
