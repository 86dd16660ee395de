#pragma once

// Reading a sysfs tree below a root folder ("/" on a running system, a
// fixture folder in tests): bounded attribute reads, link resolution, and the
// registry records of a device's ancestors. Paths handed around are absolute
// paths as the kernel names them ("/sys/devices/..."), without the root.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "instruments/KVXIORegistrySource.h"

namespace vantrel {

class LinuxSysfsTree {
public:
    // Attributes larger than this are refused.
    static constexpr std::size_t kMaximumAttributeSize = 64 * 1024;
    // Folders deeper than this below /sys are not followed.
    static constexpr std::size_t kMaximumDepth = 64;
    // Entries read from one folder at most.
    static constexpr std::size_t kMaximumFolderEntries = 4096;

    explicit LinuxSysfsTree(std::string root = "/");

    const std::string& root() const { return root_; }
    // The real path of PATH below the root.
    std::string underRoot(std::string_view path) const;

    // The bytes of an attribute file; none when missing, unreadable or too large.
    std::optional<std::string> readBytes(std::string_view path) const;
    // An attribute as text: trimmed, invalid UTF-8 shown as U+FFFD; none when
    // it cannot be read.
    std::optional<std::string> readText(std::string_view path) const;
    // An attribute that is wholly a decimal number (after trimming).
    std::optional<std::uint64_t> readNumber(std::string_view path) const;
    bool exists(std::string_view path) const;
    // Names in a folder, sorted; "." and ".." left out.
    std::vector<std::string> folderEntries(std::string_view path) const;

    // Where the link at PATH leads, resolved against its folder and
    // normalised ("..", "."); none when PATH is no link. Links leaving /sys
    // are refused.
    std::optional<std::string> resolveLink(std::string_view path) const;
    // PATH with every link resolved, one component at a time; none when a
    // component is missing.
    std::optional<std::string> canonicalPath(std::string_view path) const;
    // The last component of the "subsystem" link of a device folder ("usb",
    // "scsi"...); empty without one.
    std::string subsystemOf(std::string_view deviceFolder) const;

    // Appends a record for every folder from "/sys/devices/X" down to FOLDER
    // (included) that is not in SEEN yet; each is a plain "IOService" entry
    // named after its folder whose parent is the folder above it. A USB
    // device folder with a `serial` gets "USB Serial Number". Returns the key
    // of FOLDER's record (empty when FOLDER is not below /sys/devices).
    std::string addFolderRecords(std::string_view folder, std::vector<KVXIORegistryRecord>& records,
                                 std::unordered_set<std::string>& seen) const;

    // TEXT trimmed of white space, with every byte that is not part of valid
    // UTF-8 replaced by U+FFFD.
    static std::string cleanText(std::string_view text);
    // The folder part and the last component of a path.
    static std::string_view parentOf(std::string_view path);
    static std::string_view lastComponent(std::string_view path);

private:
    std::optional<std::string> canonicalPath(std::string_view path, std::size_t& budget) const;

    std::string root_;
};

}  // namespace vantrel
