#pragma once

// The mount table from /proc/self/mountinfo, each mount with the kernel block
// device it came from and that file system's label from /dev/disk/by-label.
//
// The device of a mount is its source when that names a block device under
// /dev (after symbolic links, as /dev/disk/by-uuid/... or /dev/mapper/...
// are), else the device number mountinfo gives, looked up in /sys/dev/block.
// A name counts as a block device when /sys/class/block has it.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instruments/KVXMountSource.h"

namespace vantrel {

class LinuxMountSource : public KVXMountSource {
public:
    explicit LinuxMountSource(std::string root = "/");

    bool readMountedFileSystems(std::vector<KVXMountedFileSystem>& fileSystems) override;

    // The mounts of a mountinfo text in file order, without device names and
    // labels; malformed lines are skipped and counted in `skippedLines`.
    static std::vector<KVXMountedFileSystem> parseMountInfo(std::string_view text, std::size_t& skippedLines);
    // A mountinfo field with its octal escapes ("\040" for a blank) decoded.
    static std::string decodeOctalEscapes(std::string_view field);
    // A /dev/disk/by-label entry name with its "\xNN" escapes decoded.
    static std::string decodeHexEscapes(std::string_view name);

    // The kernel name of the block device at PATH under /dev ("/dev/sda1",
    // "/dev/disk/by-uuid/..."); nullopt when PATH names none.
    std::optional<std::string> blockDeviceNameOfNode(std::string_view path) const;
    // The kernel name of the block device with that number; nullopt when none has it.
    std::optional<std::string> blockDeviceNameOfNumber(std::uint32_t major, std::uint32_t minor) const;
    // Kernel device name to file-system label, from /dev/disk/by-label.
    std::map<std::string, std::string> labelsByDeviceName() const;

private:
    bool isBlockDeviceName(const std::string& name) const;

    std::string root_;
    std::string mountInfoPath_;
    std::string text_;
};

}  // namespace vantrel
