/*
 * Reads a sysfs tree under a configurable root: attribute files as cleaned UTF-8 text or numbers,
 * sorted folder listings, and symbolic links resolved and normalised within /sys. canonicalPath
 * walks a path one component at a time, following each link through resolveLink with a shared
 * budget so link loops end. addFolderRecords turns a folder under /sys/devices into registry
 * records for it and its ancestors, skipping keys already in SEEN. Paths passed in and returned
 * are root-relative; underRoot adds the root only when the file system is touched.
 */
#include "platform/linux/LinuxSysfsTree.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "foundation/KVXFileUtilities.h"
#include "platform/linux/LinuxProcFile.h"
#include "platform/linux/LinuxTextScanner.h"

namespace vantrel {

namespace {
// Length of the valid UTF-8 sequence starting at TEXT[0]; 0 when invalid.
std::size_t validSequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length;
    unsigned min;
    // Lead bytes C0, C1 and F5 to FF are invalid, ruling out two-byte overlong forms and values
    // above 10FFFF at the first byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    // 0x7F >> length keeps the lead byte's payload bits: five for two bytes, four for three, three
    // for four.
    unsigned value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // Rejects overlong forms, values past 10FFFF and UTF-16 surrogates. Example: E2 82 AC decodes
    // to 20AC, length 3; E0 80 80 decodes to 0, below 800, and is invalid.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

// "/a/b/../c/." -> "/a/c"; components above the top are dropped.
std::string normalised(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const std::string_view part = LinuxTextScanner::nextPart(path, '/');
        // Empty parts from doubled or trailing slashes and . are dropped; .. above the top is
        // ignored, so /.. gives /.
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string result;
    for (std::string_view part : parts) {
        result += '/';
        result += part;
    }
    return result.empty() ? "/" : result;
}
}  // namespace

LinuxSysfsTree::LinuxSysfsTree(std::string root) : root_(std::move(root)) {}

std::string LinuxSysfsTree::underRoot(std::string_view path) const { return linuxPathUnderRoot(root_, path); }

std::optional<std::string> LinuxSysfsTree::readBytes(std::string_view path) const {
    std::string bytes;
    // Any result of readFile other than Ok gives nullopt.
    if (KVXFileUtilities::readFile(underRoot(path), bytes, kMaximumAttributeSize) != KVXFileUtilities::ReadResult::Ok)
        return std::nullopt;
    return bytes;
}

std::optional<std::string> LinuxSysfsTree::readText(std::string_view path) const {
    auto bytes = readBytes(path);
    if (!bytes) return std::nullopt;
    return cleanText(*bytes);
}

std::optional<std::uint64_t> LinuxSysfsTree::readNumber(std::string_view path) const {
    auto bytes = readBytes(path);
    if (!bytes) return std::nullopt;
    // Trimmed first, so "123" followed by a line end gives 123; whatever parseDecimal rejects
    // gives nullopt.
    return LinuxTextScanner::parseDecimal(LinuxTextScanner::trim(*bytes));
}

bool LinuxSysfsTree::exists(std::string_view path) const {
    struct stat info {};
    return ::stat(underRoot(path).c_str(), &info) == 0;
}

std::vector<std::string> LinuxSysfsTree::folderEntries(std::string_view path) const {
    std::vector<std::string> names;
    DIR* dir = ::opendir(underRoot(path).c_str());
    if (!dir) return names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // At most kMaximumFolderEntries names are kept, in readdir order, before sorting; a
        // missing folder gives an empty list.
        if (names.size() == kMaximumFolderEntries) break;
        names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> LinuxSysfsTree::resolveLink(std::string_view path) const {
    char target[4096];
    const ssize_t length = ::readlink(underRoot(path).c_str(), target, sizeof target);
    // readlink does not end the text with a NUL; a length that fills the buffer may be cut and is
    // rejected, as is a path that is not a link.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return std::nullopt;
    const std::string_view text(target, static_cast<std::size_t>(length));
    std::string resolved =
        text.starts_with('/') ? normalised(text) : normalised(std::string(parentOf(path)) + "/" + std::string(text));
    // Targets outside /sys are treated as not resolvable.
    if (!resolved.starts_with("/sys/")) return std::nullopt;
    return resolved;
}

std::optional<std::string> LinuxSysfsTree::canonicalPath(std::string_view path) const {
    // Each link followed counts; a loop of links ends when the budget is spent.
    std::size_t budget = 4 * kMaximumDepth;
    return canonicalPath(path, budget);
}

std::optional<std::string> LinuxSysfsTree::canonicalPath(std::string_view path, std::size_t& budget) const {
    std::string resolved;
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::string_view part = LinuxTextScanner::nextPart(rest, '/');
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // .. applies to the path as resolved so far, after links; going above the top leaves
            // it empty, standing for /.
            resolved = std::string(parentOf(resolved));
            if (resolved == "/") resolved.clear();
            continue;
        }
        std::string next = resolved + "/" + std::string(part);
        if (auto target = resolveLink(next)) {
            // Each link taken spends one unit of the shared budget, and recursive calls spend from
            // the same counter, so deep chains and loops both stop.
            if (budget-- == 0) return std::nullopt;
            // Resolve the target's own links, then continue below it.
            auto inner = canonicalPath(*target, budget);
            if (!inner) return std::nullopt;
            next = *inner;
        } else if (!exists(next)) {
            return std::nullopt;
        }
        resolved = std::move(next);
    }
    return resolved.empty() ? "/" : resolved;
}

std::string LinuxSysfsTree::subsystemOf(std::string_view deviceFolder) const {
    auto target = resolveLink(std::string(deviceFolder) + "/subsystem");
    // Example: a subsystem link to /sys/bus/usb gives usb; no resolvable link gives an empty
    // string.
    return target ? std::string(lastComponent(*target)) : std::string();
}

std::string LinuxSysfsTree::addFolderRecords(std::string_view folder, std::vector<KVXIORegistryRecord>& records,
                                             std::unordered_set<std::string>& seen) const {
    constexpr std::string_view kDevices = "/sys/devices/";
    // Only folders below /sys/devices/ get records; others return an empty key.
    if (!folder.starts_with(kDevices)) return {};
    // The folders from the top down.
    std::vector<std::string_view> chain;
    // Walks up to, but not including, /sys/devices, collecting at most kMaximumDepth folders; when
    // the cap cuts the walk, the topmost folder kept gets an empty parent key.
    for (std::string_view current = folder; current.size() > kDevices.size() - 1 && chain.size() < kMaximumDepth;
         current = parentOf(current)) {
        if (current.size() < kDevices.size()) break;
        chain.push_back(current);
    }
    std::string parentKey;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const std::string key(*it);
        // A key already in SEEN gets no new record but still becomes the next folder's parent key,
        // so records from several calls link up. Example: /sys/devices/a/b adds /sys/devices/a
        // with an empty parent, then b with parent /sys/devices/a.
        if (seen.insert(key).second) {
            KVXIORegistryRecord record;
            record.key = key;
            record.parentKey = parentKey;
            record.className = "IOService";
            record.name = std::string(lastComponent(key));
            // Only a USB device folder with a non-empty serial attribute gets the serial property.
            if (subsystemOf(key) == "usb") {
                if (auto serial = readText(key + "/serial"); serial && !serial->empty())
                    record.properties["USB Serial Number"] = *serial;
            }
            records.push_back(std::move(record));
        }
        parentKey = key;
    }
    return std::string(folder);
}

std::string LinuxSysfsTree::cleanText(std::string_view text) {
    // White space in the kernel's texts: blanks, tabs, line ends, padding zeros.
    constexpr std::string_view kSpace = std::string_view(" \t\n\r\f\v\0", 7);
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    // Text made only of these characters gives an empty string.
    text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
    std::string clean;
    clean.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = validSequenceLength(text);
        if (length == 0) {
            // Each invalid byte becomes U+FFFD in UTF-8, one per byte, and scanning resumes at the
            // next byte.
            clean += "\xEF\xBF\xBD";
            text.remove_prefix(1);
        } else {
            clean.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return clean;
}

std::string_view LinuxSysfsTree::parentOf(std::string_view path) {
    const auto slash = path.rfind('/');
    // No slash or only a leading one gives /: /a/b gives /a, while /a and a give /.
    if (slash == std::string_view::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

std::string_view LinuxSysfsTree::lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    // Without a slash the whole path is returned; a trailing slash gives an empty string.
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace vantrel
