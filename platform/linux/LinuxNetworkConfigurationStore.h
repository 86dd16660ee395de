#pragma once

// The network configuration store of Linux. "State:/Network/Global/IPv4" is
// made from the IPv4 default route with the lowest metric in /proc/net/route
// (under a root folder): its interface as "PrimaryInterface", its gateway as
// "Router", and that interface's IPv4 addresses as "Addresses". No default
// route: no value. Other keys have no value.
//
// Each session that asks for announcements listens to the kernel's routing
// changes (LinuxNetworkConfigurationSession); the store itself holds no
// descriptor and reads nothing until asked.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instruments/KVXNetworkConfigurationStore.h"

namespace vantrel {

class LinuxNetworkConfigurationStore : public KVXNetworkConfigurationStore {
public:
    // The IPv4 addresses of an interface (by device name), in the system's order.
    using AddressReader = std::function<std::vector<std::string>(const std::string& interface)>;
    // Opens a non-blocking datagram socket delivering the kernel's routing
    // changes; a negative value (errno set) when it cannot.
    using SocketOpener = std::function<int()>;

    // Reads /proc/net/route under `root`; the addresses from this machine's
    // interfaces and the changes from its kernel, unless a reader or an
    // opener is given (tests give fakes).
    explicit LinuxNetworkConfigurationStore(std::string root = "/", AddressReader addresses = {},
                                            SocketOpener openSocket = {});

    std::unique_ptr<Session> open(std::shared_ptr<KVXRunLoop> runLoop, ChangeCallback callback) override;

    // The global IPv4 value for the text of /proc/net/route (nullopt: the
    // file could not be read) and the given address reader;
    // `malformedLines`, when given, counts the table's skipped lines.
    static KVXValue globalIPv4Value(std::optional<std::string_view> routeTable, const AddressReader& addresses,
                                    std::size_t* malformedLines = nullptr);

    // This machine's IPv4 addresses of `interface` (labelled aliases such as
    // "eth0:1" included), from getifaddrs; empty when it cannot be read.
    static std::vector<std::string> interfaceIPv4Addresses(const std::string& interface);

    // A NETLINK_ROUTE socket in the groups of links, IPv4 addresses and IPv4
    // routes, non-blocking, bound in the calling thread's network namespace;
    // -1 with errno set when it cannot be had.
    static int openRoutingSocket();

private:
    std::string root_;
    AddressReader addresses_;
    SocketOpener openSocket_;
};

}  // namespace vantrel
