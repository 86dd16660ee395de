#pragma once

// What kind of hardware stands behind a network interface, by device name.
// Each platform provides its own through KVXSources; tests provide fakes.

#include <string_view>

namespace vantrel {

enum class KVXNetInterfaceKind {
    // No such interface, or one without a device of its own (loopback,
    // bridges, tunnels, virtual pairs): not a configured interface.
    none,
    ethernet,
    wiFi,
    mobileBroadband,
    bluetoothPAN,
    usbEthernet,
};

class KVXNetInterfaceKindSource {
public:
    virtual ~KVXNetInterfaceKindSource() = default;
    virtual KVXNetInterfaceKind kindOfInterfaceWithBSDName(std::string_view bsdName) = 0;
};

}  // namespace vantrel
