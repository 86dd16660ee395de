#include "platform/linux/LinuxNetInterfaceKindSource.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "foundation/KVXFileUtilities.h"
#include "platform/linux/LinuxProcFile.h"

namespace vantrel {

namespace {
// Interface names have at most 15 bytes and are single path components.
constexpr std::size_t kMaximumNameLength = 15;
// An interface's uevent holds a handful of short lines.
constexpr std::size_t kMaximumUeventSize = 4096;
constexpr std::size_t kMaximumTypeSize = 16;

bool isInterfaceName(std::string_view name) {
    return !name.empty() && name.size() <= kMaximumNameLength && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool pathExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}
}  // namespace

LinuxNetInterfaceKindSource::LinuxNetInterfaceKindSource(std::string root) : root_(std::move(root)) {}

std::string_view LinuxNetInterfaceKindSource::deviceTypeInUevent(std::string_view text) {
    constexpr std::string_view kKey = "DEVTYPE=";
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        if (line.starts_with(kKey)) return line.substr(kKey.size());
        text = end < text.size() ? text.substr(end + 1) : std::string_view();
    }
    return {};
}

KVXNetInterfaceKind LinuxNetInterfaceKindSource::kindOfInterfaceWithBSDName(std::string_view bsdName) {
    if (!isInterfaceName(bsdName)) return KVXNetInterfaceKind::none;
    const std::filesystem::path folder = linuxPathUnderRoot(root_, "/sys/class/net/" + std::string(bsdName));
    // The link must lead somewhere: a device that is gone has no kind.
    if (!pathExists(folder / "device")) return KVXNetInterfaceKind::none;

    std::string uevent;
    if (KVXFileUtilities::readFile((folder / "uevent").string(), uevent, kMaximumUeventSize) !=
        KVXFileUtilities::ReadResult::Ok)
        uevent.clear();
    const std::string_view deviceType = deviceTypeInUevent(uevent);
    if (deviceType == "wlan" || pathExists(folder / "wireless") || pathExists(folder / "phy80211"))
        return KVXNetInterfaceKind::wiFi;
    if (deviceType == "wwan") return KVXNetInterfaceKind::mobileBroadband;
    if (deviceType == "bluetooth") return KVXNetInterfaceKind::bluetoothPAN;

    const std::string subsystem = KVXFileUtilities::resolveSymbolicLinks((folder / "device" / "subsystem").string());
    if (std::filesystem::path(subsystem).filename() == "usb") return KVXNetInterfaceKind::usbEthernet;
    // Only an Ethernet link (ARPHRD_ETHER) is called Ethernet; InfiniBand,
    // CAN and other links with a device have no name of their kind.
    std::string type;
    if (KVXFileUtilities::readFile((folder / "type").string(), type, kMaximumTypeSize) ==
            KVXFileUtilities::ReadResult::Ok &&
        (type == "1" || type == "1\n"))
        return KVXNetInterfaceKind::ethernet;
    return KVXNetInterfaceKind::none;
}

}  // namespace vantrel
