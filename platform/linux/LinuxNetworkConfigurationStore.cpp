/*
 * Builds the global IPv4 value and hands its reading to sessions. The constructor fills in default
 * address and socket functions. open wraps the route file and address reader in a reader closure
 * and passes it, with the opener, to a LinuxNetworkConfigurationSession, which calls it on each
 * request and after each routing change. globalIPv4Value turns the route table's primary default
 * route into a dictionary of interface, router and that interface's addresses.
 * interfaceIPv4Addresses and openRoutingSocket are the defaults.
 */
#include "platform/linux/LinuxNetworkConfigurationStore.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/KVXLog.h"
#include "platform/linux/LinuxIPv4RouteTable.h"
#include "platform/linux/LinuxNetworkConfigurationSession.h"
#include "platform/linux/LinuxProcFile.h"

namespace vantrel {

namespace {
// Room for the kernel's messages of a busy moment (a VPN coming up, a dock
// with several interfaces); beyond that, the loss is noticed (ENOBUFS) and
// costs nothing but a fresh look.
constexpr int kReceiveBufferBytes = 256 * 1024;
// /proc/net/route is one line of 128 bytes per route.
constexpr std::size_t kMaximumRouteTableBytes = 8 * 1024 * 1024;
}  // namespace

LinuxNetworkConfigurationStore::LinuxNetworkConfigurationStore(std::string root, AddressReader addresses,
                                                               SocketOpener openSocket)
    : root_(std::move(root)),
      addresses_(addresses ? std::move(addresses) : AddressReader(&interfaceIPv4Addresses)),
      openSocket_(openSocket ? std::move(openSocket) : SocketOpener(&openRoutingSocket)) {}

std::unique_ptr<KVXNetworkConfigurationStore::Session> LinuxNetworkConfigurationStore::open(
    std::shared_ptr<KVXRunLoop> runLoop, ChangeCallback callback) {
    if (!runLoop) throw std::logic_error("run loop missing");
    // The reader closure holds the route file, so it lives as long as the session that keeps that
    // reader.
    auto routeFile =
        std::make_shared<LinuxProcFile>(linuxPathUnderRoot(root_, "/proc/net/route"), 4096, kMaximumRouteTableBytes);
    auto readValue = [routeFile, addresses = addresses_](std::string_view key) -> KVXValue {
        // Any key but the global IPv4 key gets an empty value, whatever the route table says.
        if (key != kGlobalIPv4Key) return {};
        const std::optional<std::string_view> text = routeFile->read();
        if (!text) {
            KVXLog::writeLimited("LinuxNetworkConfigurationStore.route",
                                 fmt::format("LinuxNetworkConfigurationStore: cannot read {}; no IPv4 default route "
                                             "is known.\n",
                                             routeFile->path()));
            return {};
        }
        // Malformed lines are only logged: the value built from the remaining lines is still
        // returned.
        std::size_t malformed = 0;
        KVXValue value = globalIPv4Value(*text, addresses, &malformed);
        if (malformed != 0)
            KVXLog::writeLimited("LinuxNetworkConfigurationStore.malformed",
                                 fmt::format("LinuxNetworkConfigurationStore: {} malformed line(s) in {} skipped.\n",
                                             malformed, routeFile->path()));
        return value;
    };
    return std::make_unique<LinuxNetworkConfigurationSession>(std::move(runLoop), std::move(callback),
                                                              std::move(readValue), openSocket_);
}

KVXValue LinuxNetworkConfigurationStore::globalIPv4Value(std::optional<std::string_view> routeTable,
                                                         const AddressReader& addresses, std::size_t* malformedLines) {
    // Reset before any early return, so a caller always sees a count, zero when the table is
    // absent.
    if (malformedLines) *malformedLines = 0;
    if (!routeTable) return {};
    const std::optional<LinuxIPv4DefaultRoute> route =
        LinuxIPv4RouteTable::primaryDefaultRoute(*routeTable, malformedLines);
    if (!route) return {};
    KVXDictionary value;
    value[std::string(kPrimaryInterfaceKey)] = route->interface;
    // A default route without a gateway gives a value with no Router key.
    if (route->router) value[std::string(kRouterKey)] = *route->router;
    KVXArray list;
    // A null reader leaves the list empty. Addresses is still set below, so it is present even
    // when empty.
    if (addresses)
        for (std::string& address : addresses(route->interface)) list.emplace_back(std::move(address));
    value[std::string(kAddressesKey)] = std::move(list);
    return value;
}

std::vector<std::string> LinuxNetworkConfigurationStore::interfaceIPv4Addresses(const std::string& interface) {
    std::vector<std::string> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        KVXLog::writeLimited("LinuxNetworkConfigurationStore.addresses",
                             fmt::format("LinuxNetworkConfigurationStore: cannot list the interface addresses ({}).\n",
                                         std::strerror(errno)));
        return result;
    }
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_name || !entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        // IPv4 entries carry the address's label: the device name, or an
        // alias name made of it, a colon and a suffix.
        const std::string_view name = entry->ifa_name;
        // For interface "eth0", the names "eth0" and "eth0:1" match. "eth00" and "eth0.5" do not,
        // because the character after the prefix must be a colon.
        if (!(name == interface ||
              (name.size() > interface.size() && name.starts_with(interface) && name[interface.size()] == ':')))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        // An address inet_ntop cannot format is skipped rather than added as an empty string.
        if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) result.emplace_back(text);
    }
    ::freeifaddrs(list);
    return result;
}

int LinuxNetworkConfigurationStore::openRoutingSocket() {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) return -1;
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    // These groups match what the session reacts to: link changes, IPv4 address changes and IPv4
    // route changes.
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // close may overwrite errno. It is restored so the caller can log why bind failed.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace vantrel
