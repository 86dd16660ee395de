#pragma once

// The kernel's IPv4 routing table as /proc/net/route shows it (the main
// table, one route a line after a header), read for its default route.
//
// Each line holds blank-separated fields: interface, destination, gateway,
// flags, reference count, use count, metric, mask, then fields not read here.
// Addresses and masks are eight hexadecimal digits of the address in network
// byte order printed as a host-order number, the flags four hexadecimal
// digits, the metric a signed decimal (a metric above 2^31 prints negative).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

struct LinuxIPv4DefaultRoute {
    std::string interface;
    // Dotted quad; nullopt for a route without a gateway (point-to-point).
    std::optional<std::string> router;
    std::uint32_t metric = 0;

    friend bool operator==(const LinuxIPv4DefaultRoute&, const LinuxIPv4DefaultRoute&) = default;
};

class LinuxIPv4RouteTable {
public:
    // Longest interface name the kernel gives (IFNAMSIZ less its NUL).
    static constexpr std::size_t kMaximumInterfaceNameLength = 15;
    // Lines read at most; a larger table is read up to there.
    static constexpr std::size_t kMaximumLines = 65536;

    // The usable default route with the lowest metric (the first of equals,
    // as the kernel prefers it too); nullopt when there is none. A default
    // route is one to 0.0.0.0/0 that is up; rejecting routes (unreachable,
    // prohibit, blackhole) and routes without an interface do not count.
    // Malformed lines are skipped; `malformedLines`, when given, counts them.
    static std::optional<LinuxIPv4DefaultRoute> primaryDefaultRoute(std::string_view text,
                                                                    std::size_t* malformedLines = nullptr);
};

}  // namespace vantrel
