/*
 * Reads /proc/self/mountinfo under a chosen root, parses each line into a KVXMountedFileSystem,
 * then adds the kernel name of the mount's block device and that device's label. Parsing is static
 * and opens no files. The device and label lookups consult /dev, /sys/dev/block, /sys/class/block
 * and /dev/disk/by-label under the same root. readMountedFileSystems runs the steps in order:
 * read, parse, look up devices, read the label folder at most once, then pass the decoded path,
 * type and source fields through wellFormed. text_ keeps the read buffer between calls.
 */
#include "platform/linux/LinuxMountSource.h"

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include "foundation/KVXFileUtilities.h"
#include "foundation/KVXLog.h"
#include "foundation/KVXUTF8.h"
#include "platform/linux/LinuxProcFile.h"
#include "platform/linux/LinuxTextScanner.h"

namespace vantrel {

namespace {
constexpr std::string_view kLogName = "LinuxMountSource";
// A machine running many containers has thousands of mounts; far below this.
constexpr std::size_t kMaximumMountInfoSize = 8 * 1024 * 1024;
// Labels are at most a few hundred bytes; so are kernel device names.
constexpr std::size_t kMaximumNameSize = 1024;
// Cap on the /dev/disk/by-label entries labelsByDeviceName resolves.
constexpr std::size_t kMaximumLabels = 4096;

using Scan = LinuxTextScanner;

bool isOctalDigit(char c) { return c >= '0' && c <= '7'; }

// Meaningful only for hex digits; decodeHexEscapes checks isHexDigit before calling it.
int hexValue(char c) {
    if (Scan::isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// TEXT with every byte that is not part of well-formed UTF-8 replaced by U+FFFD.
std::string wellFormed(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        bool restIsIncomplete = false;
        // Each pass keeps the valid prefix, emits one U+FFFD for the single byte after it and
        // resumes just past that byte.
        const std::size_t valid = validUTF8Prefix(text, restIsIncomplete);
        out.append(text.substr(0, valid));
        if (valid == text.size()) break;
        out.append(encodeUTF8(0xFFFD));
        text.remove_prefix(valid + 1);
    }
    return out;
}

// Text after the last slash, or the whole path when it has none; a path ending in '/' gives an
// empty name.
std::string_view lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Values above 32 bits are rejected instead of truncated.
std::optional<std::uint32_t> parseDeviceNumberPart(std::string_view text) {
    const auto value = Scan::parseDecimal(text);
    if (!value || *value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// One mountinfo line: ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS
// [OPTIONAL FIELDS...] - TYPE SOURCE SUPEROPTIONS.
std::optional<KVXMountedFileSystem> parseMountInfoLine(std::string_view line) {
    KVXMountedFileSystem fileSystem;
    const auto mountID = Scan::parseDecimal(Scan::nextField(line));
    const auto parentID = Scan::parseDecimal(Scan::nextField(line));
    // Any failure in this function rejects the whole line, and parseMountInfo then counts it as
    // skipped.
    if (!mountID || !parentID) return std::nullopt;
    fileSystem.mountID = *mountID;
    fileSystem.parentID = *parentID;
    // "8:1" gives major 8 and minor 1.
    const auto number = Scan::splitAt(Scan::nextField(line), ':');
    if (!number) return std::nullopt;
    const auto major = parseDeviceNumberPart(number->first), minor = parseDeviceNumberPart(number->second);
    if (!major || !minor) return std::nullopt;
    fileSystem.deviceMajor = *major;
    fileSystem.deviceMinor = *minor;
    const std::string_view root = Scan::nextField(line), mountPoint = Scan::nextField(line);
    const std::string_view mountOptions = Scan::nextField(line);
    // The mount point must be absolute, and the root and options fields must be present.
    if (root.empty() || !mountPoint.starts_with('/') || mountOptions.empty()) return std::nullopt;
    fileSystem.mountOptions = std::string(mountOptions);
    fileSystem.rootInFileSystem = LinuxMountSource::decodeOctalEscapes(root);
    fileSystem.mountPoint = LinuxMountSource::decodeOctalEscapes(mountPoint);
    // Optional fields ("shared:1", "master:2"...) up to the lone "-".
    for (;;) {
        const std::string_view field = Scan::nextField(line);
        // Reaching the end of the line before the "-" separator rejects it.
        if (field.empty()) return std::nullopt;
        if (field == "-") break;
    }
    const std::string_view type = Scan::nextField(line), source = Scan::nextField(line);
    if (type.empty() || source.empty()) return std::nullopt;
    fileSystem.fileSystemType = LinuxMountSource::decodeOctalEscapes(type);
    fileSystem.source = LinuxMountSource::decodeOctalEscapes(source);
    // Older kernels may leave the file system's options out.
    fileSystem.superOptions = LinuxMountSource::decodeOctalEscapes(Scan::nextField(line));
    return fileSystem;
}
}  // namespace

LinuxMountSource::LinuxMountSource(std::string root)
    : root_(std::move(root)), mountInfoPath_(linuxPathUnderRoot(root_, "/proc/self/mountinfo")) {}

std::string LinuxMountSource::decodeOctalEscapes(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    // A code needs all three digits inside the field and a first digit of 0 to 3 so the value fits
    // a byte. "\040" gives 0*64 + 4*8 + 0 = 32, a blank, while "\400" would be 256 and is copied
    // as written.
    for (std::size_t i = 0; i < field.size(); ++i) {
        // "\NNN" with three octal digits of a byte value; anything else stays as written.
        if (field[i] == '\\' && i + 3 < field.size() && isOctalDigit(field[i + 1]) && isOctalDigit(field[i + 2]) &&
            isOctalDigit(field[i + 3]) && field[i + 1] <= '3') {
            out.push_back(
                static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            // Together with the loop's ++i, this moves past the backslash and all three digits.
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

std::string LinuxMountSource::decodeHexEscapes(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        // "\x20" gives 2*16 + 0 = 32; a backslash not followed by 'x' and two hex digits is copied
        // unchanged.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && Scan::isHexDigit(name[i + 2]) &&
            Scan::isHexDigit(name[i + 3])) {
            out.push_back(static_cast<char>(hexValue(name[i + 2]) * 16 + hexValue(name[i + 3])));
            i += 3;
        } else {
            out.push_back(name[i]);
        }
    }
    return out;
}

std::vector<KVXMountedFileSystem> LinuxMountSource::parseMountInfo(std::string_view text, std::size_t& skippedLines) {
    std::vector<KVXMountedFileSystem> fileSystems;
    // Reset here, so the count covers only this text.
    skippedLines = 0;
    while (!text.empty()) {
        const std::string_view line = Scan::nextLine(text);
        // Blank or whitespace-only lines are neither parsed nor counted as skipped.
        if (Scan::trim(line).empty()) continue;
        if (auto fileSystem = parseMountInfoLine(line))
            fileSystems.push_back(std::move(*fileSystem));
        else
            ++skippedLines;
    }
    return fileSystems;
}

bool LinuxMountSource::isBlockDeviceName(const std::string& name) const {
    // Dot names and overlong names are refused before being joined into a path, so the name cannot
    // denote the folder itself or its parent. A name then counts only if stat finds it under
    // /sys/class/block.
    if (name.empty() || name == "." || name == ".." || name.size() > kMaximumNameSize) return false;
    struct stat st {};
    return ::stat(linuxPathUnderRoot(root_, "/sys/class/block/" + name).c_str(), &st) == 0;
}

std::optional<std::string> LinuxMountSource::blockDeviceNameOfNode(std::string_view path) const {
    // Only paths under /dev/ qualify; other sources such as "tmpfs" return nullopt and leave the
    // number lookup to the caller.
    if (!path.starts_with("/dev/") || path.size() > kMaximumNameSize) return std::nullopt;
    // udev's links point at the node the kernel named after the device.
    const std::string node = KVXFileUtilities::resolveSymbolicLinks(linuxPathUnderRoot(root_, path));
    // The device name is the last component of the resolved node, so "/dev/sda1" gives "sda1".
    std::string name(lastComponent(node));
    if (!isBlockDeviceName(name)) return std::nullopt;
    return name;
}

std::optional<std::string> LinuxMountSource::blockDeviceNameOfNumber(std::uint32_t major, std::uint32_t minor) const {
    // Major 8 and minor 1 give /sys/dev/block/8:1 under the root.
    const std::string link = linuxPathUnderRoot(root_, fmt::format("/sys/dev/block/{}:{}", major, minor));
    const std::string device = KVXFileUtilities::resolveSymbolicLinks(link);
    // A path that comes back unchanged is taken as no link, so no device has that number.
    if (device == link) return std::nullopt;
    std::string name(lastComponent(device));
    if (!isBlockDeviceName(name)) return std::nullopt;
    return name;
}

std::map<std::string, std::string> LinuxMountSource::labelsByDeviceName() const {
    std::map<std::string, std::string> labels;
    const std::string folder = linuxPathUnderRoot(root_, "/dev/disk/by-label");
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return labels;
    std::size_t seen = 0;
    while (dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Counting starts after "." and "..", so at most kMaximumLabels real entries are resolved
        // and the rest are ignored.
        if (++seen > kMaximumLabels) break;
        const std::string node = KVXFileUtilities::resolveSymbolicLinks(folder + "/" + std::string(name));
        const std::string_view device = lastComponent(node);
        // An entry that resolves to nothing or to its own name gives no device and is skipped.
        if (device.empty() || device == name) continue;
        // emplace keeps the first label seen for a device; the label has its escapes decoded, is
        // trimmed and is made well-formed.
        labels.emplace(std::string(device), wellFormed(Scan::trim(decodeHexEscapes(name))));
    }
    ::closedir(dir);
    return labels;
}

bool LinuxMountSource::readMountedFileSystems(std::vector<KVXMountedFileSystem>& fileSystems) {
    fileSystems.clear();
    // On any read failure this logs through writeLimited and returns false with fileSystems left
    // empty.
    if (KVXFileUtilities::readFile(mountInfoPath_, text_, kMaximumMountInfoSize) != KVXFileUtilities::ReadResult::Ok) {
        KVXLog::writeLimited(kLogName,
                             fmt::format("{}: cannot read '{}'.\n", kLogName, KVXLog::excerpt(mountInfoPath_)));
        return false;
    }
    std::size_t skipped = 0;
    fileSystems = parseMountInfo(text_, skipped);
    if (skipped > 0)
        KVXLog::writeLimited(kLogName, fmt::format("{}: skipped {} malformed line(s) of '{}'.\n", kLogName, skipped,
                                                   KVXLog::excerpt(mountInfoPath_)));
    // Built on first need only, then reused for every later mount of this call.
    std::optional<std::map<std::string, std::string>> labels;
    for (KVXMountedFileSystem& fileSystem : fileSystems) {
        // The device lookups use the raw decoded bytes, since wellFormed runs only at the end of
        // each pass.
        auto name = blockDeviceNameOfNode(fileSystem.source);
        // Major 0 numbers file systems without a device (tmpfs, proc, btrfs subvolumes...).
        if (!name && fileSystem.deviceMajor != 0)
            name = blockDeviceNameOfNumber(fileSystem.deviceMajor, fileSystem.deviceMinor);
        if (name) {
            fileSystem.deviceName = std::move(*name);
            if (!labels) labels = labelsByDeviceName();
            if (auto label = labels->find(fileSystem.deviceName); label != labels->end())
                fileSystem.label = label->second;
        }
        // Replacement happens after the lookups so they see exactly what mountinfo gave;
        // mountOptions are not passed through wellFormed.
        fileSystem.mountPoint = wellFormed(fileSystem.mountPoint);
        fileSystem.rootInFileSystem = wellFormed(fileSystem.rootInFileSystem);
        fileSystem.source = wellFormed(fileSystem.source);
        fileSystem.fileSystemType = wellFormed(fileSystem.fileSystemType);
        fileSystem.superOptions = wellFormed(fileSystem.superOptions);
    }
    // True even when every line was malformed; the skipped count is only logged.
    return true;
}

}  // namespace vantrel
