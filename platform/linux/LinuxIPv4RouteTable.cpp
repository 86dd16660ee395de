#include "platform/linux/LinuxIPv4RouteTable.h"

#include <arpa/inet.h>
#include <net/route.h>
#include <netinet/in.h>

#include "platform/linux/LinuxTextScanner.h"

namespace vantrel {

namespace {
struct RouteLine {
    std::string_view interface;
    std::uint32_t destination = 0;
    std::uint32_t gateway = 0;
    std::uint32_t flags = 0;
    std::uint32_t metric = 0;
    std::uint32_t mask = 0;
};

// Exactly eight hexadecimal digits, as the kernel prints addresses and masks.
std::optional<std::uint32_t> parseAddressField(std::string_view field) {
    // Exact width only: "0" or seven digits fail.
    if (field.size() != 8) return std::nullopt;
    const auto value = LinuxTextScanner::parseHex(field);
    if (!value) return std::nullopt;
    // Eight hexadecimal digits always fit 32 bits, so the cast loses nothing.
    return static_cast<std::uint32_t>(*value);
}

// The metric is the kernel's unsigned priority printed as a signed number.
std::optional<std::uint32_t> parseMetric(std::string_view field) {
    const bool negative = !field.empty() && field.front() == '-';
    if (negative) field.remove_prefix(1);
    const auto magnitude = LinuxTextScanner::parseDecimal(field);
    if (!magnitude) return std::nullopt;
    if (negative) {
        // A negative metric maps back to its unsigned value: "-1" gives 0xFFFFFFFF and
        // "-2147483648" gives 0x80000000; "-0" and magnitudes beyond 2^31 are rejected because no
        // 32-bit signed value prints that way.
        if (*magnitude == 0 || *magnitude > 0x80000000ull) return std::nullopt;
        return static_cast<std::uint32_t>(0x100000000ull - *magnitude);
    }
    if (*magnitude > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(*magnitude);
}

// A name the kernel can give a device: no blanks, control bytes or slashes.
bool isInterfaceName(std::string_view name) {
    if (name.empty() || name.size() > LinuxIPv4RouteTable::kMaximumInterfaceNameLength) return false;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Space, control bytes, DEL and '/' are refused; bytes above 0x7F pass.
        if (byte <= 0x20 || byte == 0x7f || c == '/') return false;
    }
    return true;
}

std::optional<RouteLine> parseLine(std::string_view line) {
    RouteLine route;
    // Each nextField consumes from `line`; fields the line lacks come back empty.
    route.interface = LinuxTextScanner::nextField(line);
    const std::string_view destination = LinuxTextScanner::nextField(line);
    const std::string_view gateway = LinuxTextScanner::nextField(line);
    const std::string_view flags = LinuxTextScanner::nextField(line);
    const std::string_view references = LinuxTextScanner::nextField(line);
    const std::string_view uses = LinuxTextScanner::nextField(line);
    const std::string_view metric = LinuxTextScanner::nextField(line);
    const std::string_view mask = LinuxTextScanner::nextField(line);
    // An empty mask means the line has fewer than eight fields.
    if (!isInterfaceName(route.interface) || mask.empty()) return std::nullopt;
    const auto destinationValue = parseAddressField(destination);
    const auto gatewayValue = parseAddressField(gateway);
    const auto maskValue = parseAddressField(mask);
    const auto flagsValue = LinuxTextScanner::parseHex(flags);
    const auto metricValue = parseMetric(metric);
    // Flags beyond 16 bits reject the line.
    if (!destinationValue || !gatewayValue || !maskValue || !flagsValue || *flagsValue > 0xFFFF || !metricValue)
        return std::nullopt;
    // The counters are not used, but a line whose counters are not numbers
    // is not a route line.
    const auto isCount = [](std::string_view field) {
        // A count may carry a minus sign.
        if (!field.empty() && field.front() == '-') field.remove_prefix(1);
        return LinuxTextScanner::isDigits(field);
    };
    if (!isCount(references) || !isCount(uses)) return std::nullopt;
    route.destination = *destinationValue;
    route.gateway = *gatewayValue;
    route.flags = static_cast<std::uint32_t>(*flagsValue);
    route.metric = *metricValue;
    route.mask = *maskValue;
    return route;
}

std::string dottedQuad(std::uint32_t networkOrder) {
    in_addr address{};
    address.s_addr = networkOrder;  // printed by the kernel as the raw 32 bits
    char text[INET_ADDRSTRLEN] = {};
    // A formatting failure yields an empty text.
    if (!::inet_ntop(AF_INET, &address, text, sizeof text)) return {};
    return text;
}
}  // namespace

std::optional<LinuxIPv4DefaultRoute> LinuxIPv4RouteTable::primaryDefaultRoute(std::string_view text,
                                                                              std::size_t* malformedLines) {
    std::size_t malformed = 0;
    std::optional<RouteLine> best;
    bool first = true;
    // Blank and header lines also count towards kMaximumLines.
    for (std::size_t count = 0; !text.empty() && count < kMaximumLines; ++count) {
        const std::string_view line = LinuxTextScanner::nextLine(text);
        if (LinuxTextScanner::trim(line).empty()) continue;
        // The header heads the table; further down, "Iface" is a device.
        std::string_view fields = line;
        // Only the first non-blank line may be the header.
        const bool header = first && LinuxTextScanner::nextField(fields) == "Iface";
        first = false;
        if (header) continue;
        const auto route = parseLine(line);
        if (!route) {
            ++malformed;
            continue;
        }
        if (route->destination != 0 || route->mask != 0) continue;
        if (!(route->flags & RTF_UP) || (route->flags & RTF_REJECT) || route->interface == "*") continue;
        // Strictly less keeps the first of equal metrics.
        if (!best || route->metric < best->metric) best = route;
    }
    // Written even when no default route is found.
    if (malformedLines) *malformedLines = malformed;
    if (!best) return std::nullopt;
    LinuxIPv4DefaultRoute result;
    result.interface = std::string(best->interface);
    // Without a gateway, router stays nullopt.
    if ((best->flags & RTF_GATEWAY) && best->gateway != 0) result.router = dottedQuad(best->gateway);
    result.metric = best->metric;
    return result;
}

}  // namespace vantrel
