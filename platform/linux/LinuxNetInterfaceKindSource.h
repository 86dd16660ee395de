#pragma once

// The kind of hardware behind a network interface, from
// /sys/class/net/NAME under `root`: none without a `device` link (loopback,
// bridges, tunnels, virtual pairs); then by the interface's DEVTYPE in its
// uevent file ("wlan", "wwan", "bluetooth"), a `wireless` folder or
// `phy80211` link (Wi-Fi), a device on the USB bus (USB Ethernet), else
// Ethernet.

#include <string>
#include <string_view>

#include "instruments/KVXNetInterfaceKindSource.h"

namespace vantrel {

class LinuxNetInterfaceKindSource : public KVXNetInterfaceKindSource {
public:
    explicit LinuxNetInterfaceKindSource(std::string root = "/");

    KVXNetInterfaceKind kindOfInterfaceWithBSDName(std::string_view bsdName) override;

    // The DEVTYPE value of an interface's uevent text; empty when absent.
    static std::string_view deviceTypeInUevent(std::string_view text);

private:
    std::string root_;
};

}  // namespace vantrel
