/*
 * Lists, writes and removes XDG autostart entries. The user folder comes first and the system
 * folders after it, and for each file name only the first folder holding it counts, so a user file
 * hides a system file of the same name. Listing reads each winning file through readEntry, which
 * sorts it into listed, switched off or broken. Writing and removing the agent entry touch only
 * the user folder, through atomic writes and a folder sync after a removal, and
 * isAgentEntryCurrent reads that entry back and compares real program paths.
 */
#include "platform/linux/XdgAutostartSource.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>
#include <system_error>
#include <utility>

#include "foundation/KVXFileUtilities.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXProgramLocator.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/DesktopEntryExec.h"

namespace vantrel {

namespace {
constexpr std::string_view kLogName = "XdgAutostartSource";
// Entry files above this size are refused rather than read in part.
constexpr std::size_t kMaximumEntrySize = 256 * 1024;

std::string errorText(int error) { return std::generic_category().message(error); }

void logSkipped(const std::string& path, std::string_view why) {
    KVXLog::writeLimited(kLogName, fmt::format("{}: skipped '{}' ({}).\n", kLogName, KVXLog::excerpt(path), why));
}

// More than eight characters, so a file named only ".desktop" is not an entry.
bool isEntryName(std::string_view name) { return name.size() > 8 && name.ends_with(".desktop"); }

// The entry names in a folder; nullopt (errno set) when it exists but cannot
// be listed, empty when it does not exist.
std::optional<std::set<std::string>> entryNames(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        // A missing folder counts as empty; other failures leave errno for the caller's log.
        if (errno == ENOENT || errno == ENOTDIR) return std::set<std::string>{};
        return std::nullopt;
    }
    std::set<std::string> names;
    // The set sorts the names and keeps each once, so the list does not depend on readdir's order.
    while (dirent* entry = ::readdir(dir))
        if (isEntryName(entry->d_name)) names.emplace(entry->d_name);
    ::closedir(dir);
    return names;
}

// Reads a regular file without blocking on a FIFO or device in its place.
bool readEntryText(const std::string& path, std::string& text, std::string& why) {
    // O_NONBLOCK keeps the open from waiting for a FIFO's writer, and fstat on the open descriptor
    // checks the very file that will be read.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = errorText(errno);
        return false;
    }
    struct stat st {};
    bool ok = false;
    if (::fstat(fd, &st) != 0)
        why = errorText(errno);
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    else {
        // Any result other than Ok or TooLarge is reported with errno's text.
        switch (KVXFileUtilities::readDescriptor(fd, text, kMaximumEntrySize)) {
            case KVXFileUtilities::ReadResult::Ok:
                ok = true;
                break;
            case KVXFileUtilities::ReadResult::TooLarge:
                why = "larger than 256 KiB";
                break;
            default:
                why = errorText(errno);
        }
    }
    ::close(fd);
    return ok;
}

// What an entry file holds for the list.
struct EntryReading {
    // Broken is the default, so every early return in readEntry is a failure unless it sets
    // another state.
    enum { Listed, Off, Broken } state = Broken;
    KVXLoginItemRecord record;
    std::string why;
};

// Checks run in order: readable, parsable, switched off, Type and Name present, type Application,
// Exec present, Exec parsable; the first failing check's reason is kept in why.
EntryReading readEntry(const std::string& path) {
    EntryReading reading;
    std::string text;
    if (!readEntryText(path, text, reading.why)) return reading;
    auto entry = DesktopEntry::parse(text, reading.why);
    if (!entry) return reading;
    // A switched-off entry needs nothing else: users write such files to
    // switch off the system's entry of the same name.
    if (entry->booleanValue("Hidden") == true || entry->booleanValue("X-GNOME-Autostart-enabled") == false) {
        reading.state = EntryReading::Off;
        return reading;
    }
    const auto type = entry->stringValue("Type");
    const auto name = entry->stringValue("Name");
    const auto exec = entry->stringValue("Exec");
    if (!type || !name) {
        reading.why = "no Type or Name";
        return reading;
    }
    if (*type != "Application") {
        reading.why = fmt::format("type '{}' starts no program", KVXLog::excerpt(*type));
        return reading;
    }
    if (!exec) {
        reading.why = "no Exec line";
        return reading;
    }
    std::string why;
    auto arguments = DesktopEntryExec::parseArguments(*exec, why);
    if (!arguments) {
        reading.why = "Exec line: " + why;
        return reading;
    }
    reading.state = EntryReading::Listed;
    reading.record.displayName = *name;
    // The location is the program, the first argument of the Exec line; the other arguments are
    // not kept.
    reading.record.location = arguments->front();
    return reading;
}

// realpath resolves links, "." and ".." and fails on a missing file; an empty string then means
// not found, with errno left by realpath.
std::string canonicalPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return {};
    return resolved;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    // lstat, so a dangling link with the entry's name still counts as present.
    return ::lstat(path.c_str(), &st) == 0;
}

// HOME counts only when absolute; otherwise the password database's home folder is used, again
// only when absolute, and empty means no home is known.
std::string homeFolder(const char* home) {
    if (home && *home == '/') return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir == '/')
        return entry->pw_dir;
    return {};
}
}  // namespace

XdgAutostartSource::XdgAutostartSource(std::string userFolder, std::vector<std::string> systemFolders,
                                       std::string searchPath)
    : userFolder_(std::move(userFolder)),
      systemFolders_(std::move(systemFolders)),
      searchPath_(std::move(searchPath)) {}

XdgAutostartSource XdgAutostartSource::forEnvironment() {
    const char* path = std::getenv("PATH");
    // Without PATH, a default search path is used for Exec names without a slash.
    return XdgAutostartSource(userFolderForEnvironment(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")),
                              systemFoldersForEnvironment(std::getenv("XDG_CONFIG_DIRS")),
                              path ? path : "/usr/local/bin:/usr/bin:/bin");
}

std::string XdgAutostartSource::userFolderForEnvironment(const char* xdgConfigHome, const char* home) {
    // XDG base folders must be absolute paths; relative values are ignored.
    if (xdgConfigHome && *xdgConfigHome == '/') return std::string(xdgConfigHome) + "/autostart";
    // An unset or relative XDG_CONFIG_HOME falls back to the home folder: HOME "/home/u" gives
    // "/home/u/.config/autostart"; with no absolute home the folder is empty, which the other
    // methods treat as unknown.
    const std::string folder = homeFolder(home);
    return folder.empty() ? std::string() : folder + "/.config/autostart";
}

std::vector<std::string> XdgAutostartSource::systemFoldersForEnvironment(const char* xdgConfigDirs) {
    std::vector<std::string> folders;
    std::string_view rest = xdgConfigDirs ? xdgConfigDirs : "";
    // Example: "/etc/xdg:rel::/etc/xdg" gives only "/etc/xdg/autostart": relative and empty items
    // are skipped, repeats kept once, and the order of first appearance preserved.
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.empty() || folder.front() != '/') continue;
        std::string autostart = std::string(folder) + "/autostart";
        if (std::find(folders.begin(), folders.end(), autostart) == folders.end()) folders.push_back(autostart);
    }
    // An unset, empty or wholly relative value falls back to /etc/xdg/autostart.
    if (folders.empty()) folders.emplace_back("/etc/xdg/autostart");
    return folders;
}

bool XdgAutostartSource::canAccessUserLoginItems() { return !userFolder_.empty(); }

// Returns nullopt when the user folder is unknown or cannot be listed; a system folder that cannot
// be listed is only logged.
std::optional<std::vector<KVXLoginItemRecord>> XdgAutostartSource::readUserLoginItems() {
    if (userFolder_.empty()) return std::nullopt;
    // Each name with the folder whose file counts: the first that has it.
    std::vector<std::pair<std::string, std::string>> winners;
    std::set<std::string> seen;
    std::vector<std::string> folders{userFolder_};
    folders.insert(folders.end(), systemFolders_.begin(), systemFolders_.end());
    for (const auto& folder : folders) {
        auto names = entryNames(folder);
        if (!names) {
            // errno is saved before logging, which may change it.
            const int error = errno;
            KVXLog::writeLimited(kLogName, fmt::format("{}: cannot list '{}' ({}).\n", kLogName,
                                                       KVXLog::excerpt(folder), errorText(error)));
            // Without the user's folder it is unknown which entries run.
            if (&folder == &folders.front()) return std::nullopt;
            continue;
        }
        for (const auto& name : *names)
            if (seen.insert(name).second) winners.emplace_back(name, folder);
    }
    // Records are numbered by their 1-based position in this name order, counted also for skipped
    // entries, so an entry keeps its identifier when a neighbour is broken or switched off.
    std::sort(winners.begin(), winners.end());
    std::vector<KVXLoginItemRecord> records;
    std::uint64_t position = 0;
    for (const auto& [name, folder] : winners) {
        ++position;
        const std::string path = folder + "/" + name;
        EntryReading reading = readEntry(path);
        // Switched-off entries are dropped without a log line; only broken ones are logged.
        if (reading.state == EntryReading::Broken) logSkipped(path, reading.why);
        if (reading.state != EntryReading::Listed) continue;
        reading.record.identifier = position;
        records.push_back(std::move(reading.record));
    }
    return records;
}

std::string XdgAutostartSource::resolvedPathForLocation(const std::string& location) {
    if (location.empty()) return {};
    // A location with a slash is used as a path, one without is looked up in the search path; both
    // results are canonicalised so they compare with realpath results.
    if (location.find('/') != std::string::npos) {
        // Exec programs are absolute paths or names looked up in PATH.
        if (location.front() != '/') return {};
        return canonicalPath(location);
    }
    // A name not found in the search path gives an empty result, which never equals a canonical
    // path.
    const std::string found = KVXProgramLocator::findProgram(location, searchPath_);
    return found.empty() ? std::string() : canonicalPath(found);
}

// Exec gets the path quoted as one argument and then escaped for the entry's string syntax;
// TryExec gets the plain path, only escaped.
std::string XdgAutostartSource::agentEntryText(const std::string& canonical) {
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=VantrelMenu\n"
        "Comment=Shows the Vantrel activity strips in the panel\n"
        "Exec={}\n"
        "TryExec={}\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n",
        DesktopEntry::escapeString(DesktopEntryExec::quoteArgument(canonical)), DesktopEntry::escapeString(canonical));
}

// The program is canonicalised first, so the entry names the real file and isAgentEntryCurrent
// compares like with like; a missing program fails before anything is written.
XdgAutostartSource::Change XdgAutostartSource::writeAgentEntry(const std::string& executable) {
    Change change;
    if (userFolder_.empty()) {
        change.failure = "the user's configuration folder is unknown";
        return change;
    }
    // The path is set before the checks that follow, so a failure still reports which entry it
    // concerned.
    change.path = userFolder_ + "/" + std::string(kAgentEntryName);
    const std::string canonical = canonicalPath(executable);
    if (canonical.empty()) {
        change.failure =
            fmt::format("the agent '{}' cannot be found ({})", KVXLog::excerpt(executable), errorText(errno));
        KVXLog::write(fmt::format("{}: {}.\n", kLogName, change.failure));
        return change;
    }
    change.done =
        KVXFileUtilities::writeFileAtomically(change.path, agentEntryText(canonical), kLogName, change.failure);
    return change;
}

XdgAutostartSource::Change XdgAutostartSource::removeAgentEntry() {
    Change change;
    if (userFolder_.empty()) {
        change.failure = "the user's configuration folder is unknown";
        return change;
    }
    change.path = userFolder_ + "/" + std::string(kAgentEntryName);
    // A system entry of the same name would take over once the user file is gone, so the user file
    // is replaced by a Hidden entry instead of removed, which readEntry then treats as switched
    // off.
    const bool systemHasEntry = std::any_of(systemFolders_.begin(), systemFolders_.end(), [](const std::string& f) {
        return fileExists(f + "/" + std::string(kAgentEntryName));
    });
    if (systemHasEntry) {
        // Only a user file of the same name switches off the system's entry.
        change.done = KVXFileUtilities::writeFileAtomically(
            change.path, "[Desktop Entry]\nType=Application\nName=VantrelMenu\nHidden=true\n", kLogName,
            change.failure);
        return change;
    }
    // A missing user file already means disabled, so ENOENT counts as success.
    if (::unlink(change.path.c_str()) != 0 && errno != ENOENT) {
        change.failure = fmt::format("cannot remove '{}' ({})", KVXLog::excerpt(change.path), errorText(errno));
        KVXLog::write(fmt::format("{}: {}.\n", kLogName, change.failure));
        return change;
    }
    int error = 0;
    // Syncing the folder makes the removal durable; a folder that does not exist has nothing to
    // flush.
    if (!KVXFileUtilities::syncFolder(userFolder_, error) && error != ENOENT) {
        change.failure = fmt::format("cannot flush folder '{}' ({})", KVXLog::excerpt(userFolder_), errorText(error));
        KVXLog::write(fmt::format("{}: {}.\n", kLogName, change.failure));
        return change;
    }
    change.done = true;
    return change;
}

// True only when the user's own entry is listed, neither hidden nor broken, and its program
// resolves to the same real file as EXECUTABLE; system entries are not consulted.
bool XdgAutostartSource::isAgentEntryCurrent(const std::string& executable) {
    if (userFolder_.empty()) return false;
    const std::string canonical = canonicalPath(executable);
    if (canonical.empty()) return false;
    EntryReading reading = readEntry(userFolder_ + "/" + std::string(kAgentEntryName));
    return reading.state == EntryReading::Listed && resolvedPathForLocation(reading.record.location) == canonical;
}

}  // namespace vantrel
