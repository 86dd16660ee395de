#pragma once

// The user's login items as XDG autostart entries, and the agent's own entry.
//
// The desktop starts the entries of the autostart folders: the user's
// ($XDG_CONFIG_HOME/autostart, ~/.config/autostart when unset) before the
// system's ($XDG_CONFIG_DIRS, /etc/xdg when unset, each with /autostart). An
// entry is a NAME.desktop file; where several folders hold the same name, the
// first one's file alone counts, so a user file with Hidden=true switches off
// the system's entry of that name. Entries with Hidden=true or
// X-GNOME-Autostart-enabled=false are not started and not listed. Entries
// that cannot be read or break the Desktop Entry rules are left out, with one
// log line each.
//
// The list is sorted by file name; an entry's identifier is its position in
// it, counted from 1 over every name in the folders, listed or not.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "configuration/KVXLoginItemSource.h"

namespace vantrel {

class XdgAutostartSource : public KVXLoginItemSource {
public:
    // The agent's entry: its bus name with ".desktop".
    static constexpr std::string_view kAgentEntryName = "com.veltrax.demo.vantrelmenu.desktop";

    // Folders in precedence order (the user's first, may be empty when
    // unknown); `searchPath` finds programs named without a folder.
    XdgAutostartSource(std::string userFolder, std::vector<std::string> systemFolders, std::string searchPath);

    // The folders and PATH of this process's environment.
    static XdgAutostartSource forEnvironment();
    // The folders from given values; relative entries are ignored, unset
    // values take their defaults (HOME, or else the password database, for
    // the user's). The user folder is empty when neither is known.
    static std::string userFolderForEnvironment(const char* xdgConfigHome, const char* home);
    static std::vector<std::string> systemFoldersForEnvironment(const char* xdgConfigDirs);

    const std::string& userFolder() const { return userFolder_; }
    const std::vector<std::string>& systemFolders() const { return systemFolders_; }

    // The user's folder is known.
    bool canAccessUserLoginItems() override;
    // nullopt when the user's folder exists but cannot be listed.
    std::optional<std::vector<KVXLoginItemRecord>> readUserLoginItems() override;
    // An absolute location as it is, a bare program name through the search
    // path; then every symbolic link resolved.
    std::string resolvedPathForLocation(const std::string& location) override;

    // The outcome of changing the agent's entry: on failure the file and why.
    struct Change {
        bool done = false;
        std::string path;
        std::string failure;
    };

    // Writes the user's entry for the agent at EXECUTABLE (Exec and TryExec
    // its canonical path), replacing the file atomically.
    Change writeAgentEntry(const std::string& executable);
    // Stops the agent from starting at login: the user's entry is removed or,
    // where a system folder has an entry of that name, replaced by one with
    // Hidden=true.
    Change removeAgentEntry();
    // Whether the agent starts at login from the user's entry, with its Exec
    // program being EXECUTABLE (compared by canonical path).
    bool isAgentEntryCurrent(const std::string& executable);

    // The user's entry for the agent at the canonical path CANONICAL.
    static std::string agentEntryText(const std::string& canonical);

private:
    std::string userFolder_;
    std::vector<std::string> systemFolders_;
    std::string searchPath_;
};

}  // namespace vantrel
