#pragma once

// Preference domains as XML property lists in the user's configuration folder:
// FOLDER/DOMAIN.plist for any host and FOLDER/ByHost/DOMAIN.MACHINEID.plist for
// the current host.
//
// Every write takes an exclusive lock on DOMAIN...plist.lock, re-reads the file
// (so keys written by other processes are kept), writes a temporary file beside
// it, flushes it to disk and renames it over the file; a crash at any moment
// leaves either the old or the new file. A file that does not parse is moved
// aside (".corrupt", ".corrupt.1", ...) and the domain starts empty; a file that
// cannot be read for other reasons reads as empty and is never overwritten.
// Only regular files are read, and without blocking: a FIFO, socket, device or
// folder in a domain file's place counts as unreadable.
//
// A domain file may be a symbolic link (dotfile managers keep configuration
// so): it is read through the link, and written, moved aside and replaced
// where the link points, so it stays a link. The lock file is never a link.

#include <string>
#include <string_view>

#include "foundation/KVXPreferencesStore.h"
#include "platform/linux/LinuxMachineIdentity.h"

namespace vantrel {

class XdgPreferencesStore : public KVXPreferencesStore {
public:
    explicit XdgPreferencesStore(std::string folder = defaultFolder(),
                                 std::string machineIdentifier = LinuxMachineIdentity().read());

    KVXDictionary copyDomain(std::string_view domain, KVXPreferencesScope scope) override;
    bool setValue(std::string_view domain, KVXPreferencesScope scope, std::string_view key,
                  const std::optional<KVXValue>& value) override;
    // Every write is durable when it returns; this checks that the domain's
    // folder exists (creating it) and is writable.
    bool synchronize(std::string_view domain, KVXPreferencesScope scope) override;

    const std::string& folder() const { return folder_; }
    const std::string& machineIdentifier() const { return machineIdentifier_; }

    // The file holding the domain for the scope; empty when the domain name
    // (or, for the current host, the machine identifier) is refused.
    std::string pathForDomain(std::string_view domain, KVXPreferencesScope scope) const;

    // A name that stays one file name inside the folder: not empty, not "."
    // or "..", no '/' or NUL byte, at most 255 bytes.
    static bool isUsableName(std::string_view name);

    // $XDG_CONFIG_HOME/vantrel, or ~/.config/vantrel when it is unset.
    static std::string defaultFolder();
    // The same from given values: XDG_CONFIG_HOME counts only when it is an
    // absolute path; HOME (or, when that is unset, the password database)
    // gives the fallback. Empty when neither is known.
    static std::string folderForEnvironment(const char* xdgConfigHome, const char* home);

private:
    enum class Load { Ok, Refused };
    // A file's text that was found not to hold settings, and why.
    struct Unparsable {
        std::string text;
        std::string reason;
    };

    // Reads the file while the caller holds its lock, moving an unparsable
    // file aside. `seen` is text already found unparsable, not parsed again.
    Load loadLocked(const std::string& path, KVXDictionary& out, const Unparsable* seen) const;
    bool moveAside(const std::string& path, std::string_view reason) const;
    bool writeLocked(const std::string& path, const KVXDictionary& dictionary) const;
    std::string folderFor(KVXPreferencesScope scope) const;
    bool checkDomain(std::string_view domain, KVXPreferencesScope scope) const;

    std::string folder_;
    std::string machineIdentifier_;
};

}  // namespace vantrel
