#pragma once

// One of the user's login items, as a snapshot taken when the list was read.
// The configuration application reads the list to warn when the user made the
// configuration window itself (rather than the agent) start at login.
//
// The class operations read through the source installed with
// installSource; until one is installed (or after a null one) the list
// cannot be read and is empty.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "configuration/KVXLoginItemSource.h"

namespace vantrel {

class KVXLoginItem {
public:
    // Makes the login items readable through `source` (null: not readable).
    static void installSource(std::shared_ptr<KVXLoginItemSource> source);

    static bool canAccessUserLoginItems();
    // Every login item in list order: empty when the list cannot be reached
    // at all, nullopt when the source fails to read it.
    static std::optional<std::vector<std::shared_ptr<KVXLoginItem>>> allUserLoginItems();

    // An item for the record, resolving through `source`; null when the
    // record names no location.
    static std::shared_ptr<KVXLoginItem> initWithRecordSource(const KVXLoginItemRecord& record,
                                                              std::shared_ptr<KVXLoginItemSource> source);

    bool isHidden() const { return isHidden_; }
    const std::string& displayName() const { return displayName_; }
    std::uint64_t snapshotUniqueIdentifier() const { return snapshotUniqueIdentifier_; }
    const std::string& location() const { return location_; }

    // The absolute path of the program the item starts, symbolic links
    // resolved, looked up anew on each call; empty when it cannot be found.
    std::string resolvedURL() const;

    // "KVXLoginItem: 'NAME' (ID: HEX) hidden: YES|NO URL: PATH\n".
    std::string description() const;

private:
    KVXLoginItem(const KVXLoginItemRecord& record, std::shared_ptr<KVXLoginItemSource> source);

    bool isHidden_;
    std::string displayName_;
    std::uint64_t snapshotUniqueIdentifier_;
    std::string location_;
    std::shared_ptr<KVXLoginItemSource> source_;
};

}  // namespace vantrel
