#pragma once

// Where KVXLoginItem reads the user's login items: the programs the desktop
// starts when the user logs in. Each platform provides one (XDG autostart
// entries on Linux); tests use a fake.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// One login item as the platform lists it.
struct KVXLoginItemRecord {
    // The name the desktop shows; may be empty.
    std::string displayName;
    // The program the item starts as the platform names it (on Linux the
    // program of the entry's Exec line, unquoted); never empty.
    std::string location;
    // The item is started without showing a window.
    bool hidden = false;
    // Stable within one reading of the list: the item's position counted
    // from 1 over every entry the platform has, listed or not.
    std::uint64_t identifier = 0;

    friend bool operator==(const KVXLoginItemRecord&, const KVXLoginItemRecord&) = default;
};

class KVXLoginItemSource {
public:
    virtual ~KVXLoginItemSource() = default;

    // Whether the user's login items can be read at all on this system.
    virtual bool canAccessUserLoginItems() = 0;
    // The login items in list order; nullopt when the list cannot be read.
    // Entries that cannot be understood are left out (and logged by the
    // source).
    virtual std::optional<std::vector<KVXLoginItemRecord>> readUserLoginItems() = 0;
    // The absolute path, every symbolic link resolved, of the file a
    // record's location stands for; empty when it cannot be found.
    virtual std::string resolvedPathForLocation(const std::string& location) = 0;
};

}  // namespace vantrel
