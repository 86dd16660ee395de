/*
 * Tests how a Linux IPv4 route-table text in the kernel's tab-separated layout is searched for the
 * primary default route. Each table case is built from captured fixtures or from lines made by the
 * helpers below, then passed to LinuxIPv4RouteTable::primaryDefaultRoute. The expected result is a
 * device, an optional router address and a metric, plus a count of lines rejected as malformed. A
 * second test checks that reading stops at kMaximumLines.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/LinuxIPv4RouteTable.h"
#include "tests/support/FixtureRoot.h"

using namespace vantrel;

namespace {
// The column header the kernel prints; its gaps of spaces and double tab are kept so that header
// detection sees the real spelling.
const std::string kHeader = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// One line in the kernel's layout.
std::string route(const char* interface, const char* destination, const char* gateway, const char* flags,
                  const char* metric, const char* mask) {
    // RefCnt and Use are fixed at 0, and MTU, Window and IRTT at 0 after the mask, so each case
    // varies only the fields the chooser reads.
    return std::string(interface) + '\t' + destination + '\t' + gateway + '\t' + flags + "\t0\t0\t" + metric + '\t' +
           mask + "\t0\t0\t0\n";
}

// Precondition: the line is not empty, since pop_back on an empty string is undefined; callers
// pass a route() line, which always ends in a line feed.
std::string withoutLineFeed(std::string line) {
    line.pop_back();
    return line;
}

LinuxIPv4DefaultRoute expected(const char* interface, std::optional<std::string> router, std::uint32_t metric) {
    return LinuxIPv4DefaultRoute{interface, std::move(router), metric};
}
}  // namespace

TEST(LinuxIPv4RouteTable, ChoosesTheUsableDefaultRouteWithTheLowestMetric) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<LinuxIPv4DefaultRoute> route;
        std::size_t malformed;
    };
    // In "numbers out of range or signed" each of the six lines is wrong in one field: flags
    // 10003, metric 4294967296 or -2147483649, a signed "-0" or "+1", or a destination starting
    // with '+'. So malformed is 6 and no route remains. A metric of -1 is read as 4294967295,
    // which is why it loses to 2147483647. In the control-byte case the blank lines are not
    // counted. std::string("et\0h", 4) has no line feed, so it joins the empty-named route into
    // one line. The three counted lines are that NUL-named line, "eth\x01" and "a/b".
    const Case cases[] = {
        {"captured table with several defaults: unreachable, equal metrics, subnets",
         test::readFixture("proc-net-route/several-defaults"), expected("enp3s0", "192.0.2.1", 100), 0},
        {"captured table without a default", test::readFixture("proc-net-route/no-default"), std::nullopt, 0},
        {"damaged lines with lower metrics are skipped and counted", test::readFixture("proc-net-route/malformed"),
         expected("eth1", "198.51.100.1", 200), 6},
        {"empty file", "", std::nullopt, 0},
        {"header only", kHeader, std::nullopt, 0},
        {"without the header and without a final line feed",
         withoutLineFeed(route("eth0", "00000000", "FE00A8C0", "0003", "0", "00000000")),
         expected("eth0", "192.168.0.254", 0), 0},
        {"equal metrics: the first listed",
         kHeader + route("eth1", "00000000", "010200C0", "0003", "5", "00000000") +
             route("eth0", "00000000", "020200C0", "0003", "5", "00000000"),
         expected("eth1", "192.0.2.1", 5), 0},
        {"later line with a lower metric",
         kHeader + route("eth1", "00000000", "010200C0", "0003", "5", "00000000") +
             route("eth0", "00000000", "020200C0", "0003", "4", "00000000"),
         expected("eth0", "192.0.2.2", 4), 0},
        {"no gateway (point-to-point): no router",
         kHeader + route("ppp0", "00000000", "00000000", "0001", "0", "00000000"), expected("ppp0", std::nullopt, 0),
         0},
        {"a gateway field without the gateway flag is not a router",
         kHeader + route("ppp0", "00000000", "010200C0", "0001", "0", "00000000"), expected("ppp0", std::nullopt, 0),
         0},
        {"lower case hexadecimal", kHeader + route("eth0", "00000000", "0a0200c0", "0003", "7", "00000000"),
         expected("eth0", "192.0.2.10", 7), 0},
        {"a metric above 2^31 prints negative and ranks last",
         kHeader + route("wwan0", "00000000", "010200C0", "0003", "-1", "00000000") +
             route("eth0", "00000000", "020200C0", "0003", "2147483647", "00000000"),
         expected("eth0", "192.0.2.2", 2147483647u), 0},
        {"the largest metric alone", kHeader + route("wwan0", "00000000", "010200C0", "0003", "-1", "00000000"),
         expected("wwan0", "192.0.2.1", 4294967295u), 0},
        {"rejecting default (prohibit) on a device",
         kHeader + route("eth0", "00000000", "00000000", "0201", "0", "00000000"), std::nullopt, 0},
        {"route not up", kHeader + route("eth0", "00000000", "010200C0", "0002", "0", "00000000"), std::nullopt, 0},
        {"host route to 0.0.0.0 is not a default",
         kHeader + route("eth0", "00000000", "010200C0", "0007", "0", "FFFFFFFF"), std::nullopt, 0},
        {"network route is not a default", kHeader + route("eth0", "0000000A", "00000000", "0001", "0", "000000FF"),
         std::nullopt, 0},
        {"numbers out of range or signed",
         kHeader + route("eth0", "00000000", "010200C0", "10003", "0", "00000000") +
             route("eth0", "00000000", "010200C0", "0003", "4294967296", "00000000") +
             route("eth0", "00000000", "010200C0", "0003", "-2147483649", "00000000") +
             route("eth0", "00000000", "010200C0", "0003", "-0", "00000000") +
             route("eth0", "00000000", "010200C0", "0003", "+1", "00000000") +
             route("eth0", "+0000000", "010200C0", "0003", "1", "00000000"),
         std::nullopt, 6},
        {"a device named like the header's first field",
         kHeader + route("Iface", "00000000", "010200C0", "0003", "3", "00000000"), expected("Iface", "192.0.2.1", 3),
         0},
        {"counters that are not numbers", kHeader + "eth0\t00000000\t010200C0\t0003\tx\t0\t1\t00000000\n", std::nullopt,
         1},
        {"blank lines and control bytes",
         std::string(kHeader) + "\n   \n" + route("eth\x01", "00000000", "010200C0", "0003", "1", "00000000") +
             std::string("et\0h", 4) + route("", "00000000", "010200C0", "0003", "1", "00000000") +
             route("a/b", "00000000", "010200C0", "0003", "1", "00000000") +
             route("eth1", "00000000", "010200C0", "0003", "9", "00000000"),
         expected("eth1", "192.0.2.1", 9), 3},
    };
    for (const Case& c : cases) {
        // 99 is a value the function never should leave behind, so the check below proves it
        // writes the count, including zero, on every path.
        std::size_t malformed = 99;
        EXPECT_EQ(LinuxIPv4RouteTable::primaryDefaultRoute(c.text, &malformed), c.route) << c.name;
        EXPECT_EQ(malformed, c.malformed) << c.name;
    }
}

// The filler lines are network routes, so none of them can be chosen, and each has the same length
// as the default route appended after them.
TEST(LinuxIPv4RouteTable, ReadsNoFurtherThanItsLineLimit) {
    // A table longer than the limit: the default route past it is not seen.
    std::string text = kHeader;
    for (std::size_t i = 0; i < LinuxIPv4RouteTable::kMaximumLines; ++i)
        text += route("eth0", "0000000A", "00000000", "0001", "0", "000000FF");
    const std::string beyond = route("eth1", "00000000", "010200C0", "0003", "0", "00000000");
    // Header plus kMaximumLines routes plus the default route makes kMaximumLines + 2 lines, so
    // the default lies past the limit. The count pointer is omitted here, so it is optional.
    EXPECT_EQ(LinuxIPv4RouteTable::primaryDefaultRoute(text + beyond), std::nullopt);
    // Because every filler line is as long as beyond, this erases exactly two filler lines. The
    // default route then becomes line kMaximumLines counting the header, so it is read whether or
    // not the header counts toward the limit.
    text.erase(text.size() - beyond.size() * 2);
    EXPECT_EQ(LinuxIPv4RouteTable::primaryDefaultRoute(text + beyond), expected("eth1", "192.0.2.1", 0));
}
